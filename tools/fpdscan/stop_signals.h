// SIGINT and SIGTERM as a stop request: the handler only sets a lock-free flag, which the
// main loop polls between its short waits, so the run ends through its normal path (summary,
// DestroyScannerObj). A second signal of the same kind ends the process at once, for a run
// that does not stop. SIGPIPE is ignored so that a closed output shows as a write error.
#ifndef FPDSCAN_TOOLS_FPDSCAN_STOP_SIGNALS_H
#define FPDSCAN_TOOLS_FPDSCAN_STOP_SIGNALS_H

#include <atomic>

namespace fpdcli {

void InstallStopSignals();

// Set once SIGINT or SIGTERM arrived.
const std::atomic<bool>& StopRequested();

}  // namespace fpdcli

#endif
