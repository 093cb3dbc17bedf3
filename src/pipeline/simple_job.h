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
// A job may end its own worker from inside a call (RetireFromWorker): the worker cannot join
// itself, so it lets go of its thread object and runs a last step once the call has
// returned. That step may destroy the job's owner, and with it the job.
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

    // Called on the worker, inside a call of the job: the loop ends when that call returns,
    // and the worker then runs `lastStep` as its very last action, touching nothing of this
    // object afterwards, so `lastStep` may destroy it. The thread object is detached at once,
    // so a Stop or Start on another thread no longer waits for this worker, and a worker
    // started after it ends at once without calling the job.
    void RetireFromWorker(boost::function<void()> lastStep) {
        m_lastStep = std::move(lastStep);
        m_retired.store(true, std::memory_order_release);
        libutil::platform::SpinCountLockGuard guard(m_lock);
        m_thread.detach();
    }

    // The job loop. Returns at once when no job is bound or the job has retired, and otherwise
    // when the worker is interrupted during a pause.
    void Run() override {
        if (!m_job || m_retired.load(std::memory_order_acquire)) return;
        try {
            for (;;) {
                CallJob();
                // Only the worker that retired sees its own store here: a later worker has
                // returned above without calling the job.
                if (m_retired.load(std::memory_order_relaxed)) {
                    boost::function<void()> lastStep;
                    lastStep.swap(m_lastStep);
                    if (lastStep) lastStep();
                    return;
                }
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

    boost::function<void()> m_job;
    std::atomic<uint32_t> m_period;
    std::atomic<bool> m_retired{false};
    boost::function<void()> m_lastStep;
};

#endif
