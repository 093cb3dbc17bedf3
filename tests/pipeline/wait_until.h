// Polling helpers for the thread tests: they wait for a condition with a generous limit, so
// a slow machine only makes a test slower, never failing.
#ifndef FPDSCAN_TESTS_PIPELINE_WAIT_UNTIL_H
#define FPDSCAN_TESTS_PIPELINE_WAIT_UNTIL_H

#include <chrono>
#include <thread>

namespace pipelinetest {

constexpr std::chrono::seconds kPatience{20};

// Polls `condition` until it holds or `limit` has passed; returns its last value.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::steady_clock::duration limit = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The grace a stop gives a worker before it ends it by force. A stop that returns sooner was
// not waited out; a bound at the grace itself is the loosest that still tells the two apart,
// so a loaded machine or a sanitizer build does not make it fail.
constexpr double kStopGraceMs = 200.0;

// Milliseconds that `action` takes.
template <class Action>
double MillisecondsOf(Action action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace pipelinetest

#endif
