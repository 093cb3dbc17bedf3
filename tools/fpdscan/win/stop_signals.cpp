#if !defined(_WIN32)
#error "win/stop_signals.cpp is the Windows form; build stop_signals.cpp"
#endif

#include "stop_signals.h"

#include <windows.h>

#include <cstdint>
#include <mutex>

namespace fpdcli {

namespace {

std::atomic<bool> g_stop{false};
// The system runs each console event on a thread of its own, so two may overlap.
std::mutex g_eventLock;
int g_events = 0;
ULONGLONG g_firstTick = 0;

// Ctrl-C, Ctrl-Break and closing the console ask for the stop. As on POSIX systems, a
// repeat within kStopGraceSeconds of the first is the same request; a third, or one after
// the grace time, is left to the system, which ends the process. Closing the console ends
// it in any case once this returns.
BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
        const ULONGLONG now = GetTickCount64();
        std::lock_guard<std::mutex> lock(g_eventLock);
        ++g_events;
        if (g_events == 1) {
            g_firstTick = now;
            g_stop.store(true, std::memory_order_relaxed);
            return TRUE;
        }
        const bool withinGrace =
            now - g_firstTick < static_cast<ULONGLONG>(kStopGraceSeconds) * 1000;
        return g_events == 2 && withinGrace ? TRUE : FALSE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

void InstallStopSignals() { SetConsoleCtrlHandler(&OnConsoleControl, TRUE); }

const std::atomic<bool>& StopRequested() { return g_stop; }

}  // namespace fpdcli
