// CSimpleJobT calls one bound operation of its owner over and over on its worker thread,
// pausing for m_period milliseconds after each call, until the worker is interrupted. The
// pause is an interruptible wait on the steady clock, so a Stop during a pause ends the
// worker at once; an interruption requested during a call takes effect at the pause after
// it. The first call comes as soon as the worker starts.
//
// An exception other than the interruption that escapes a call is dropped and the loop goes
// on with the pause and the next call: letting it leave the worker would end the process,
// and ending the loop would stop the job for good without anyone noticing.
//
// A job's worker may be ended without being waited for (Retire), from the worker itself,
// which cannot join itself, or from any other thread that must not wait for it: the thread
// object is let go, and a last step runs once both the worker has left its loop and the
// retiring thread has said it is done (EndRetirement), on whichever of the two comes last.
// That step may destroy the job's owner, and with it the job.
#ifndef FPDSCAN_PIPELINE_SIMPLE_JOB_H
#define FPDSCAN_PIPELINE_SIMPLE_JOB_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <utility>

#include <boost/bind/bind.hpp>
#include <boost/function.hpp>

#include "pipeline/simple_thread.h"
#include "platform/thread.h"

template <class Owner>
class CSimpleJobT : public CSimpleThread {
public:
    CSimpleJobT() : m_job(), m_period(kDefaultPeriodMs) {}

    // Stops the worker before the job is released, so the worker never calls a job that is
    // being destroyed.
    ~CSimpleJobT() override {
        Stop();
        m_job.clear();
    }

    // Binds `job` on `owner` as the operation to call and sets the period to 100 ms. Call
    // while no worker is held.
    void SetJob(Owner* owner, void (Owner::*job)()) {
        m_job = boost::bind(job, owner);
        m_period.store(kBoundPeriodMs, std::memory_order_relaxed);
    }

    // Pause after each call, in milliseconds; 0 makes the calls follow each other with only
    // an interruption point between them. A change applies from the next pause.
    void SetPeriod(uint32_t periodMs) { m_period.store(periodMs, std::memory_order_relaxed); }
    uint32_t Period() const { return m_period.load(std::memory_order_relaxed); }

    // Ends the worker without waiting for it, from any thread, the worker itself included.
    // The loop ends when the call under way returns, or at once from a pause; the thread
    // object is detached, so a Stop or Start elsewhere no longer waits for this worker, and a
    // worker started later ends at once without calling the job. `lastStep` then runs exactly
    // once, after the worker has left its loop and the retiring thread has called
    // EndRetirement, on whichever thread comes last; neither touches this object after it,
    // so `lastStep` may destroy it. Returns false, keeping nothing, when no worker is held:
    // the caller does the last step itself then, and calls no EndRetirement.
    bool Retire(boost::function<void()> lastStep) {
        libutil::platform::SpinCountLockGuard guard(m_lock);
        if (!m_thread.joinable()) return false;
        m_lastStep = std::move(lastStep);
        m_retiredWorker = m_thread.get_id();
        m_retired.store(true, std::memory_order_release);
        // Another thread wakes the worker from its pause; the worker itself needs no wake-up.
        if (m_retiredWorker != libutil::platform::this_thread::get_id()) m_thread.interrupt();
        m_thread.detach();
        return true;
    }

    // The retiring thread's half of a Retire that returned true: call once, when the thread
    // touches the owner no more. May run the last step.
    void EndRetirement() { ArriveAtLastStep(); }

    // The job loop. Returns at once when no job is bound or the job has retired, and otherwise
    // when the worker is interrupted or retired.
    void Run() override {
        if (!m_job) return;
        if (!m_retired.load(std::memory_order_acquire)) {
            try {
                for (;;) {
                    CallJob();
                    if (m_retired.load(std::memory_order_acquire)) break;
                    const uint32_t period = m_period.load(std::memory_order_relaxed);
                    namespace platform = libutil::platform;
                    if (period == 0) {
                        platform::this_thread::interruption_point();
                    } else {
                        platform::this_thread::sleep_until(platform::SteadyClock::now() +
                                                           platform::Milliseconds(period));
                    }
                }
            } catch (const libutil::platform::ThreadInterrupted&) {
            }
        }
        // Only the worker that was held at the Retire takes part in the handover; a worker
        // started later just ends.
        if (m_retired.load(std::memory_order_acquire) &&
            m_retiredWorker == libutil::platform::this_thread::get_id())
            ArriveAtLastStep();
    }

private:
    static constexpr uint32_t kDefaultPeriodMs = 50;
    static constexpr uint32_t kBoundPeriodMs = 100;

    void CallJob() {
        try {
            m_job();
        } catch (const libutil::platform::ThreadInterrupted&) {
            throw;  // an interruption raised inside the job ends the loop as well
        } catch (...) {
            // What is not a C++ exception has no exception_ptr and goes on unwinding: among
            // such is the unwind of a thread terminated by force, which must reach the end
            // of the thread (swallowing it aborts the process).
            if (!std::current_exception()) throw;
        }
    }

    // The second of the worker and the retiring thread to arrive runs the last step.
    void ArriveAtLastStep() {
        if (m_arrivals.fetch_add(1, std::memory_order_acq_rel) != 1) return;
        boost::function<void()> lastStep;
        lastStep.swap(m_lastStep);
        if (lastStep) lastStep();
    }

    boost::function<void()> m_job;
    std::atomic<uint32_t> m_period;
    std::atomic<bool> m_retired{false};
    // Written under m_lock before m_retired is set, read only after m_retired was seen set.
    libutil::platform::ThreadId m_retiredWorker;
    std::atomic<int> m_arrivals{0};
    boost::function<void()> m_lastStep;
};

#endif
