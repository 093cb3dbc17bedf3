// The Windows thread type and thread control: interruption, timed joins, ids, detach, the
// interruption-free scope, forced termination, priority and affinity on the Win32 calls, and
// the pipeline's worker on top of them.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "../pipeline/wait_until.h"
#include "pipeline/simple_thread.h"
#include "platform/spin_count_lock.h"
#include "platform/thread.h"
#include "platform/thread_control.h"

namespace {

namespace platform = libutil::platform;
using pipelinetest::MillisecondsOf;
using pipelinetest::WaitUntil;

// Stored as an int in an atomic, where -1 stands for a wait that has not ended in either way yet.
enum class Ending { kReturned, kInterrupted };

// How each way of waiting reacts to an interruption requested while it waits.
TEST(WinThreadTest, EveryWaitEndsPromptlyOnInterruption) {
    struct Case {
        const char* name;
        void (*wait)();
    };
    // Left alone, these waits last a minute or for ever, so a join that succeeds within 2000 ms
    // proves that the interruption ended the wait and not its own time limit.
    const Case cases[] = {
        {"sleep_for", [] { platform::this_thread::sleep_for(platform::Seconds(60)); }},
        {"sleep_until",
         [] {
             platform::this_thread::sleep_until(platform::SteadyClock::now() +
                                                platform::Seconds(60));
         }},
        {"join of a sleeping thread",
         [] {
             // The request goes to the outer thread, which is blocked in join; this inner one just
             // sleeps in the plain Win32 call to keep that join waiting.
             platform::Thread inner([] { Sleep(60000); });
             try {
                 inner.join();
             } catch (...) {
                 // The inner thread still has most of its minute to sleep, so it is ended by force
                 // before its object leaves scope. The rethrow then carries ThreadInterrupted to
                 // the outer lambda, which records the ending.
                 platform::TerminateAndWait(inner);
                 throw;
             }
         }},
        {"interruption_point in a loop",
         [] {
             for (;;) platform::this_thread::interruption_point();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> started{false};
        std::atomic<int> ending{-1};
        platform::Thread thread([&] {
            started = true;
            try {
                c.wait();
                ending = static_cast<int>(Ending::kReturned);
            } catch (const platform::ThreadInterrupted&) {
                ending = static_cast<int>(Ending::kInterrupted);
            }
        });
        ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
        // The flag is set before c.wait() is entered, so this short pause gives the thread time to
        // get into the wait and the request normally meets a wait in progress.
        Sleep(20);
        thread.interrupt();
        // A timed join that succeeds also gives up the thread, which the joinable check below
        // confirms.
        EXPECT_TRUE(thread.try_join_for(platform::Milliseconds(2000)));
        EXPECT_EQ(ending.load(), static_cast<int>(Ending::kInterrupted));
        EXPECT_FALSE(thread.joinable());
    }
}

// The worker reports that it is inside the scope, the test requests the interruption, and the go
// flag then lets the worker on. The request is thus already pending when the 100 ms sleep starts,
// and both the sleep and the interruption point have to ignore it until the scope closes.
TEST(WinThreadTest, InterruptionIsHeldBackInsideTheScopeAndTakenAfterIt) {
    std::atomic<bool> inside{false};
    std::atomic<bool> sleptThrough{false};
    std::atomic<bool> pendingSeen{false};
    std::atomic<bool> interruptedAfter{false};
    std::atomic<bool> go{false};
    platform::Thread thread([&] {
        {
            platform::this_thread::disable_interruption scope;
            {
                // The nested scope ends while the outer one still stands. Its end must not switch
                // interruption on again, or the sleep below would throw.
                platform::this_thread::disable_interruption nested;
            }
            inside = true;
            while (!go) Sleep(1);
            const auto ms = MillisecondsOf(
                [] { platform::this_thread::sleep_for(platform::Milliseconds(100)); });
            // One millisecond below the 100 requested is allowed for the rounding of the clocks;
            // an interrupted sleep would come nowhere near it.
            sleptThrough = ms >= 99.0;
            // If the scope did not hold the request back, this would throw past the try block
            // below and out of the thread function.
            platform::this_thread::interruption_point();
            // Holding back must not lose the request: it still has to read as pending here, after
            // a sleep and an interruption point have passed over it.
            pendingSeen = platform::this_thread::interruption_requested();
        }
        try {
            platform::this_thread::interruption_point();
        } catch (const platform::ThreadInterrupted&) {
            interruptedAfter = !platform::this_thread::interruption_requested();
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    thread.interrupt();
    // Set after interrupt(), since a worker released earlier could finish its sleep before the
    // request was made.
    go = true;
    thread.join();
    EXPECT_TRUE(sleptThrough.load());
    EXPECT_TRUE(pendingSeen.load());
    EXPECT_TRUE(interruptedAfter.load()) << "the request is taken once, and cleared";
}

TEST(WinThreadTest, TimedJoinIdsAndDetach) {
    std::atomic<bool> release{false};
    std::atomic<bool> idsMatch{false};
    // A plain variable is enough: the thread writes it and the test reads it after the successful
    // join, which orders the two.
    platform::ThreadId seenInside;
    platform::Thread thread([&] {
        seenInside = platform::this_thread::get_id();
        while (!release) Sleep(1);
    });
    const platform::ThreadId id = thread.get_id();
    EXPECT_NE(id, platform::ThreadId());
    EXPECT_NE(id, platform::this_thread::get_id());
    EXPECT_NE(thread.native_handle(), nullptr);
    const double ms = MillisecondsOf([&] {
        // The thread loops until release is set, so this join has to run out of time, after about
        // 50 ms, and leave the thread joinable for the second attempt.
        EXPECT_FALSE(thread.try_join_for(platform::Milliseconds(50)));
    });
    EXPECT_GE(ms, 49.0);
    EXPECT_TRUE(thread.joinable());
    release = true;
    EXPECT_TRUE(thread.try_join_for(platform::Seconds(20)));
    idsMatch = seenInside == id;
    EXPECT_TRUE(idsMatch.load());
    // Once joined, the object is like one that never had a thread: it has the default id, and a
    // further join is an error and not a silent success.
    EXPECT_EQ(thread.get_id(), platform::ThreadId());
    EXPECT_THROW(thread.join(), platform::ThreadResourceError);

    // A detached thread runs on to its end; its object holds nothing.
    std::atomic<bool> ran{false};
    platform::Thread detached([&] { ran = true; });
    detached.detach();
    EXPECT_FALSE(detached.joinable());
    // Besides checking the result, this wait keeps ran in scope until the detached thread has
    // written to it through its reference.
    EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));

    // Moving hands the thread over whole.
    platform::Thread from([] {});
    // Read before the move, because the source gives up its thread and could not tell the id
    // afterwards.
    const platform::ThreadId movedId = from.get_id();
    platform::Thread to(std::move(from));
    EXPECT_FALSE(from.joinable());
    EXPECT_EQ(to.get_id(), movedId);
    to.join();
}

struct SelfJoin {
    platform::Thread* thread = nullptr;
    std::atomic<bool> threw{false};
    void Run() {
        while (thread == nullptr) Sleep(1);
        try {
            // A thread waiting for its own end would never wake, so the call has to refuse with an
            // exception instead of blocking.
            thread->join();
        } catch (const platform::ThreadResourceError&) {
            threw = true;
        }
    }
};

TEST(WinThreadTest, BoundMemberFunctionRunsAndAThreadCannotJoinItself) {
    SelfJoin self;
    platform::Thread thread(&SelfJoin::Run, &self);
    self.thread = &thread;
    ASSERT_TRUE(WaitUntil([&] { return self.threw.load(); }));
    // The refused self-join must leave the thread joinable, so that this join from outside can
    // still collect it.
    thread.join();
}

// Forced termination ends a thread where it is: no destructor of its stack runs, but what
// the thread type holds for it, the bound function among it, is released.
TEST(WinThreadTest, TerminateAndWaitEndsABlockedThreadWithoutUnwinding) {
    // A manual-reset event, created unsignalled and never set, so the thread's infinite wait
    // cannot end by itself.
    const HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> started{false};
    std::atomic<bool> unwound{false};
    // Its destructor leaves a trace: if the thread's stack were unwound, unwound would become
    // true.
    struct Marker {
        std::atomic<bool>* flag;
        ~Marker() { flag->store(true); }
    };
    auto bound = std::make_shared<int>(0);
    // A weak pointer watches the captured int without keeping it alive.
    const std::weak_ptr<int> boundSeen = bound;
    platform::Thread thread([&, bound] {
        Marker marker{&unwound};
        started = true;
        WaitForSingleObject(never, INFINITE);
    });
    // From here the copy captured in the bound function is the sole owner. The weak pointer
    // expires exactly when that function is destroyed, which the checks before and after the
    // termination use.
    bound.reset();
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    EXPECT_FALSE(boundSeen.expired());
    platform::TerminateAndWait(thread);
    EXPECT_FALSE(thread.joinable());
    EXPECT_FALSE(unwound.load());
    EXPECT_TRUE(boundSeen.expired()) << "the bound function of the ended thread is kept";
    platform::Thread empty;
    // Ending a thread object that holds no thread has to be harmless.
    platform::TerminateAndWait(empty);
    // Closed last, because the thread was waiting on this handle until it was terminated.
    CloseHandle(never);
}

TEST(WinThreadTest, PriorityAndAffinityUseTheSystemsCalls) {
    struct Case {
        int32_t priority;
        bool accepted;
        int expected;  // GetThreadPriority afterwards
    };
    // The two refused values must leave a new thread at its normal priority.
    const Case cases[] = {
        {platform::kThreadPriorityIdle, true, THREAD_PRIORITY_IDLE},
        {platform::kThreadPriorityLowest, true, THREAD_PRIORITY_LOWEST},
        {platform::kThreadPriorityBelowNormal, true, THREAD_PRIORITY_BELOW_NORMAL},
        {platform::kThreadPriorityAboveNormal, true, THREAD_PRIORITY_ABOVE_NORMAL},
        {platform::kThreadPriorityHighest, true, THREAD_PRIORITY_HIGHEST},
        {platform::kThreadPriorityTimeCritical, true, THREAD_PRIORITY_TIME_CRITICAL},
        {7, false, THREAD_PRIORITY_NORMAL},
        {-3, false, THREAD_PRIORITY_NORMAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        // Both results start at values that no case expects, the opposite of accepted and 99, so a
        // thread that did not run its function cannot pass.
        bool result = !c.accepted;
        int seen = 99;
        // Each case gets a thread of its own, so no priority carries over to the next case or to
        // the test's thread. The join in the same statement makes the captured locals readable
        // below.
        platform::Thread([&] {
            result = platform::SetCurrentThreadPriority(c.priority);
            seen = GetThreadPriority(GetCurrentThread());
        }).join();
        EXPECT_EQ(result, c.accepted);
        EXPECT_EQ(seen, c.expected);
    }

    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
    // Both flags start opposite to what is expected: an empty mask has to be refused, and the mask
    // of the first processor taken.
    bool empty = true;
    bool one = false;
    DWORD_PTR afterOne = 0;
    platform::Thread([&] {
        empty = platform::SetCurrentThreadAffinityMask(0);
        one = platform::SetCurrentThreadAffinityMask(0x1);
        // Setting the mask again returns the one in force.
        afterOne = SetThreadAffinityMask(GetCurrentThread(), processMask);
    }).join();
    EXPECT_FALSE(empty);
    // Windows refuses a thread mask with processors outside the process's own mask, so the result
    // counts only where the first processor is allowed.
    if ((processMask & 0x1) != 0) {
        EXPECT_TRUE(one);
        EXPECT_EQ(afterOne, static_cast<DWORD_PTR>(0x1));
    }
}

TEST(WinThreadTest, SpinCountLockIsReentrantAndExcludesOtherThreads) {
    platform::SpinCountLock lock(1024);
    EXPECT_EQ(lock.SpinCount(), 1024u);
    lock.Enter();
    // The owner gets in a second time without blocking, which makes two entries to undo.
    EXPECT_TRUE(lock.TryEnter());
    bool otherGot = true;
    // This must run on another thread, since the owner's own attempt would succeed again.
    platform::Thread([&] { otherGot = lock.TryEnter(); }).join();
    EXPECT_FALSE(otherGot);
    lock.Leave();
    // Two leaves match the Enter and the TryEnter above; after just one, the lock would still
    // belong to this thread.
    lock.Leave();
    platform::Thread([&] {
        otherGot = lock.TryEnter();
        // The lock belongs to the thread that entered it, so that thread has to leave it before it
        // ends.
        if (otherGot) lock.Leave();
    }).join();
    EXPECT_TRUE(otherGot);
}

class SleepingWorker : public CSimpleThread {
public:
    // Stop has to be called here and not be left to the base class: Run uses the counters of this
    // class, which are gone by the time the base destructor runs.
    ~SleepingWorker() override { Stop(); }
    void Run() override {
        // Counted before the sleep, so that the test knows Run has been entered when it calls
        // Stop.
        ++runs;
        try {
            platform::this_thread::sleep_for(platform::Seconds(60));
        } catch (const platform::ThreadInterrupted&) {
            ++interrupted;
        }
    }
    std::atomic<int> runs{0};
    std::atomic<int> interrupted{0};
};

// The pipeline's worker on this thread type: Stop interrupts a sleeping worker well within
// its grace, and Start after Stop makes a new thread.
TEST(WinThreadTest, SimpleThreadStopsItsWorkerByInterruption) {
    SleepingWorker worker;
    // The counters are never reset, so round 3 expects exactly three runs and three interruptions.
    // A run that ended in another way, or a second run in a round, breaks the match.
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(worker.Start());
        ASSERT_TRUE(WaitUntil([&] { return worker.runs.load() == round; }));
        EXPECT_LT(MillisecondsOf([&] { worker.Stop(); }), pipelinetest::kStopGraceMs);
        EXPECT_EQ(worker.interrupted.load(), round);
    }
}

}  // namespace
