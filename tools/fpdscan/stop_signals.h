// SIGINT and SIGTERM as a stop request: the handler only sets a lock-free flag, which the
// main loop polls between its short waits, so the run ends through its normal path (summary,
// DestroyScannerObj). A signal that repeats within kStopGraceSeconds of the first is taken
// as the same request (GNU timeout, for one, signals the child and then its whole group);
// a third signal, or one after the grace time, ends the process at once, for a run that does
// not stop. SIGPIPE is ignored so that a closed output shows as a write error. This file
// holds the POSIX signal handling; another platform supplies its own implementation.
#ifndef FPDSCAN_TOOLS_FPDSCAN_STOP_SIGNALS_H
#define FPDSCAN_TOOLS_FPDSCAN_STOP_SIGNALS_H

#include <atomic>

namespace fpdcli {

constexpr int kStopGraceSeconds = 3;

void InstallStopSignals();

// Set once SIGINT or SIGTERM arrived.
const std::atomic<bool>& StopRequested();

}  // namespace fpdcli

#endif
