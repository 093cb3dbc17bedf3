// Tells whether one particular thread has ended, without joining it: the tests watch the
// scanner's own threads, which the scanner joins or lets go of itself. Counting the process's
// threads does not serve under Wine, whose own threads come and go.
#ifndef FPDSCAN_TESTS_SCANNER_THREAD_END_WATCH_H
#define FPDSCAN_TESTS_SCANNER_THREAD_END_WATCH_H

#include <cstdint>

namespace scannertest {

class ThreadEndWatch {
public:
    // Watches the calling thread.
    static ThreadEndWatch OfCallingThread();

    ThreadEndWatch() = default;
    ThreadEndWatch(ThreadEndWatch&& other) noexcept : m_thread(other.m_thread) {
        other.m_thread = 0;
    }
    ThreadEndWatch& operator=(ThreadEndWatch&& other) noexcept;
    ThreadEndWatch(const ThreadEndWatch&) = delete;
    ThreadEndWatch& operator=(const ThreadEndWatch&) = delete;
    ~ThreadEndWatch();

    bool Watching() const { return m_thread != 0; }
    // True once the watched thread has ended; false while it runs or when none is watched.
    bool Ended() const;

private:
    explicit ThreadEndWatch(intptr_t thread) : m_thread(thread) {}
    void Release();

    intptr_t m_thread = 0;  // the thread's id, or on Windows a handle on it
};

inline ThreadEndWatch& ThreadEndWatch::operator=(ThreadEndWatch&& other) noexcept {
    if (this != &other) {
        Release();
        m_thread = other.m_thread;
        other.m_thread = 0;
    }
    return *this;
}

inline ThreadEndWatch::~ThreadEndWatch() { Release(); }

}  // namespace scannertest

#endif
