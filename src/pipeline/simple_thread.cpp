#include "pipeline/simple_thread.h"

#include "platform/thread.h"
#include "platform/thread_control.h"

namespace {

constexpr uint32_t kLockSpinCount = 1024;
constexpr int64_t kJoinGraceMs = 200;

}  // namespace

CSimpleThread::CSimpleThread()
    : m_lock(kLockSpinCount), m_thread(),
      m_priority(libutil::platform::kThreadPriorityNormal), m_cpus() {}

CSimpleThread::~CSimpleThread() { Stop(); }

bool CSimpleThread::Start() {
    libutil::platform::SpinCountLockGuard guard(m_lock);
    if (!m_thread.joinable())
        m_thread = libutil::platform::Thread(&CSimpleThread::ThreadEntry, static_cast<void*>(this));
    return true;
}

void CSimpleThread::Stop() {
    // The lock is held through the join as well: a Start on another thread must neither see
    // m_thread half-joined nor start a second worker beside the one that is ending. Waiting
    // under the lock cannot deadlock, since the worker never takes it.
    libutil::platform::SpinCountLockGuard guard(m_lock);
    m_thread.interrupt();
    JoinOrTerminate(&m_thread);
}

uint32_t CSimpleThread::ThreadEntry(void* self) {
    auto* thread = static_cast<CSimpleThread*>(self);
    // Failures are not reported: the worker then runs with the system's defaults.
    libutil::platform::SetCurrentThreadPriority(thread->m_priority);
    if (!thread->m_cpus.empty())
        libutil::platform::SetCurrentThreadAffinityMask(
            libutil::platform::BuildAffinityMask(thread->m_cpus));
    thread->Run();
    return 0;
}

bool CSimpleThread::SetPriority(int32_t priority) {
    libutil::platform::SpinCountLockGuard guard(m_lock);
    if (m_thread.joinable()) return false;
    m_priority = priority;
    return true;
}

bool CSimpleThread::SetCpus(const std::vector<int32_t>& cpus) {
    libutil::platform::SpinCountLockGuard guard(m_lock);
    if (m_thread.joinable()) return false;
    m_cpus = cpus;
    return true;
}

void JoinOrTerminate(libutil::platform::Thread* thread) {
    if (thread == nullptr || !thread->joinable()) return;
    // The join is an interruption point for the caller; a pending interruption there must not
    // leave the thread behind unjoined.
    libutil::platform::this_thread::disable_interruption noInterruption;
    if (thread->try_join_for(libutil::platform::Milliseconds(kJoinGraceMs))) return;
    libutil::platform::TerminateAndWait(*thread);
}
