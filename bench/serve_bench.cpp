// `fpdscan serve` under load: 100 simulated detectors and a hostile flood of about 100 000
// replies a second with invented serials at the scanner's port, while a client asks for the
// page, /metrics and /api/devices every 50 ms. Prints the request latencies (median, 99th
// percentile, maximum) per path, the flood rate reached, and how many of the 100 detectors
// /metrics shows up at the end.
//
//   serve_bench FPDSCAN FPDSIM [SECONDS]     (default 20 s of flood)
//
// Runs only inside a fresh network namespace (scripts/in-netns.sh); everything goes over lo
// there: detectors on 127.0.1.1 to 127.0.1.100, the flood from 127.0.2.1, HTTP on 127.0.0.1.
// The flood is bounded by its duration.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/reply_frames.h"

// Runs a server and a detector simulator as child processes and measures HTTP latency while a
// second thread sends UDP datagrams at a fixed pace. The main thread waits until the server
// answers, starts the flood, then requests three paths in turn until the time is up. The two
// threads share just an atomic stop flag and an atomic datagram count. The flood thread is joined
// before the count is read and the final metrics are fetched, and both children are stopped last.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned short kHttpPort = 9277;

// The argument pointers borrow from args, which must stay alive and hold at least the program.
// posix_spawn does not search PATH, so the program has to be given as a path. A failure gives -1,
// which Stop ignores.
pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// The guard matters because kill with -1 would signal every process it may reach. The waitpid
// blocks until the child has exited and reaps it.
void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// One GET with Connection: close; the time to the end of the answer, or a negative value.
double TimedGet(const std::string& target, std::string* body) {
    const auto start = Clock::now();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kHttpPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the server into an error instead of a SIGPIPE that
    // would end the benchmark.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[65536];
    timeval limit{5, 0};
    // The five seconds apply to each recv, not to the whole answer; a timeout ends the read loop
    // just as the end of the stream does.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    if (reply.rfind("HTTP/1.1 200", 0) != 0) return -1;
    // The headers are kept, so a size taken from body counts them too.
    if (body != nullptr) *body = reply;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone, and picks the nearest rank: with 10
// samples, 0.99 gives 0.99 * 9 + 0.5 = 9.41, so index 9, the largest.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: serve_bench FPDSCAN FPDSIM [SECONDS]\n");
        return 2;
    }
    // readlink adds no terminator; the zeroed array and the spared last byte supply it.
    char here[128] = {};
    if (readlink("/proc/self/ns/net", here, sizeof here - 1) <= 0 ||
        std::getenv("FPDSCAN_OUTER_NETNS") == nullptr ||
        std::string(here) == std::getenv("FPDSCAN_OUTER_NETNS")) {
        std::fprintf(stderr, "serve_bench: not inside a fresh network namespace; refusing\n");
        return 1;
    }
    const double seconds = argc > 3 ? std::atof(argv[3]) : 20.0;

    // The extra 30 s let the simulator outlast the flood, since the waits before it can take about
    // 13 s.
    std::vector<std::string> sim{argv[2], "--quiet", "--duration", std::to_string(seconds + 30)};
    for (int i = 1; i <= 100; ++i) {
        char spec[96];
        std::snprintf(spec, sizeof spec, "addr=127.0.1.%d,gen=4,serial=BENCH%08d", i, i);
        sim.push_back("--detector");
        sim.push_back(spec);
    }
    const pid_t simulator = Spawn(sim);
    const pid_t serve = Spawn({argv[1], "serve", "--from", "127.0.0.1", "--listen",
                               "127.0.0.1:" + std::to_string(kHttpPort)});
    // Polls at most 100 times and then goes on even if no request succeeded.
    for (int i = 0; i < 100 && TimedGet("/metrics", nullptr) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the first rounds

    std::atomic<bool> flooding{true};
    std::atomic<unsigned long long> sent{0};
    std::thread flood([&] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.2.1", &from.sin_addr);
        // Port 0 lets the kernel choose the source port; the bind is there to fix the source
        // address.
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(27999);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        const auto start = Clock::now();
        unsigned long long n = 0;
        // 100 datagrams a millisecond, each with a serial of its own.
        for (long ms = 0; flooding && ms < static_cast<long>(seconds * 1000); ++ms) {
            for (int k = 0; k < 100; ++k, ++n) {
                char serial[16];
                // A quote, a backslash and 11 digits, so 42 becomes "\00000000042: 13 characters
                // and the terminator fit in 16. JSON strings and Prometheus label values both need
                // those first two characters escaped.
                std::snprintf(serial, sizeof serial, "\"\\%011llu", n);
                const auto frame = testsupport::SerialReply(229, serial);
                sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof to);
            }
            // Waiting for a point counted from start, not for a fixed pause, lets a late round be
            // caught up: after round 9 the target is start + 10 ms, and if that has passed the
            // next round follows at once.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
        }
        sent = n;
        close(fd);
    });

    std::map<std::string, std::vector<double>> latency;
    std::map<std::string, int> failures;
    const auto start = Clock::now();
    // Checked just between rounds of three requests, so slow answers can carry the loop past the
    // set time.
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        for (const char* path : {"/", "/metrics", "/api/devices"}) {
            const double ms = TimedGet(path, nullptr);
            if (ms < 0)
                ++failures[path];
            else
                latency[path].push_back(ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    flooding = false;
    flood.join();
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::string metrics;
    TimedGet("/metrics", &metrics);
    int up = 0;
    for (int i = 1; i <= 100; ++i) {
        char series[96];
        std::snprintf(series, sizeof series, "serial=\"BENCH%08d\",address=\"127.0.1.%d\"", i, i);
        const auto at = metrics.find(series);
        // Looks at the first series with this label pair and counts it if its value is exactly 1;
        // the newline rules out values such as 10.
        if (at != std::string::npos && metrics.compare(metrics.find('}', at), 4, "} 1\n") == 0) ++up;
    }
    std::printf("flood: %llu datagrams in %.1f s (%.0f/s) from invented serials\n",
                static_cast<unsigned long long>(sent), floodSeconds, sent / floodSeconds);
    std::printf("| path | requests | failed | median ms | p99 ms | max ms |\n|---|---|---|---|---|---|\n");
    // A path gets its entry with its first successful request, so v is never empty here and
    // max_element can be dereferenced.
    for (const auto& [path, v] : latency)
        std::printf("| %s | %zu | %d | %.2f | %.2f | %.2f |\n", path.c_str(), v.size(),
                    failures[path], Percentile(v, 0.5), Percentile(v, 0.99),
                    *std::max_element(v.begin(), v.end()));
    std::printf("detectors up on /metrics at the end: %d of 100; /metrics is %zu bytes\n", up,
                metrics.size());
    Stop(serve);
    Stop(simulator);
    return 0;
}
