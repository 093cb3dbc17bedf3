#include "stop_signals.h"

#include <signal.h>
#include <time.h>

#include <cstdint>

namespace fpdcli {

namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_signals{0};
std::atomic<std::int64_t> g_firstSecond{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set in a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the count is kept in a signal handler");
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "so is the time");

std::int64_t MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return static_cast<std::int64_t>(now.tv_sec);
}

extern "C" void OnStopSignal(int signal) {
    const int count = g_signals.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::int64_t now = MonotonicSeconds();
    if (count == 1) {
        g_firstSecond.store(now, std::memory_order_relaxed);
        g_stop.store(true, std::memory_order_relaxed);
        return;
    }
    if (count == 2 && now - g_firstSecond.load(std::memory_order_relaxed) < kStopGraceSeconds)
        return;
    // The default action ends the process with the signal's own status.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

}  // namespace

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Both signals are held while the handler runs, so the count and the time are never
    // torn between them.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

const std::atomic<bool>& StopRequested() { return g_stop; }

}  // namespace fpdcli
