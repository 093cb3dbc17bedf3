// Threads on the Win32 calls, with the operations of Boost.Thread that the library uses.
//
// Each Thread owns one system thread, started with _beginthreadex on a bound function, and a
// shared record with its interruption request: a flag and a manual-reset event. interrupt()
// sets both; an interruption point of the thread clears them and raises ThreadInterrupted,
// and its sleeps and joins wait on the event as well, so they end at once. An interruption
// that escapes the bound function ends the thread quietly; any other exception ends the
// process, as an exception escaping a thread function does in C++.
//
// Threads not started by Thread (the host's, the main thread) can never be interrupted:
// their interruption points do nothing and their sleeps only sleep. A Thread that is
// destroyed or assigned to while it still holds a running thread detaches it.
#ifndef FPDSCAN_PLATFORM_WIN_THREAD_H
#define FPDSCAN_PLATFORM_WIN_THREAD_H

#if !defined(_WIN32)
#error "platform/win/thread.h is the Windows thread type; include platform/thread.h"
#endif

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <system_error>
#include <type_traits>
#include <utility>

namespace libutil {
namespace platform {

// Not derived from std::exception, so that handlers for failures do not take it.
class ThreadInterrupted {};

class ThreadResourceError : public std::system_error {
public:
    ThreadResourceError(int code, const char* what)
        : std::system_error(code, std::generic_category(), what) {}
};

using SteadyClock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;
using Seconds = std::chrono::seconds;

class ThreadId {
public:
    ThreadId() noexcept : m_id(0) {}
    explicit ThreadId(unsigned long id) noexcept : m_id(id) {}

    friend bool operator==(ThreadId a, ThreadId b) noexcept { return a.m_id == b.m_id; }
    friend bool operator!=(ThreadId a, ThreadId b) noexcept { return a.m_id != b.m_id; }
    friend bool operator<(ThreadId a, ThreadId b) noexcept { return a.m_id < b.m_id; }
    friend bool operator>(ThreadId a, ThreadId b) noexcept { return a.m_id > b.m_id; }
    friend bool operator<=(ThreadId a, ThreadId b) noexcept { return a.m_id <= b.m_id; }
    friend bool operator>=(ThreadId a, ThreadId b) noexcept { return a.m_id >= b.m_id; }
    friend std::ostream& operator<<(std::ostream& out, ThreadId id) {
        return id.m_id == 0 ? out << "{no thread}" : out << id.m_id;
    }

private:
    unsigned long m_id;  // the system's thread id; 0 is never one
};

namespace detail {
struct ThreadState;

// Milliseconds of `d`, rounded up so that a wait is never shorter than asked; negative: 0.
template <class Rep, class Period>
int64_t CeilMilliseconds(const std::chrono::duration<Rep, Period>& d) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms < 0 ? 0 : static_cast<int64_t>(ms);
}
}  // namespace detail

class Thread {
public:
    using id = ThreadId;
    using native_handle_type = void*;  // the thread's HANDLE

    Thread() noexcept;
    // Starts a thread that runs f(args...), with a member function pointer taking the object
    // as first argument; throws ThreadResourceError when no thread can be made.
    template <class F, class... Args,
              class = std::enable_if_t<!std::is_same<std::decay_t<F>, Thread>::value>>
    explicit Thread(F&& f, Args&&... args)
        : Thread(std::function<void()>(std::bind(std::forward<F>(f),
                                                 std::forward<Args>(args)...)),
                 StartTag{}) {}
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();

    bool joinable() const noexcept { return m_handle != nullptr; }
    // Waits for the thread to end and releases it. An interruption point of the caller.
    // Throws ThreadResourceError for a thread that is not joinable or is the caller.
    void join();
    // Like join, for at most `timeout`; false (the thread still held) when it has not ended.
    template <class Rep, class Period>
    bool try_join_for(const std::chrono::duration<Rep, Period>& timeout) {
        return TryJoinForMs(detail::CeilMilliseconds(timeout));
    }
    // Lets the thread run on unowned; the Thread holds nothing afterwards.
    void detach() noexcept;
    // Requests the thread's interruption; nothing happens when none is held.
    void interrupt() noexcept;
    bool interruption_requested() const noexcept;
    id get_id() const noexcept { return id(m_id); }
    native_handle_type native_handle() const noexcept { return m_handle; }

private:
    struct StartTag {};
    Thread(std::function<void()> body, StartTag);
    bool TryJoinForMs(int64_t ms);
    // After the thread was ended by force: releases what its running thread would have
    // released at its end (the record and the bound function).
    void ReleaseAfterForcedEnd() noexcept;
    friend void TerminateAndWait(Thread& thread);

    void* m_handle;
    unsigned long m_id;
    std::shared_ptr<detail::ThreadState> m_state;
};

namespace this_thread {

ThreadId get_id() noexcept;
// Raises ThreadInterrupted, clearing the request, when the calling thread's interruption was
// requested and interruption is enabled.
void interruption_point();
bool interruption_requested() noexcept;

// Sleeps for `ms` milliseconds on the steady clock; an interruption point throughout.
void SleepForMs(int64_t ms);

template <class Rep, class Period>
void sleep_for(const std::chrono::duration<Rep, Period>& d) {
    SleepForMs(detail::CeilMilliseconds(d));
}

template <class Duration>
void sleep_until(const std::chrono::time_point<SteadyClock, Duration>& deadline) {
    SleepForMs(detail::CeilMilliseconds(deadline - SteadyClock::now()));
}

// While one exists on a thread, that thread's interruption points do nothing; a request
// made meanwhile stays pending. Scopes nest.
class disable_interruption {
public:
    disable_interruption() noexcept;
    ~disable_interruption();
    disable_interruption(const disable_interruption&) = delete;
    disable_interruption& operator=(const disable_interruption&) = delete;
};

}  // namespace this_thread

}  // namespace platform
}  // namespace libutil

#endif
