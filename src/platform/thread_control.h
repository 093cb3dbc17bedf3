// Control of threads beyond what the thread type offers: the calling thread's priority and CPU
// affinity, and the forced termination of a thread that does not end when asked.
#ifndef FPDSCAN_PLATFORM_THREAD_CONTROL_H
#define FPDSCAN_PLATFORM_THREAD_CONTROL_H

#include <cstdint>
#include <vector>

#include "platform/thread.h"

namespace libutil {
namespace platform {

// Thread priorities on the Windows scale, relative to the priority of the process.
constexpr int32_t kThreadPriorityIdle = -15;
constexpr int32_t kThreadPriorityLowest = -2;
constexpr int32_t kThreadPriorityBelowNormal = -1;
constexpr int32_t kThreadPriorityNormal = 0;
constexpr int32_t kThreadPriorityAboveNormal = 1;
constexpr int32_t kThreadPriorityHighest = 2;
constexpr int32_t kThreadPriorityTimeCritical = 15;

// Gives the calling thread one of the priorities above: on Windows with SetThreadPriority,
// on Linux as the thread's nice value: idle is 19 and time-critical -20; the others are the
// process's nice value (that of its main thread) plus 10, 5, 0, -5 and -10 from lowest to
// highest, kept within -20..19. Returns false, changing nothing, for any other value or when the system
// refuses (raising a priority needs the right to lower nice values).
bool SetCurrentThreadPriority(int32_t priority);

// Restricts the calling thread to the CPUs whose bits are set in `mask` (bit n: CPU n), on
// Windows with SetThreadAffinityMask. Returns false, changing nothing, for an empty mask or
// when the system refuses (no CPU of the mask is available to the process).
bool SetCurrentThreadAffinityMask(uint32_t mask);

// Builds an affinity mask with bit (n modulo 32) set for every CPU number n of the list, so
// {0, 33} gives 0x3 and -1 gives bit 31.
inline uint32_t BuildAffinityMask(const std::vector<int32_t>& cpus) {
    uint32_t mask = 0;
    // The unsigned conversion keeps n modulo 2^32, whose low five bits are n modulo 32 for
    // negative numbers as well.
    for (const int32_t cpu : cpus) mask |= 1u << (static_cast<uint32_t>(cpu) & 31u);
    return mask;
}

// Ends the thread held by `thread` by force, waits without time limit until it has ended,
// and leaves `thread` empty. Nothing happens when `thread` holds no thread. Must not be
// called on the thread itself.
//
// On Linux the thread is cancelled (pthread_cancel): it ends at its next cancellation point
// (a blocking read, a wait, a sleep and most other blocking calls), unwinding its stack and
// running destructors on the way. A catch-all handler on that way sees the unwind as an
// exception without exception_ptr and must rethrow it, or the process aborts. A thread that
// never reaches a cancellation point, such as one spinning in plain computation or one that
// disabled cancellation, cannot be ended this way, and the wait then lasts for ever.
//
// On Windows the thread is ended at once by TerminateThread, wherever it is: no destructor
// runs and its stack and the locks it holds are left as they were. The thread type's record
// of it and the bound function it ran are released here.
//
// On Linux the ended thread is joined here. The Boost.Thread object then still believes its thread
// to be running, since a cancelled thread never marks itself done: Boost's join would wait
// for ever and its detach would act on a thread that no longer exists. The object's state
// therefore moves into a process-wide list that is never destroyed, which costs one small
// record of Boost's per forced termination.
void TerminateAndWait(Thread& thread);

// For its lifetime, a forced end of the calling thread waits: on Linux a cancellation that
// arrives meanwhile takes effect at the first cancellation point after the scope, so a
// teardown is never unwound halfway (an unwind that met a destructor would end the process).
// Windows cannot defer TerminateThread; the scope does nothing there.
class DeferredForcedEnd {
public:
    DeferredForcedEnd();
    ~DeferredForcedEnd();
    DeferredForcedEnd(const DeferredForcedEnd&) = delete;
    DeferredForcedEnd& operator=(const DeferredForcedEnd&) = delete;

private:
    int m_previous;
};

}  // namespace platform
}  // namespace libutil

#endif
