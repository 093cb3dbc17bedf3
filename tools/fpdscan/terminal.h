// What the tool asks about its terminal: whether a stream is one, and how wide it is. This
// file holds the POSIX implementation; another platform supplies its own.
#ifndef FPDSCAN_TOOLS_FPDSCAN_TERMINAL_H
#define FPDSCAN_TOOLS_FPDSCAN_TERMINAL_H

#include <cstdio>

namespace fpdcli {

bool IsTerminal(std::FILE* stream);

// The width in columns of the terminal on stderr, or 0 when it cannot be told.
int StderrColumns();

}  // namespace fpdcli

#endif
