// A pipe that nobody writes to: a read from it blocks in the system, at a cancellation point,
// until the pipe is closed, which stands in for a thread stuck in a blocking call.
#ifndef FPDSCAN_TESTS_PIPELINE_BLOCKING_PIPE_H
#define FPDSCAN_TESTS_PIPELINE_BLOCKING_PIPE_H

#include <unistd.h>

#include <stdexcept>

namespace pipelinetest {

class BlockingPipe {
public:
    BlockingPipe() {
        if (pipe(m_fds) != 0) throw std::runtime_error("pipe");
    }
    ~BlockingPipe() {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    BlockingPipe(const BlockingPipe&) = delete;
    BlockingPipe& operator=(const BlockingPipe&) = delete;

    // Blocks until a byte arrives, which never happens while the pipe lives.
    void Read() const {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = read(m_fds[0], &byte, 1);
    }

private:
    int m_fds[2] = {-1, -1};
};

}  // namespace pipelinetest

#endif
