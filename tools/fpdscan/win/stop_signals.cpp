#if !defined(_WIN32)
#error "win/stop_signals.cpp is the Windows form; build stop_signals.cpp"
#endif

#include "stop_signals.h"

#include <windows.h>

namespace fpdcli {

namespace {

std::atomic<bool> g_stop{false};

// Runs on a thread of its own that the system starts. Ctrl-C, Ctrl-Break and closing the
// console ask for the stop; a second Ctrl-C or Ctrl-Break is left to the system, which ends
// the process, as a second signal does on POSIX systems.
BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        return g_stop.exchange(true, std::memory_order_relaxed) ? FALSE : TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void InstallStopSignals() { SetConsoleCtrlHandler(&OnConsoleControl, TRUE); }

const std::atomic<bool>& StopRequested() { return g_stop; }

}  // namespace fpdcli
