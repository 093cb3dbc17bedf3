// The one escaping of every text that reaches a terminal from outside the program: bytes
// from the wire, and names from the local system (process names, adapter names, arguments),
// which any local user can fill with terminal control sequences.
#ifndef FPDSCAN_TOOLS_FPDSCAN_TERMINAL_TEXT_H
#define FPDSCAN_TOOLS_FPDSCAN_TERMINAL_TEXT_H

#include <string>

namespace fpdcli {

// `bytes` with printable ASCII kept, '\\' doubled and every other byte as \xNN.
std::string TerminalText(const std::string& bytes);

}  // namespace fpdcli

#endif
