#if !defined(_WIN32)
#error "thread_end_watch_win.cpp is the Windows form; build tests/scanner/thread_end_watch_posix.cpp"
#endif

#include "thread_end_watch.h"

#include <windows.h>

namespace scannertest {

// A handle of its own keeps the thread object, and so its ended state, after the thread's
// owner has closed its handle.
ThreadEndWatch ThreadEndWatch::OfCallingThread() {
    HANDLE handle = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle,
                         SYNCHRONIZE, FALSE, 0))
        return ThreadEndWatch();
    return ThreadEndWatch(reinterpret_cast<intptr_t>(handle));
}

bool ThreadEndWatch::Ended() const {
    return m_thread != 0 &&
           WaitForSingleObject(reinterpret_cast<HANDLE>(m_thread), 0) == WAIT_OBJECT_0;
}

void ThreadEndWatch::Release() {
    if (m_thread != 0) CloseHandle(reinterpret_cast<HANDLE>(m_thread));
    m_thread = 0;
}

}  // namespace scannertest
