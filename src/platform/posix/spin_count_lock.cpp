#if defined(_WIN32)
#error "posix/spin_count_lock.cpp is the POSIX implementation; build win/spin_count_lock.cpp"
#endif

#include "platform/spin_count_lock.h"

namespace libutil {
namespace platform {

namespace {

// Tells the processor that this is a spin-wait loop, which saves power and frees the core's
// shared resources for the thread that holds the lock.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
}

}  // namespace

SpinCountLock::SpinCountLock(uint32_t spinCount) : m_spinCount(spinCount) {}

SpinCountLock::~SpinCountLock() = default;

void SpinCountLock::Enter() {
    for (uint32_t i = 0; i < m_spinCount; ++i) {
        if (m_mutex.try_lock()) return;
        SpinPause();
    }
    m_mutex.lock();
}

bool SpinCountLock::TryEnter() { return m_mutex.try_lock(); }

void SpinCountLock::Leave() { m_mutex.unlock(); }

}  // namespace platform
}  // namespace libutil
