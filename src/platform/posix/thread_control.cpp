#if defined(_WIN32)
#error "posix/thread_control.cpp is the POSIX implementation; build win/thread_control.cpp"
#endif

#include "platform/thread_control.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <utility>

namespace libutil {
namespace platform {

namespace {

constexpr int kNiceMin = -20;
constexpr int kNiceMax = 19;

int Clamp(int nice) { return nice < kNiceMin ? kNiceMin : (nice > kNiceMax ? kNiceMax : nice); }

// Boost thread objects whose threads were cancelled and joined here. They are kept, never
// destroyed, because Boost would otherwise detach or wait for a thread that has ended.
class RetiredThreads {
public:
    static RetiredThreads& Instance() {
        // Never destroyed, so a termination during the process's exit finds it intact.
        static RetiredThreads* instance = new RetiredThreads();
        return *instance;
    }

    void Keep(Thread&& thread) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threads.push_back(std::move(thread));
    }

private:
    std::mutex m_mutex;
    std::deque<Thread> m_threads;
};

}  // namespace

bool SetCurrentThreadPriority(int32_t priority) {
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (base == -1 && errno != 0) return false;
    int nice = 0;
    switch (priority) {
    case kThreadPriorityIdle: nice = kNiceMax; break;
    case kThreadPriorityLowest: nice = Clamp(base + 10); break;
    case kThreadPriorityBelowNormal: nice = Clamp(base + 5); break;
    case kThreadPriorityNormal: nice = base; break;
    case kThreadPriorityAboveNormal: nice = Clamp(base - 5); break;
    case kThreadPriorityHighest: nice = Clamp(base - 10); break;
    case kThreadPriorityTimeCritical: nice = kNiceMin; break;
    default: return false;
    }
    // On Linux the nice value belongs to each thread; PRIO_PROCESS with a thread id sets it.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, nice) == 0;
}

bool SetCurrentThreadAffinityMask(uint32_t mask) {
    if (mask == 0) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 32; ++cpu)
        if ((mask & (1u << cpu)) != 0) CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

void TerminateAndWait(Thread& thread) {
    if (!thread.joinable()) return;
    const pthread_t handle = thread.native_handle();
    // A thread that has ended already but is not yet joined accepts the request harmlessly.
    pthread_cancel(handle);
    if (pthread_join(handle, nullptr) != 0) {
        // Not joined here, so the handle is still Boost's to release.
        thread.detach();
        return;
    }
    RetiredThreads::Instance().Keep(std::move(thread));
}

DeferredForcedEnd::DeferredForcedEnd() : m_previous(PTHREAD_CANCEL_ENABLE) {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_previous);
}

DeferredForcedEnd::~DeferredForcedEnd() {
    int ignored = 0;
    pthread_setcancelstate(m_previous, &ignored);
}

}  // namespace platform
}  // namespace libutil
