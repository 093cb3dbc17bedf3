/*
 * Checks the Linux side of the thread control functions: building a CPU mask, applying a mask or a
 * priority to the calling thread, and ending a Boost thread by force. Functions that change the
 * calling thread are run on short-lived threads, which read their own settings back through the
 * helpers and are joined before the results are compared. Cases that depend on available CPUs or
 * on privileges are skipped or accept a refusal.
 */
#include "platform/thread_control.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <boost/thread/thread.hpp>

#include "blocking_pipe.h"
#include "wait_until.h"

namespace {

namespace platform = libutil::platform;

// The process id names the main thread here, whose nice value the test's threads inherit.
int ProcessNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())); }
int ThreadNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }
// Nice values run from -20 to 19, so a base of 15 lowered by 10 gives 19, not 25.
int ClampNice(int nice) { return nice < -20 ? -20 : (nice > 19 ? 19 : nice); }

// Asks about the calling thread's affinity. A failed query counts as no, which makes the test
// skip.
bool ProcessMayUse(std::initializer_list<int> cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
    for (const int cpu : cpus)
        if (!CPU_ISSET(cpu, &set)) return false;
    return true;
}

// Returns an empty list if the query fails, which cannot match a list of expected CPUs.
std::vector<int> ThreadCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// Traced: 33 sets bit 1, 64 sets bit 0, -1 sets bit 31 and -32 sets bit 0. In {5, 5, 37} all three
// fall on bit 5, and since bits are combined, not added, the mask is 0x20.
TEST(ThreadControlTest, AffinityMaskHasBitNModulo32ForEveryCpu) {
    struct Case {
        std::vector<int32_t> cpus;
        uint32_t mask;
    };
    const Case cases[] = {
        {{}, 0x0},          {{0}, 0x1},         {{0, 33}, 0x3},
        {{31}, 0x80000000}, {{-1}, 0x80000000}, {{5, 5, 37}, 0x20},
        {{64, 1, 2}, 0x7},  {{-32, 30}, 0x40000001},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::BuildAffinityMask(c.cpus), c.mask) << testing::PrintToString(c.cpus);
    std::vector<int32_t> all;
    for (int32_t cpu = 0; cpu < 32; ++cpu) all.push_back(cpu);
    EXPECT_EQ(platform::BuildAffinityMask(all), 0xFFFFFFFFu);
}

TEST(ThreadControlTest, AffinityMaskRestrictsTheCallingThread) {
    // Each case runs on a fresh thread, so the test's own thread keeps its affinity.
    auto onThread = [](uint32_t mask, bool* result, std::vector<int>* cpus) {
        // The pointers are copied into the thread, and the join makes its writes visible before
        // the caller reads them.
        std::thread([=] {
            *result = platform::SetCurrentThreadAffinityMask(mask);
            *cpus = ThreadCpus();
        }).join();
    };
    // Starts as true so that the false expected for a zero mask has to come from the call.
    bool result = true;
    std::vector<int> cpus;
    const std::vector<int> before = ThreadCpus();
    onThread(0, &result, &cpus);
    EXPECT_FALSE(result);
    EXPECT_EQ(cpus, before);

    if (!ProcessMayUse({0, 1})) GTEST_SKIP() << "CPUs 0 and 1 are not both available";
    // Bit 1 alone, so the thread may run on CPU 1 only.
    onThread(0x2, &result, &cpus);
    EXPECT_TRUE(result);
    EXPECT_EQ(cpus, std::vector<int>({1}));
    onThread(0x3, &result, &cpus);
    EXPECT_TRUE(result);
    EXPECT_EQ(cpus, std::vector<int>({0, 1}));
}

TEST(ThreadControlTest, PriorityBecomesTheThreadsNiceValue) {
    const int base = ProcessNice();
    struct Case {
        int32_t priority;
        bool mayNeedPrivilege;  // raising a priority is refused to an unprivileged process
        bool valid;
        int expectedNice;
    };
    const Case cases[] = {
        {platform::kThreadPriorityNormal, false, true, base},
        {platform::kThreadPriorityBelowNormal, false, true, ClampNice(base + 5)},
        {platform::kThreadPriorityLowest, false, true, ClampNice(base + 10)},
        {platform::kThreadPriorityIdle, false, true, 19},
        {platform::kThreadPriorityAboveNormal, true, true, ClampNice(base - 5)},
        {platform::kThreadPriorityTimeCritical, true, true, -20},
        {7, false, false, base},
        {-3, false, false, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        bool result = false;
        int nice = 0;
        // A fresh thread per case keeps one case's nice value out of the next; an unprivileged
        // process could not raise it again.
        std::thread([&] {
            result = platform::SetCurrentThreadPriority(c.priority);
            nice = ThreadNice();
        }).join();
        if (!c.valid) {
            EXPECT_FALSE(result);
            EXPECT_EQ(nice, base);
        } else if (result || !c.mayNeedPrivilege) {
            // Lowering must succeed. Raising may be refused, but if it is reported as done, the
            // nice value must match exactly.
            EXPECT_TRUE(result);
            EXPECT_EQ(nice, c.expectedNice);
        } else {
            EXPECT_EQ(nice, base);  // refused: unchanged
        }
    }
    // The test's own thread must be untouched by the changes made on the others.
    EXPECT_EQ(ThreadNice(), base);
}

// A stand-in for a worker that ends in different ways before or during TerminateAndWait.
struct Victim {
    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};  // the body ran to its end
    std::atomic<bool> unwound{false};   // a local object's destructor ran
};

// Tells that the stack was unwound, which happens on forced termination as well as on return.
struct UnwindMarker {
    std::atomic<bool>* flag;
    ~UnwindMarker() { flag->store(true); }
};

TEST(ThreadControlTest, TerminateAndWaitEndsABlockedThreadAndEmptiesTheObject) {
    pipelinetest::BlockingPipe pipe;
    // Several rounds, so more than one ended thread is kept by the platform layer.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Victim victim;
        boost::thread thread([&] {
            UnwindMarker marker{&victim.unwound};
            // Set after the marker exists, so once the test sees it, ending the thread has a
            // destructor to run.
            victim.started = true;
            pipe.Read();
            victim.returned = true;
        });
        ASSERT_TRUE(pipelinetest::WaitUntil([&] { return victim.started.load(); }));
        // Control returns only after the unwinding, so the flags can be checked at once without
        // polling.
        platform::TerminateAndWait(thread);
        EXPECT_FALSE(thread.joinable());
        EXPECT_TRUE(victim.unwound.load());
        EXPECT_FALSE(victim.returned.load());
    }
}

TEST(ThreadControlTest, TerminateAndWaitOnAnEndedOrEmptyThreadIsHarmless) {
    boost::thread empty;
    // An object that holds no thread is accepted and stays empty.
    platform::TerminateAndWait(empty);
    EXPECT_FALSE(empty.joinable());

    // The thread has ended, or is about to, but was never joined.
    Victim victim;
    boost::thread thread([&] { victim.returned = true; });
    ASSERT_TRUE(pipelinetest::WaitUntil([&] { return victim.returned.load(); }));
    // Even with nothing left to end by force, the object must give up its thread, or it would stay
    // joinable.
    platform::TerminateAndWait(thread);
    EXPECT_FALSE(thread.joinable());
}

}  // namespace
