#if !defined(_WIN32)
#error "win/thread.cpp is the Windows implementation; POSIX builds use Boost.Thread"
#endif

#include "platform/win/thread.h"

#include <windows.h>

#include <process.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>

namespace libutil {
namespace platform {

namespace detail {

// Shared by the Thread object and its running thread, so that either may end first.
struct ThreadState {
    std::function<void()> body;
    // The request flag and the event change together under `lock`: a waiter that sees the
    // event set always finds the flag set, and clearing both cannot lose a later request.
    std::mutex lock;
    bool requested = false;
    HANDLE event = nullptr;   // manual reset, set while a request is pending
    int disableDepth = 0;     // used by the thread itself only
    // The running thread's own reference, released by whichever comes first: the thread at
    // its end, or TerminateAndWait once the thread was ended by force and never will.
    std::atomic<std::shared_ptr<ThreadState>*> runningReference{nullptr};

    ThreadState() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~ThreadState() {
        if (event != nullptr) CloseHandle(event);
    }
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;
};

}  // namespace detail

namespace {

using detail::ThreadState;

// The record of the calling thread when Thread started it; null on any other thread.
thread_local ThreadState* t_current = nullptr;

bool InterruptionEnabled(const ThreadState* state) {
    return state != nullptr && state->disableDepth == 0;
}

// Clears a pending request of `state` and raises ThreadInterrupted.
void TakeRequest(ThreadState* state) {
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (!state->requested) return;
        state->requested = false;
        ResetEvent(state->event);
    }
    throw ThreadInterrupted();
}

unsigned __stdcall ThreadMain(void* parameter) {
    auto* holder = static_cast<std::shared_ptr<ThreadState>*>(parameter);
    ThreadState* const state = holder->get();
    t_current = state;
    try {
        (*holder)->body();
    } catch (const ThreadInterrupted&) {
        // The thread's normal way to end when asked.
    } catch (...) {
        // Unwinding may not leave through the C runtime's frame.
        std::terminate();
    }
    state->body = nullptr;  // the bound arguments end on their own thread
    t_current = nullptr;
    if (state->runningReference.exchange(nullptr) != nullptr) delete holder;
    return 0;
}

// Waits for `handle` for `ms` (negative: no limit); for a caller whose interruption is
// enabled the wait also ends, raising ThreadInterrupted, when it is interrupted. True when
// `handle` was signalled.
bool WaitInterruptibly(HANDLE handle, int64_t ms) {
    ThreadState* self = t_current;
    const bool interruptible = InterruptionEnabled(self);
    const auto deadline = SteadyClock::now() + Milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        if (interruptible) this_thread::interruption_point();
        DWORD step = INFINITE;
        if (ms >= 0) {
            const int64_t left =
                detail::CeilMilliseconds(deadline - SteadyClock::now());
            // A wait may end a little before its time-out; the deadline decides.
            step = static_cast<DWORD>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left);
        }
        DWORD result;
        if (handle != nullptr && interruptible) {
            HANDLE handles[2] = {handle, self->event};
            result = WaitForMultipleObjects(2, handles, FALSE, step);
        } else if (handle != nullptr) {
            result = WaitForSingleObject(handle, step);
        } else if (interruptible) {
            result = WaitForSingleObject(self->event, step);
            if (result == WAIT_OBJECT_0) result = WAIT_OBJECT_0 + 1;
        } else {
            Sleep(step);
            result = WAIT_TIMEOUT;
        }
        if (result == WAIT_OBJECT_0) return true;
        if (result == WAIT_OBJECT_0 + 1) continue;  // the interruption point above raises
        if (result != WAIT_TIMEOUT) return false;
        if (ms >= 0 && SteadyClock::now() >= deadline) return false;
    }
}

}  // namespace

Thread::Thread() noexcept : m_handle(nullptr), m_id(0), m_state() {}

Thread::Thread(std::function<void()> body, StartTag) : Thread() {
    auto state = std::make_shared<ThreadState>();
    if (state->event == nullptr) throw ThreadResourceError(EAGAIN, "no interruption event");
    state->body = std::move(body);
    auto* holder = new std::shared_ptr<ThreadState>(state);
    state->runningReference.store(holder);
    unsigned id = 0;
    const uintptr_t handle = _beginthreadex(nullptr, 0, &ThreadMain, holder, 0, &id);
    if (handle == 0) {
        const int error = errno;
        delete holder;
        throw ThreadResourceError(error != 0 ? error : EAGAIN, "thread not created");
    }
    m_handle = reinterpret_cast<void*>(handle);
    m_id = id;
    m_state = std::move(state);
}

Thread::Thread(Thread&& other) noexcept
    : m_handle(other.m_handle), m_id(other.m_id), m_state(std::move(other.m_state)) {
    other.m_handle = nullptr;
    other.m_id = 0;
}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        detach();
        m_handle = other.m_handle;
        m_id = other.m_id;
        m_state = std::move(other.m_state);
        other.m_handle = nullptr;
        other.m_id = 0;
    }
    return *this;
}

Thread::~Thread() { detach(); }

void Thread::join() {
    if (!TryJoinForMs(-1)) throw ThreadResourceError(EINVAL, "thread not joined");
}

bool Thread::TryJoinForMs(int64_t ms) {
    if (!joinable()) throw ThreadResourceError(EINVAL, "no thread to join");
    if (m_id == GetCurrentThreadId())
        throw ThreadResourceError(EDEADLK, "a thread cannot join itself");
    if (!WaitInterruptibly(static_cast<HANDLE>(m_handle), ms)) return false;
    CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
    m_id = 0;
    m_state.reset();
    return true;
}

void Thread::detach() noexcept {
    if (m_handle != nullptr) CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
    m_id = 0;
    m_state.reset();
}

void Thread::ReleaseAfterForcedEnd() noexcept {
    if (!m_state) return;
    // Null when the thread reached its end before it could be ended.
    delete m_state->runningReference.exchange(nullptr);
}

void Thread::interrupt() noexcept {
    if (!m_state) return;
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->requested = true;
    SetEvent(m_state->event);
}

bool Thread::interruption_requested() const noexcept {
    if (!m_state) return false;
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->requested;
}

namespace this_thread {

ThreadId get_id() noexcept { return ThreadId(GetCurrentThreadId()); }

void interruption_point() {
    ThreadState* self = t_current;
    if (InterruptionEnabled(self)) TakeRequest(self);
}

bool interruption_requested() noexcept {
    ThreadState* self = t_current;
    if (self == nullptr) return false;
    std::lock_guard<std::mutex> guard(self->lock);
    return self->requested;
}

void SleepForMs(int64_t ms) { WaitInterruptibly(nullptr, ms < 0 ? 0 : ms); }

disable_interruption::disable_interruption() noexcept {
    if (t_current != nullptr) ++t_current->disableDepth;
}

disable_interruption::~disable_interruption() {
    if (t_current != nullptr) --t_current->disableDepth;
}

}  // namespace this_thread

}  // namespace platform
}  // namespace libutil
