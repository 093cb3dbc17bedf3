// A pipe that nobody writes to: a read from it blocks in the system, at a cancellation point,
// until the pipe is closed, which stands in for a thread stuck in a blocking call. On Windows
// it is an event that is never set: a thread ended by force inside the C runtime's read would
// leave the descriptor's lock held, and closing the pipe would then wait for ever.
#ifndef FPDSCAN_TESTS_PIPELINE_BLOCKING_PIPE_H
#define FPDSCAN_TESTS_PIPELINE_BLOCKING_PIPE_H

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <stdexcept>

namespace pipelinetest {

class BlockingPipe {
public:
#if defined(_WIN32)
    BlockingPipe() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (m_event == nullptr) throw std::runtime_error("event");
    }
    ~BlockingPipe() { CloseHandle(m_event); }
#else
    BlockingPipe() {
        if (pipe(m_fds) != 0) throw std::runtime_error("pipe");
    }
    ~BlockingPipe() {
        close(m_fds[0]);
        close(m_fds[1]);
    }
#endif
    BlockingPipe(const BlockingPipe&) = delete;
    BlockingPipe& operator=(const BlockingPipe&) = delete;

    // Blocks until a byte arrives, which never happens while the pipe lives.
    void Read() const {
#if defined(_WIN32)
        WaitForSingleObject(m_event, INFINITE);
#else
        char byte = 0;
        [[maybe_unused]] const ssize_t n = read(m_fds[0], &byte, 1);
#endif
    }

private:
#if defined(_WIN32)
    HANDLE m_event;
#else
    int m_fds[2] = {-1, -1};
#endif
};

}  // namespace pipelinetest

#endif
