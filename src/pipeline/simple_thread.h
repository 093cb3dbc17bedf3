// CSimpleThread owns at most one worker thread, which runs the derived class's Run. It
// starts the worker with a stored priority and CPU affinity, and it stops the worker by an
// interruption request and, when the worker has not ended 200 ms later, by force. Start and
// Stop are serialised by m_lock and may be called from any thread but the worker itself;
// the worker never takes m_lock. A worker may be started again after Stop; every start
// creates a new thread.
//
// A derived class stops its worker in its own destructor: the base destructor also stops
// it, but by then the derived part that Run uses has ended.
#ifndef FPDSCAN_PIPELINE_SIMPLE_THREAD_H
#define FPDSCAN_PIPELINE_SIMPLE_THREAD_H

#include <cstdint>
#include <vector>

#include "platform/spin_count_lock.h"
#include "platform/thread.h"

class CSimpleThread {
public:
    CSimpleThread(const CSimpleThread&) = delete;
    CSimpleThread& operator=(const CSimpleThread&) = delete;

    // Stops the worker (Stop).
    virtual ~CSimpleThread();

    // The body of the worker thread; runs on the worker.
    virtual void Run() = 0;

    // Starts the worker unless one is held already, including one whose Run has returned
    // but which has not been stopped. Returns true; a failure to create the thread is raised
    // as libutil::platform::ThreadResourceError, and no worker is held then.
    bool Start();

    // Requests the worker's interruption and waits up to 200 ms for it to end; a worker that
    // is still running then is terminated by force (libutil::platform::TerminateAndWait, with
    // its limits) and waited for. Afterwards no worker is held. Returns at once when none is.
    void Stop();

    // The function that the worker thread runs, with the object's address: sets the
    // worker's priority and, when the CPU list is not empty, its affinity (failures leave
    // the system's defaults), then calls Run. Returns 0.
    static uint32_t ThreadEntry(void* self);

    // Priority (libutil::platform's Windows scale, 0 normal) and CPU list that the next
    // worker gives itself when it starts. Return false, changing nothing, while a worker is
    // held, since the worker reads them without the lock.
    bool SetPriority(int32_t priority);
    bool SetCpus(const std::vector<int32_t>& cpus);

protected:
    CSimpleThread();

    libutil::platform::SpinCountLock m_lock;
    libutil::platform::Thread m_thread;
    int32_t m_priority;
    std::vector<int32_t> m_cpus;
};

// Joins `thread` within 200 ms; a thread still running then is terminated by force and
// waited for without time limit. Afterwards `thread` holds no thread. Does nothing for a
// null pointer or an empty thread object. The calling thread is not interruptible meanwhile.
// Raises libutil::platform::ThreadResourceError when called on the thread itself.
void JoinOrTerminate(libutil::platform::Thread* thread);

#endif
