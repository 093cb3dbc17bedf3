#include "pipeline/simple_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "blocking_pipe.h"
#include "platform/thread.h"
#include "wait_until.h"

namespace {

using pipelinetest::MillisecondsOf;
using pipelinetest::WaitUntil;
using Clock = std::chrono::steady_clock;

// The owner of a job: counts the calls, records when each began and ended, and misbehaves
// on its first calls as a test asks.
class FakeOwner {
public:
    enum class FirstCalls { kNormal, kBlockInRead, kThrow, kSleepInterruptibly };

    explicit FakeOwner(FirstCalls firstCalls = FirstCalls::kNormal,
                       const pipelinetest::BlockingPipe* pipe = nullptr)
        : m_firstCalls(firstCalls), m_pipe(pipe) {}

    void Job() {
        const Clock::time_point begin = Clock::now();
        const int call = ++m_calls;
        struct Marker {
            FakeOwner* owner;
            Clock::time_point begin;
            ~Marker() { owner->Record(begin); }
        } marker{this, begin};
        switch (m_firstCalls) {
        case FirstCalls::kNormal: break;
        case FirstCalls::kBlockInRead:
            if (call == 1) {
                m_pipe->Read();
                m_blockedCallReturned = true;
            }
            break;
        case FirstCalls::kThrow:
            if (call == 1) throw std::runtime_error("first call fails");
            if (call == 2) throw 42;
            break;
        case FirstCalls::kSleepInterruptibly:
            if (call == 1) libutil::platform::this_thread::sleep_for(libutil::platform::Seconds(60));
            break;
        }
    }

    int Calls() const { return m_calls.load(); }
    bool BlockedCallReturned() const { return m_blockedCallReturned.load(); }
    // Begin and end of every call that has ended, by unwinding too.
    std::vector<std::pair<Clock::time_point, Clock::time_point>> Spans() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_spans;
    }

private:
    void Record(Clock::time_point begin) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spans.emplace_back(begin, Clock::now());
    }

    const FirstCalls m_firstCalls;
    const pipelinetest::BlockingPipe* m_pipe;
    std::atomic<int> m_calls{0};
    std::atomic<bool> m_blockedCallReturned{false};
    std::mutex m_mutex;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> m_spans;
};

using Job = CSimpleJobT<FakeOwner>;

TEST(SimpleJobTest, SetJobBindsTheOwnersOperationWithAPeriodOf100) {
    FakeOwner bound;
    FakeOwner other;
    Job job;
    EXPECT_EQ(job.Period(), 50u);
    job.SetJob(&bound, &FakeOwner::Job);
    EXPECT_EQ(job.Period(), 100u);
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(WaitUntil([&] { return bound.Calls() >= 2; }));
    job.Stop();
    EXPECT_EQ(other.Calls(), 0);
}

TEST(SimpleJobTest, UnboundJobRunsNothingAndEndsAtOnce) {
    Job job;
    auto done = std::async(std::launch::async, [&] { job.Run(); });
    if (done.wait_for(pipelinetest::kPatience) != std::future_status::ready) {
        ADD_FAILURE() << "Run of an unbound job did not return";
        std::abort();  // the loop has no way to end
    }
    ASSERT_TRUE(job.Start());
    EXPECT_LT(MillisecondsOf([&] { job.Stop(); }), pipelinetest::kStopGraceMs);
}

TEST(SimpleJobTest, StopDuringThePauseEndsWellWithinTheGrace) {
    FakeOwner owner;
    Job job;
    job.SetJob(&owner, &FakeOwner::Job);
    job.SetPeriod(60000);
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(WaitUntil([&] { return owner.Spans().size() == 1; }));
    EXPECT_LT(MillisecondsOf([&] { job.Stop(); }), pipelinetest::kStopGraceMs);
    EXPECT_EQ(owner.Calls(), 1);
}

TEST(SimpleJobTest, EachPauseFollowsTheEndOfTheCall) {
    FakeOwner owner;
    Job job;
    job.SetJob(&owner, &FakeOwner::Job);
    job.SetPeriod(20);
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(WaitUntil([&] { return owner.Spans().size() >= 4; }));
    job.Stop();
    const auto spans = owner.Spans();
    for (std::size_t i = 1; i < spans.size(); ++i) {
        const double gap =
            std::chrono::duration<double, std::milli>(spans[i].first - spans[i - 1].second)
                .count();
        EXPECT_GE(gap, 19.0) << "between calls " << i << " and " << i + 1;
    }
}

// The first call blocks in a read far longer than the grace: Stop terminates the worker,
// unwinding the call, and a new Start calls the job at once, long before a period passes.
TEST(SimpleJobTest, BlockedJobIsTerminatedAndTheNextStartCallsAtOnce) {
    pipelinetest::BlockingPipe pipe;
    FakeOwner owner(FakeOwner::FirstCalls::kBlockInRead, &pipe);
    Job job;
    job.SetJob(&owner, &FakeOwner::Job);
    job.SetPeriod(60000);
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(WaitUntil([&] { return owner.Calls() == 1; }));
    job.Stop();
#if defined(_WIN32)
    // TerminateThread ends the thread where it is, running no destructor.
    const std::size_t unwound = 0;
#else
    const std::size_t unwound = 1;  // the blocked call was unwound
#endif
    EXPECT_EQ(owner.Spans().size(), unwound);
    EXPECT_FALSE(owner.BlockedCallReturned());

    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(WaitUntil([&] { return owner.Spans().size() == unwound + 1; }));
    EXPECT_LT(MillisecondsOf([&] { job.Stop(); }), pipelinetest::kStopGraceMs);
    EXPECT_EQ(owner.Calls(), 2);
}

TEST(SimpleJobTest, ZeroPeriodCallsBackToBackAndStopStillEndsTheLoop) {
    FakeOwner owner;
    Job job;
    job.SetJob(&owner, &FakeOwner::Job);
    job.SetPeriod(0);
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(WaitUntil([&] { return owner.Calls() >= 1000; }));
    EXPECT_LT(MillisecondsOf([&] { job.Stop(); }), pipelinetest::kStopGraceMs);
    const int calls = owner.Calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(owner.Calls(), calls);
}

TEST(SimpleJobTest, ExceptionFromACallDoesNotEndTheLoop) {
    FakeOwner owner(FakeOwner::FirstCalls::kThrow);
    Job job;
    job.SetJob(&owner, &FakeOwner::Job);
    job.SetPeriod(1);
    ASSERT_TRUE(job.Start());
    EXPECT_TRUE(WaitUntil([&] { return owner.Calls() >= 4; }));
    EXPECT_LT(MillisecondsOf([&] { job.Stop(); }), pipelinetest::kStopGraceMs);
}

// An interruption that the job itself observes ends the loop like one in the pause.
TEST(SimpleJobTest, InterruptionInsideACallEndsTheLoop) {
    FakeOwner owner(FakeOwner::FirstCalls::kSleepInterruptibly);
    Job job;
    job.SetJob(&owner, &FakeOwner::Job);
    job.SetPeriod(1);
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(WaitUntil([&] { return owner.Calls() == 1; }));
    EXPECT_LT(MillisecondsOf([&] { job.Stop(); }), pipelinetest::kStopGraceMs);
    EXPECT_EQ(owner.Calls(), 1);
    EXPECT_EQ(owner.Spans().size(), 1u);
}

// A job whose destruction begins with a pause while the worker goes on calling.
class LingeringJob : public Job {
public:
    ~LingeringJob() override { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
};

// Destroying a job whose worker runs, without Stop first: the job must not be released
// before the worker is gone. The worker calls back to back, unsynchronised with the
// destroying thread, while the destruction lingers; a job released before the worker ends
// is released under those calls (ThreadSanitizer reports it).
TEST(SimpleJobTest, DestroyingARunningJobStopsItFirst) {
    FakeOwner owner;
    auto job = std::make_unique<LingeringJob>();
    job->SetJob(&owner, &FakeOwner::Job);
    job->SetPeriod(0);
    ASSERT_TRUE(job->Start());
    ASSERT_TRUE(WaitUntil([&] { return owner.Calls() >= 100; }));
    job.reset();
    EXPECT_EQ(owner.Spans().size(), static_cast<std::size_t>(owner.Calls()));  // none running
    const int calls = owner.Calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(owner.Calls(), calls);
}

// An owner that ends its own job from inside the job's third call and is destroyed by the
// job's last step, as a scanner destroyed from its own callback is.
class SelfEndingOwner {
public:
    struct Observed {
        std::atomic<int> calls{0};
        std::atomic<bool> inCall{false};
        std::atomic<bool> destroyed{false};
        std::atomic<bool> destroyedDuringACall{false};
        std::thread::id destroyedOn;
    };

    explicit SelfEndingOwner(Observed& observed) : m_observed(observed) {
        m_job.SetJob(this, &SelfEndingOwner::Work);
        m_job.SetPeriod(0);
    }
    ~SelfEndingOwner() {
        m_observed.destroyedDuringACall = m_observed.inCall.load();
        m_observed.destroyedOn = std::this_thread::get_id();
        m_observed.destroyed = true;
    }

    CSimpleJobT<SelfEndingOwner>& TheJob() { return m_job; }

private:
    void Work() {
        m_observed.inCall = true;
        if (++m_observed.calls == 3) {
            EXPECT_TRUE(m_job.Retire([this] { delete this; }));
            // The last step waits for the call to return.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            m_observed.inCall = false;
            m_job.EndRetirement();
            return;
        }
        m_observed.inCall = false;
    }

    Observed& m_observed;
    CSimpleJobT<SelfEndingOwner> m_job;
};

TEST(SimpleJobTest, RetiredWorkerRunsItsLastStepAfterTheCall) {
    SelfEndingOwner::Observed observed;
    auto* owner = new SelfEndingOwner(observed);
    ASSERT_TRUE(owner->TheJob().Start());
    ASSERT_TRUE(WaitUntil([&] { return observed.destroyed.load(); }));
    EXPECT_EQ(observed.calls, 3);
    EXPECT_FALSE(observed.destroyedDuringACall);
    EXPECT_NE(observed.destroyedOn, std::this_thread::get_id());
}

TEST(SimpleJobTest, RetiredJobIsNoLongerWaitedForAndCallsNoMore) {
    struct Retiring {
        CSimpleJobT<Retiring> job;
        std::atomic<int> calls{0};
        std::atomic<bool> lastStepRan{false};
        std::promise<void> retired;
        std::promise<void> stopped;
        void Call() {
            ++calls;
            job.Retire([this] { lastStepRan = true; });
            job.EndRetirement();
            retired.set_value();
            // Still inside the call: a Stop on another thread must not wait for it.
            stopped.get_future().wait();
        }
    } retiring;
    retiring.job.SetJob(&retiring, &Retiring::Call);
    ASSERT_TRUE(retiring.job.Start());
    retiring.retired.get_future().wait();
    EXPECT_LT(MillisecondsOf([&] { retiring.job.Stop(); }), pipelinetest::kStopGraceMs);
    retiring.stopped.set_value();
    ASSERT_TRUE(WaitUntil([&] { return retiring.lastStepRan.load(); }));
    // A worker started on a retired job ends without calling it.
    ASSERT_TRUE(retiring.job.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    retiring.job.Stop();
    EXPECT_EQ(retiring.calls, 1);
}

// A job retired from another thread: the worker is woken from its pause or leaves after the
// call under way, and the last step runs once, on whichever of the two threads comes last.
TEST(SimpleJobTest, RetiredFromAnotherThreadTheLastOfTheTwoRunsTheLastStep) {
    struct Owner {
        CSimpleJobT<Owner> job;
        std::atomic<int> calls{0};
        std::atomic<int> lastSteps{0};
        std::atomic<bool> hold{false};
        std::atomic<bool> inCall{false};
        std::thread::id lastStepOn;
        void Call() {
            ++calls;
            inCall = true;
            while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            inCall = false;
        }
    };
    const struct {
        const char* name;
        bool retireDuringACall;
        bool workerLeavesFirst;
    } cases[] = {
        {"retired in the pause", false, true},
        {"retired during a call, the retiring thread ends last", true, true},
        {"retired during a call, the worker ends last", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        owner.job.SetJob(&owner, &Owner::Call);
        owner.job.SetPeriod(60000);  // only a wake-up ends this pause in time
        owner.hold = c.retireDuringACall;
        ASSERT_TRUE(owner.job.Start());
        if (c.retireDuringACall) {
            ASSERT_TRUE(WaitUntil([&] { return owner.inCall.load(); }));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return owner.calls.load() == 1 && !owner.inCall; }));
        }
        ASSERT_TRUE(owner.job.Retire([&owner] {
            owner.lastStepOn = std::this_thread::get_id();
            ++owner.lastSteps;
        }));
        if (c.workerLeavesFirst) {
            owner.hold = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(owner.lastSteps, 0);  // the retiring thread has not ended yet
            owner.job.EndRetirement();
            EXPECT_EQ(owner.lastSteps, 1);
            EXPECT_EQ(owner.lastStepOn, std::this_thread::get_id());
        } else {
            owner.job.EndRetirement();
            EXPECT_EQ(owner.lastSteps, 0);  // the worker is still inside its call
            owner.hold = false;
            ASSERT_TRUE(WaitUntil([&] { return owner.lastSteps.load() == 1; }));
            EXPECT_NE(owner.lastStepOn, std::this_thread::get_id());
        }
        EXPECT_EQ(owner.calls, 1);
        owner.job.Stop();  // holds no worker any more: returns at once
    }
}

TEST(SimpleJobTest, RetireWithoutAWorkerKeepsNothing) {
    struct Owner {
        CSimpleJobT<Owner> job;
        void Call() {}
    } owner;
    owner.job.SetJob(&owner, &Owner::Call);
    bool ran = false;
    EXPECT_FALSE(owner.job.Retire([&ran] { ran = true; }));
    EXPECT_FALSE(ran);
}

}  // namespace
