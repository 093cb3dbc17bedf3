#if !defined(_WIN32)
#error "win/thread_control.cpp is the Windows implementation; build posix/thread_control.cpp"
#endif

#include "platform/thread_control.h"

#include <windows.h>

namespace libutil {
namespace platform {

bool SetCurrentThreadPriority(int32_t priority) {
    // The scale above is the system's own.
    switch (priority) {
    case kThreadPriorityIdle:
    case kThreadPriorityLowest:
    case kThreadPriorityBelowNormal:
    case kThreadPriorityNormal:
    case kThreadPriorityAboveNormal:
    case kThreadPriorityHighest:
    case kThreadPriorityTimeCritical:
        return SetThreadPriority(GetCurrentThread(), priority) != 0;
    default:
        return false;
    }
}

bool SetCurrentThreadAffinityMask(uint32_t mask) {
    if (mask == 0) return false;
    return SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(mask)) != 0;
}

void TerminateAndWait(Thread& thread) {
    if (!thread.joinable()) return;
    const HANDLE handle = static_cast<HANDLE>(thread.native_handle());
    // A thread that has ended already is left as it is; the wait then returns at once.
    TerminateThread(handle, 0);
    WaitForSingleObject(handle, INFINITE);
    thread.ReleaseAfterForcedEnd();
    thread.detach();
}

DeferredForcedEnd::DeferredForcedEnd() : m_previous(0) {}

DeferredForcedEnd::~DeferredForcedEnd() = default;

}  // namespace platform
}  // namespace libutil
