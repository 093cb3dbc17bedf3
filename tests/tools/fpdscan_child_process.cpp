/*
 * Runs child processes in two ways. RunChild drains stdout and stderr through pipes while the
 * child lives and returns when it is gone; BackgroundChild sends them to temporary files and reads
 * these back in Stop. Both build the environment with MakeEnvironment, give the child an empty
 * stdin and end in Reap, which enforces the time limit and turns the wait status into an exit
 * status or a signal.
 */
#include "fpdscan_child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testtools {

namespace {

using Clock = std::chrono::steady_clock;

// Drops inherited entries named in either list, then appends `set`. With LANG=C in `set`, an
// inherited LANG=de goes and LANG=C is added once. A name in both lists ends up set.
std::vector<std::string> MakeEnvironment(const ChildEnvironment& env) {
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const auto& u : env.unset) drop = drop || u == name;
        for (const auto& s : env.set) drop = drop || s.substr(0, s.find('=')) == name;
        if (!drop) result.push_back(entry);
    }
    result.insert(result.end(), env.set.begin(), env.set.end());
    return result;
}

// The pointers lead into the strings' own buffers, so the strings must stay alive and unchanged
// while the result is used. The closing null ends the list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Polls every 10 ms. Even with a limit of 0 it looks once before killing, so a child that has
// already exited keeps its real status. `signal` is written only when a signal ended the child.
int Reap(pid_t pid, double limitSeconds, int* signal) {
    const auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
    int status = 0;
    while (true) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0) return -1;
        if (Clock::now() >= end) {
            kill(pid, SIGKILL);
            // This wait can block without a limit of its own, since SIGKILL cannot be caught or
            // ignored; it also clears the zombie.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFSIGNALED(status)) *signal = WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv, const ChildEnvironment& env,
                     double limitSeconds) {
    ChildResult result;
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the started program; the dup2 copies on 1 and 2
    // lose the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> args = argv;
    std::vector<std::string> envStrings = MakeEnvironment(env);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, Pointers(args).data(),
                               Pointers(envStrings).data());
    posix_spawn_file_actions_destroy(&actions);
    // As long as the parent holds a write end, reading would never reach end of file.
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    const auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0 && Clock::now() < end) {
        // Both pipes are watched together, so a child that fills one is not stuck while the parent
        // waits on the other. The 50 ms cap lets the loop notice the deadline when the child is
        // silent.
        if (poll(fds, 2, 50) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and closes
            // it.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished pipe drops out of the set.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Reading and reaping share one limit: with 10 seconds, output that closes after 4 leaves 6
    // for the exit.
    const double left = std::chrono::duration<double>(end - Clock::now()).count();
    result.status = Reap(pid, left > 0 ? left : 0, &result.signal);
    // Pipes are still open here if time ran out before end of file.
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    return result;
}

BackgroundChild::BackgroundChild(const std::vector<std::string>& argv,
                                 const ChildEnvironment& env) {
    static int counter = 0;
    // The process id separates parallel test programs, the counter the children within one.
    const std::string base =
        "/tmp/fpdscan-child-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    m_outPath = base + ".out";
    m_errPath = base + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> args = argv;
    std::vector<std::string> envStrings = MakeEnvironment(env);
    if (posix_spawn(&m_pid, args[0].c_str(), &actions, nullptr, Pointers(args).data(),
                    Pointers(envStrings).data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundChild::~BackgroundChild() {
    // The child is stopped before its files are removed.
    if (m_pid > 0) Stop(SIGKILL, 5);
    unlink(m_outPath.c_str());
    unlink(m_errPath.c_str());
}

void BackgroundChild::Signal(int signal) {
    if (m_pid > 0) kill(m_pid, signal);
}

ChildResult BackgroundChild::Stop(int signal, double limitSeconds) {
    ChildResult result;
    if (m_pid <= 0) return result;
    kill(m_pid, signal);
    result.status = Reap(m_pid, limitSeconds, &result.signal);
    // Once reaped, the id may be given to another process, so it must not be signalled again. A
    // second Stop returns a default result.
    m_pid = -1;
    result.out = ReadFile(m_outPath);
    result.err = ReadFile(m_errPath);
    return result;
}

bool WaitForFile(const std::string& path, double limitSeconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
    while (Clock::now() < end) {
        struct stat status {};
        // A file that has been created but not yet written does not count. With a limit of 0 the
        // file is not looked at.
        if (stat(path.c_str(), &status) == 0 && status.st_size > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace testtools
