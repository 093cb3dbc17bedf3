// A mutual-exclusion lock that first spins, trying to take the lock up to its spin count,
// before it blocks in the system. It is re-entrant for the thread that holds it, so a holder
// may enter it again and leaves it as often as it entered. On Windows it is a critical
// section made with that spin count; elsewhere a recursive mutex tried that often.
#ifndef FPDSCAN_PLATFORM_SPIN_COUNT_LOCK_H
#define FPDSCAN_PLATFORM_SPIN_COUNT_LOCK_H

#include <cstdint>
#include <mutex>

namespace libutil {
namespace platform {

class SpinCountLock {
public:
    // Makes an unlocked lock that spins up to `spinCount` attempts before it blocks.
    explicit SpinCountLock(uint32_t spinCount);
    ~SpinCountLock();
    SpinCountLock(const SpinCountLock&) = delete;
    SpinCountLock& operator=(const SpinCountLock&) = delete;

    // Takes the lock, waiting as long as another thread holds it.
    void Enter();
    // Takes the lock if that is possible without waiting; true when taken.
    bool TryEnter();
    // Releases one Enter (or successful TryEnter) of the calling thread.
    void Leave();
    uint32_t SpinCount() const { return m_spinCount; }

#if defined(_WIN32)
    // Room for the CRITICAL_SECTION, which win/spin_count_lock.cpp checks, so that this
    // header needs no system header.
    struct alignas(8) Storage {
        unsigned char bytes[40];
    };
#endif

private:
    uint32_t m_spinCount;
#if defined(_WIN32)
    Storage m_storage;
#else
    std::recursive_mutex m_mutex;
#endif
};

// Holds a SpinCountLock for the lifetime of the guard.
class SpinCountLockGuard {
public:
    explicit SpinCountLockGuard(SpinCountLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~SpinCountLockGuard() { m_lock.Leave(); }
    SpinCountLockGuard(const SpinCountLockGuard&) = delete;
    SpinCountLockGuard& operator=(const SpinCountLockGuard&) = delete;

private:
    SpinCountLock& m_lock;
};

}  // namespace platform
}  // namespace libutil

#endif
