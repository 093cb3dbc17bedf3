/*
 * Wraps a Win32 critical section that lives inside the lock object from constructor to destructor.
 * The owning thread may enter again, and must then leave once per successful entry.
 */
#if !defined(_WIN32)
#error "win/spin_count_lock.cpp is the Windows implementation; build posix/spin_count_lock.cpp"
#endif

#include "platform/spin_count_lock.h"

#include <windows.h>

namespace libutil {
namespace platform {

namespace {

// The section is built in place, so a storage type too small for it has to stop the build.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(SpinCountLock::Storage), "room for it");
static_assert(alignof(CRITICAL_SECTION) <= alignof(SpinCountLock::Storage), "aligned for it");

CRITICAL_SECTION* Section(SpinCountLock::Storage& storage) {
    return reinterpret_cast<CRITICAL_SECTION*>(&storage);
}

}  // namespace

SpinCountLock::SpinCountLock(uint32_t spinCount) : m_spinCount(spinCount), m_storage() {
    // Cannot fail since Windows Vista.
    InitializeCriticalSectionAndSpinCount(Section(m_storage), spinCount);
}

// No thread may still hold or wait for the section here.
SpinCountLock::~SpinCountLock() { DeleteCriticalSection(Section(m_storage)); }

void SpinCountLock::Enter() { EnterCriticalSection(Section(m_storage)); }

// Returns at once, with false while another thread owns the section.
bool SpinCountLock::TryEnter() { return TryEnterCriticalSection(Section(m_storage)) != 0; }

void SpinCountLock::Leave() { LeaveCriticalSection(Section(m_storage)); }

}  // namespace platform
}  // namespace libutil
