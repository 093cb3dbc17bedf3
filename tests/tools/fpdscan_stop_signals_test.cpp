// The stop signals, each case in a child process of its own, since the handlers are
// process-wide and the last case ends its process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "stop_signals.h"

namespace fpdcli {
namespace {

// Forks, installs the handlers, runs `body` and exits 0 if the flag is set (3 if not).
// Returns the wait status.
template <typename Body>
int InChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        InstallStopSignals();
        body();
        _exit(StopRequested().load() ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(StopSignals, FirstSignalAsksToStopAndARepeatWithinTheGraceTimeIsTheSameRequest) {
    struct Case {
        const char* name;
        int first;
        int second;  // 0: none
    };
    // GNU timeout signals the child and then its group: two signals at once.
    const Case cases[] = {{"one SIGINT", SIGINT, 0},
                          {"SIGINT twice", SIGINT, SIGINT},
                          {"SIGTERM twice", SIGTERM, SIGTERM},
                          {"SIGINT then SIGTERM", SIGINT, SIGTERM}};
    for (const Case& c : cases) {
        const int status = InChild([&c] {
            raise(c.first);
            if (c.second != 0) raise(c.second);
        });
        EXPECT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
    }
    // Without a signal the flag stays clear.
    const int status = InChild([] {});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
}

TEST(StopSignals, AThirdSignalOrOneAfterTheGraceTimeEndsTheProcess) {
    int status = InChild([] {
        raise(SIGINT);
        raise(SIGINT);
        raise(SIGINT);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;

    status = InChild([] {
        raise(SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(kStopGraceSeconds + 1));
        raise(SIGTERM);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

}  // namespace
}  // namespace fpdcli
