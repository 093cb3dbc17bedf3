#if defined(_WIN32)
#error "thread_end_watch_posix.cpp is the Linux form; build tests/windows/thread_end_watch_win.cpp"
#endif

#include "thread_end_watch.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace scannertest {

ThreadEndWatch ThreadEndWatch::OfCallingThread() {
    return ThreadEndWatch(static_cast<intptr_t>(syscall(SYS_gettid)));
}

// A thread's entry under /proc/self/task goes when the thread ends, joined or not.
bool ThreadEndWatch::Ended() const {
    if (m_thread == 0) return false;
    struct stat info;
    return stat(("/proc/self/task/" + std::to_string(m_thread)).c_str(), &info) != 0;
}

void ThreadEndWatch::Release() { m_thread = 0; }

}  // namespace scannertest
