// Child processes for the tests that run the fpdscan and fpdsim programs: run one to its
// end with its output captured, or keep one running in the background. Every child has a
// time limit after which it is killed, so no test can leave one sending.
#ifndef FPDSCAN_TESTS_TOOLS_FPDSCAN_CHILD_PROCESS_H
#define FPDSCAN_TESTS_TOOLS_FPDSCAN_CHILD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace testtools {

struct ChildEnvironment {
    std::vector<std::string> set;    // "NAME=value", replacing any inherited value
    std::vector<std::string> unset;  // names removed from the inherited environment
};

struct ChildResult {
    int status = -1;  // exit status; -1 when killed by a signal or at the time limit
    int signal = 0;   // the signal that ended it, if any
    std::string out;
    std::string err;
};

// Runs argv (argv[0] a path) to its end, or kills it after `limitSeconds`.
ChildResult RunChild(const std::vector<std::string>& argv, const ChildEnvironment& env,
                     double limitSeconds);

// A child running in the background with its stdout and stderr going to files.
class BackgroundChild {
public:
    BackgroundChild(const std::vector<std::string>& argv, const ChildEnvironment& env);
    ~BackgroundChild();  // kills it if still running

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Sends `signal` and returns at once.
    void Signal(int signal);
    // Sends `signal` and waits up to `limitSeconds` for the end (then kills it).
    ChildResult Stop(int signal, double limitSeconds);

private:
    pid_t m_pid = -1;
    std::string m_outPath;
    std::string m_errPath;
};

// Waits until `path` exists and is not empty, at most `limitSeconds`.
bool WaitForFile(const std::string& path, double limitSeconds);

}  // namespace testtools

#endif
