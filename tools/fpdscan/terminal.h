// What the tool asks about its terminal and output: whether a stream is a terminal, how wide
// the terminal is, whether the reader of a stream went away. This file holds the POSIX
// implementation; another platform supplies its own.
#ifndef FPDSCAN_TOOLS_FPDSCAN_TERMINAL_H
#define FPDSCAN_TOOLS_FPDSCAN_TERMINAL_H

#include <cstdio>

namespace fpdcli {

bool IsTerminal(std::FILE* stream);

// The width in columns of the terminal on stderr (stdout), or 0 when it cannot be told.
int StderrColumns();
int StdoutColumns();

// True when the reader of `stream` is gone (a closed pipe), which shows on the descriptor
// even while nothing is written.
bool ReaderGone(std::FILE* stream);

}  // namespace fpdcli

#endif
