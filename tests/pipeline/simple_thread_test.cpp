/*
 * Exercises CSimpleThread through a probe subclass, and JoinOrTerminate on plain Boost threads,
 * using Linux calls to read what a worker really got. The probe's Run notes its nice value and CPU
 * set, bumps atomic counters, and then returns or sleeps until interrupted. Tests start a worker,
 * poll the counters with WaitUntil, call Stop and compare the thread id held by the base class
 * with the default id, which stands for no thread. Priority and CPU list must be set before Start,
 * because they are refused while a worker is held.
 */
#include "pipeline/simple_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/chrono/duration.hpp>
#include <boost/thread/thread.hpp>

#include "blocking_pipe.h"
#include "platform/thread_control.h"
#include "wait_until.h"

namespace {

using pipelinetest::MillisecondsOf;
using pipelinetest::WaitUntil;

// A worker whose Run either returns at once or waits to be interrupted, and which records
// how it ran.
class ProbeThread : public CSimpleThread {
public:
    enum class Mode { kReturn, kWaitForInterruption };

    explicit ProbeThread(Mode mode) : m_mode(mode) {}
    // The worker runs this class's Run and writes its members, so it has to end before they are
    // destroyed; a stop in the base destructor would come too late. Tests that finish with a
    // worker still held rely on this.
    ~ProbeThread() override { Stop(); }

    // Records the highest number of Runs active together, then the thread's settings, then counts
    // the run, and only then returns or sleeps.
    void Run() override {
        const int active = ++m_active;
        int seen = m_maxActive.load();
        // A failed exchange reloads seen, so the loop ends once this value is stored or another
        // thread has recorded one at least as high.
        while (active > seen && !m_maxActive.compare_exchange_weak(seen, active)) {
        }
        {
            std::lock_guard<std::mutex> lock(m_seenMutex);
            // Linux keeps a nice value per thread, so the kernel thread id is passed here; the
            // process id would give the main thread's value.
            m_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
            cpu_set_t set;
            CPU_ZERO(&set);
            m_cpus.clear();
            if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) == 0)
                for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                    if (CPU_ISSET(cpu, &set)) m_cpus.push_back(cpu);
        }
        // Counted after the settings are stored, so a test that has seen Runs() rise can read
        // Nice() and Cpus() of that run.
        ++m_runs;
        if (m_mode == Mode::kWaitForInterruption) {
            try {
                // The first interruption point in Run. A request made earlier stays pending and is
                // delivered here.
                boost::this_thread::sleep_for(boost::chrono::seconds(60));
            } catch (const boost::thread_interrupted&) {
                // Catching the interruption lets Run reach the decrement of m_active; otherwise
                // the next worker would look like a second one running at the same time.
                ++m_interrupted;
            }
        }
        --m_active;
    }

    // Reads the base class's thread object without a lock, so call it only where no other thread
    // may be in Start or Stop.
    boost::thread::id HeldId() const { return m_thread.get_id(); }
    int Runs() const { return m_runs.load(); }
    int Interrupted() const { return m_interrupted.load(); }
    int MaxActive() const { return m_maxActive.load(); }
    int Nice() {
        std::lock_guard<std::mutex> lock(m_seenMutex);
        return m_nice;
    }
    std::vector<int> Cpus() {
        std::lock_guard<std::mutex> lock(m_seenMutex);
        return m_cpus;
    }

private:
    const Mode m_mode;
    std::atomic<int> m_runs{0};
    std::atomic<int> m_interrupted{0};
    std::atomic<int> m_active{0};
    std::atomic<int> m_maxActive{0};
    // Guards m_nice and m_cpus, which the worker writes and the test thread reads.
    std::mutex m_seenMutex;
    int m_nice = 0;
    std::vector<int> m_cpus;
};

TEST(SimpleThreadTest, SecondStartKeepsTheOneWorker) {
    ProbeThread thread(ProbeThread::Mode::kWaitForInterruption);
    EXPECT_TRUE(thread.Start());
    const boost::thread::id first = thread.HeldId();
    EXPECT_NE(first, boost::thread::id());
    EXPECT_TRUE(thread.Start());
    EXPECT_EQ(thread.HeldId(), first);
    ASSERT_TRUE(WaitUntil([&] { return thread.Runs() == 1; }));
    thread.Stop();
    EXPECT_EQ(thread.HeldId(), boost::thread::id());
    EXPECT_EQ(thread.Runs(), 1);
    EXPECT_EQ(thread.Interrupted(), 1);
}

TEST(SimpleThreadTest, StopWithoutWorkerReturnsAtOnce) {
    ProbeThread thread(ProbeThread::Mode::kWaitForInterruption);
    EXPECT_LT(MillisecondsOf([&] { EXPECT_NO_THROW(thread.Stop()); }), pipelinetest::kStopGraceMs);
    EXPECT_LT(MillisecondsOf([&] { EXPECT_NO_THROW(thread.Stop()); }), pipelinetest::kStopGraceMs);
    EXPECT_EQ(thread.Runs(), 0);
    // The two Stops without a worker must leave the object usable. This worker is ended by the
    // destructor.
    EXPECT_TRUE(thread.Start());
    ASSERT_TRUE(WaitUntil([&] { return thread.Runs() == 1; }));
}

// A worker whose Run has returned is still held: Start does nothing until Stop joins it, and
// the Start after that makes a new thread.
TEST(SimpleThreadTest, FinishedWorkerIsHeldUntilStopped) {
    ProbeThread thread(ProbeThread::Mode::kReturn);
    ASSERT_TRUE(thread.Start());
    const boost::thread::id first = thread.HeldId();
    ASSERT_TRUE(WaitUntil([&] { return thread.Runs() == 1; }));
    EXPECT_TRUE(thread.Start());
    // A thread that has finished but was not joined keeps its id, so an equal id shows that the
    // second Start made no new thread.
    EXPECT_EQ(thread.HeldId(), first);
    EXPECT_LT(MillisecondsOf([&] { thread.Stop(); }), pipelinetest::kStopGraceMs);
    EXPECT_EQ(thread.HeldId(), boost::thread::id());
    EXPECT_EQ(thread.Runs(), 1);
    ASSERT_TRUE(thread.Start());
    EXPECT_NE(thread.HeldId(), boost::thread::id());
    ASSERT_TRUE(WaitUntil([&] { return thread.Runs() == 2; }));
}

// Start and Stop from two threads at once: never two workers at a time, every worker ends
// by its interruption, and nothing races on the thread object (ThreadSanitizer).
TEST(SimpleThreadTest, StartAndStopFromTwoThreadsStaySerialised) {
    ProbeThread thread(ProbeThread::Mode::kWaitForInterruption);
    constexpr int kRounds = 200;
    std::thread starter([&] {
        for (int i = 0; i < kRounds; ++i) thread.Start();
    });
    std::thread stopper([&] {
        for (int i = 0; i < kRounds; ++i) thread.Stop();
    });
    starter.join();
    stopper.join();
    // The last Start may have come after the last Stop, so one worker can still be held here.
    thread.Stop();
    EXPECT_EQ(thread.HeldId(), boost::thread::id());
    EXPECT_LE(thread.MaxActive(), 1);
    // Holds even for a worker stopped before it reached its sleep, since the pending request is
    // thrown there and counted.
    EXPECT_EQ(thread.Interrupted(), thread.Runs());
}

TEST(SimpleThreadTest, WorkerStartsWithTheStoredPriority) {
    // A new thread inherits its creator's nice value, so expectations are relative to this base:
    // from 0, below normal gives 5; from 17, it gives 22, clamped to 19.
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    auto clamp = [](int nice) { return nice < -20 ? -20 : (nice > 19 ? 19 : nice); };
    struct Case {
        int32_t priority;
        int expectedNice;
    };
    const Case cases[] = {
        {libutil::platform::kThreadPriorityNormal, base},
        {libutil::platform::kThreadPriorityBelowNormal, clamp(base + 5)},
        {libutil::platform::kThreadPriorityIdle, 19},
        {9, base},  // not a priority: refused, and the worker runs all the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        ProbeThread thread(ProbeThread::Mode::kReturn);
        // Setting succeeds for 9 as well: the value is only stored here, and its refusal shows
        // later as an unchanged nice value in the worker.
        ASSERT_TRUE(thread.SetPriority(c.priority));
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(WaitUntil([&] { return thread.Runs() == 1; }));
        thread.Stop();
        EXPECT_EQ(thread.Nice(), c.expectedNice);
    }
}

TEST(SimpleThreadTest, WorkerStartsWithTheAffinityOfItsCpuList) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // A new thread inherits the affinity of the thread that creates it, so this set is what an
    // unpinned worker should report.
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> inherited;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) inherited.push_back(cpu);

    ProbeThread untouched(ProbeThread::Mode::kReturn);
    ASSERT_TRUE(untouched.Start());
    ASSERT_TRUE(WaitUntil([&] { return untouched.Runs() == 1; }));
    untouched.Stop();
    EXPECT_EQ(untouched.Cpus(), inherited);  // an empty list leaves the affinity alone

    // The check above needs no particular CPU and so runs before this skip; the pinned case can
    // give exactly {0, 1} only where both are allowed.
    if (!CPU_ISSET(0, &allowed) || !CPU_ISSET(1, &allowed))
        GTEST_SKIP() << "CPUs 0 and 1 are not both available";
    ProbeThread pinned(ProbeThread::Mode::kReturn);
    ASSERT_TRUE(pinned.SetCpus({0, 33}));  // 33 is CPU 1 in a 32-bit mask
    ASSERT_TRUE(pinned.Start());
    ASSERT_TRUE(WaitUntil([&] { return pinned.Runs() == 1; }));
    pinned.Stop();
    EXPECT_EQ(pinned.Cpus(), std::vector<int>({0, 1}));
}

// Run has already returned when the setters are refused: what counts is that the thread is still
// held, not that it is running. Stop releases it and the setters work again.
TEST(SimpleThreadTest, SettingsAreRefusedWhileAWorkerIsHeld) {
    ProbeThread thread(ProbeThread::Mode::kReturn);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitUntil([&] { return thread.Runs() == 1; }));
    EXPECT_FALSE(thread.SetPriority(libutil::platform::kThreadPriorityBelowNormal));
    EXPECT_FALSE(thread.SetCpus({0}));
    thread.Stop();
    EXPECT_TRUE(thread.SetPriority(libutil::platform::kThreadPriorityBelowNormal));
    EXPECT_TRUE(thread.SetCpus({0}));
}

// How a plain thread ends under JoinOrTerminate after an interruption request, as the
// network close treats the I/O thread.
TEST(JoinOrTerminateTest, JoinsWithinTheGraceOrTerminates) {
    pipelinetest::BlockingPipe pipe;
    enum class Body { kEndsAtOnce, kEndsOnInterruption, kBlocksInRead };
    struct Case {
        const char* name;
        Body body;
        // Whether the thread is expected to be ended by force, so that its body never reaches the
        // last statement.
        bool terminated;
    };
    const Case cases[] = {
        {"ends at once", Body::kEndsAtOnce, false},
        {"ends on interruption", Body::kEndsOnInterruption, false},
        {"blocks in a read", Body::kBlocksInRead, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> started{false};
        std::atomic<bool> returned{false};
        std::atomic<bool> unwound{false};
        // Its destructor runs on a normal return and on forced unwinding alike, so unwound is
        // expected in all cases, while returned tells the two endings apart.
        struct Marker {
            std::atomic<bool>* flag;
            ~Marker() { flag->store(true); }
        };
        boost::thread thread([&] {
            Marker marker{&unwound};
            started = true;
            if (c.body == Body::kEndsOnInterruption) {
                // Swallowing the interruption lets the body finish normally, so this case counts
                // as returned.
                try {
                    boost::this_thread::sleep_for(boost::chrono::seconds(60));
                } catch (const boost::thread_interrupted&) {
                }
            } else if (c.body == Body::kBlocksInRead) {
                pipe.Read();
            }
            returned = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
        // The system read in the last case is no Boost interruption point, so this request wakes
        // the sleeping body but not the blocked one.
        thread.interrupt();
        const double ms = MillisecondsOf([&] { JoinOrTerminate(&thread); });
        EXPECT_FALSE(thread.joinable());
        EXPECT_TRUE(unwound.load());
        EXPECT_EQ(returned.load(), !c.terminated);
        // A blocked thread is first given the grace to end, so only the other cases must finish
        // within it.
        if (!c.terminated) {
            EXPECT_LT(ms, pipelinetest::kStopGraceMs);
        }
    }
}

TEST(JoinOrTerminateTest, NullAndEmptyThreadsAreLeftAlone) {
    EXPECT_NO_THROW(JoinOrTerminate(nullptr));
    boost::thread empty;
    EXPECT_LT(MillisecondsOf([&] { EXPECT_NO_THROW(JoinOrTerminate(&empty)); }), pipelinetest::kStopGraceMs);
    EXPECT_FALSE(empty.joinable());
}

// A caller that has an interruption pending still waits for the thread to end.
TEST(JoinOrTerminateTest, PendingInterruptionOfTheCallerDoesNotAbandonTheJoin) {
    std::atomic<bool> innerEnded{false};
    std::atomic<bool> outerCompleted{false};
    // If JoinOrTerminate let the caller's interruption escape, the exception would end this body
    // before outerCompleted is set, and Boost would swallow it at the thread's end.
    boost::thread outer([&] {
        boost::thread inner([&] {
            try {
                boost::this_thread::sleep_for(boost::chrono::seconds(60));
            } catch (const boost::thread_interrupted&) {
            }
            innerEnded = true;
        });
        // Waits until this thread itself has been asked to stop.
        while (!boost::this_thread::interruption_requested()) std::this_thread::yield();
        // Neither interruption_requested nor yield consumes the request, so it is still pending
        // when the join below begins.
        inner.interrupt();
        JoinOrTerminate(&inner);
        // Both parts are needed: an object that is no longer joinable could also have been
        // detached from a thread still running.
        outerCompleted = !inner.joinable() && innerEnded.load();
    });
    outer.interrupt();
    outer.join();
    EXPECT_TRUE(outerCompleted.load());
}

}  // namespace
