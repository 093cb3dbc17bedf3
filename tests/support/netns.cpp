/*
 * Guards tests against sending outside their own network namespace and runs commands without a
 * shell. The guard compares this process's namespace link with the one named in the environment
 * and ends the process if they match or either is unavailable.
 */
#include "support/netns.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace testsupport {

void RequireOwnNetworkNamespace() {
    const char* outer = std::getenv("FPDSCAN_OUTER_NETNS");
    char own[128] = {};
    // readlink adds no terminator; the zeroed array and the byte held back provide it.
    const ssize_t n = readlink("/proc/self/ns/net", own, sizeof own - 1);
    if (outer == nullptr || *outer == '\0' || n <= 0 || std::string(own, n) == outer) {
        std::fprintf(stderr,
                     "\n*** REFUSING TO SEND: this test is not inside a network namespace of "
                     "its own (FPDSCAN_OUTER_NETNS=%s, own=%s). Run it through "
                     "scripts/in-netns.sh. ***\n",
                     outer ? outer : "(unset)", n > 0 ? own : "(unreadable)");
        std::fflush(stderr);
        // _Exit skips destructors and stream flushing, hence the explicit fflush before it.
        std::_Exit(3);
    }
}

std::string HostFilePath(const std::string& unixPath) { return unixPath; }

int RunCommand(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal has no exit status and is reported as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
