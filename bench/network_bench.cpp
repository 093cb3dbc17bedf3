// Receive-side figures of the scanner on a real wire, side by side with two plain readers.
//
//   network_bench burst N [SCANS]   N detectors answer one request in a burst; found count and
//                                   time to the last record (library) or datagram (readers)
//   network_bench ingest COUNT      a flood of COUNT replies at rising rates; received share,
//                                   receiving-thread CPU and system calls per datagram
//   network_bench memory            resident memory of a scanner after 64000 datagrams, until
//                                   1.5 s after the traffic stopped
//
// The program makes a namespace pair: it runs in a fresh network namespace of its own (made
// by scripts/in-netns.sh; it refuses to run anywhere else), forks a simulator into a second
// fresh namespace and joins the two by a veth pair with 10.77.0.0/16 addresses. Every
// detector of the simulator has its own address (10.77.128.0/17 is local there), and every
// send loop is bounded. The plain readers bind 10.77.0.1:27999 with the default receive
// buffer, like the scanner's send socket, on which unicast replies arrive, and each takes
// everything queued (recvfrom until the queue is empty, or recvmmsg 64 at a time) before it
// waits in poll again. Each prints
// Markdown table rows: figure | library | recvfrom reader | recvmmsg reader | ratio.
//
// System calls of the receiving thread are counted by the kernel's system-call entry
// tracepoint, through a counting perf event on that thread alone: exact, and without the
// slow-down of tracing each call. The tracepoint's id is read from tracefs, which the program
// mounts in a mount namespace of its own when the system has not mounted it.
#include <fpdscan/fpdscan.h>

#include <arpa/inet.h>
#include <linux/perf_event.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "resident_memory.h"
#include "scanner/scanner_impl.h"

// The scanner's test seam, here to reach the I/O thread for its CPU clock.
class CScannerImplTestAccess {
public:
    static pthread_t IoThread(IDetectorScanner* scanner) {
        return static_cast<CScannerImpl*>(scanner)->m_ioThread->native_handle();
    }
    // The kernel's id of the I/O thread, asked on that thread.
    static pid_t IoThreadId(IDetectorScanner* scanner) {
        std::promise<pid_t> id;
        static_cast<CScannerImpl*>(scanner)->m_ioService.post(
            [&id] { id.set_value(static_cast<pid_t>(syscall(SYS_gettid))); });
        return id.get_future().get();
    }
    // Maps every page of the ring now, so that no store meets a page for the first time.
    static void MapRing(IDetectorScanner* scanner) {
        auto& ring = static_cast<CScannerImpl*>(scanner)->m_ring;
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto slots = reinterpret_cast<std::uintptr_t>(&ring.SlotAt(0));
        const auto begin = slots & ~(page - 1);
        const auto end = slots + ring.Capacity() * sizeof(ring.SlotAt(0));
        // Maps the pages writable without writing them, while the ring is still empty.
        if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) != 0)
            std::perror("madvise");
    }
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kScannerAddress = "10.77.0.1";
constexpr const char* kSimulatorAddress = "10.77.0.2";
constexpr uint32_t kFirstDetector = (10u << 24) | (77u << 16) | (128u << 8);  // 10.77.128.0
constexpr int kMaxDetectors = 30000;
constexpr long kMaxFlood = 1000000;
constexpr uint16_t kScannerPort = 27999;
constexpr uint16_t kDetectorPort = 27888;
constexpr int kBatch = 64;

[[noreturn]] void Die(const char* what) {
    std::perror(what);
    std::exit(1);
}

void RequireOwnNamespace() {
    char here[64] = {};
    if (readlink("/proc/self/ns/net", here, sizeof here - 1) < 0) Die("readlink");
    const char* outer = std::getenv("FPDSCAN_OUTER_NETNS");
    if (outer == nullptr || *outer == '\0' || std::strcmp(outer, here) == 0) {
        std::fprintf(stderr,
                     "network_bench: not inside a network namespace made for it; run it "
                     "through scripts/bench.sh or scripts/in-netns.sh\n");
        std::exit(1);
    }
}

int Run(const std::string& command) {
    return std::system(command.c_str());
}

void MustRun(const std::string& command) {
    if (Run(command) != 0) {
        std::fprintf(stderr, "network_bench: failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// A discovery reply of generation 4 (short layout, 13-character serial) of detector k.
std::vector<unsigned char> Reply(uint32_t k) {
    std::vector<unsigned char> f = {0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x01,
                                    0x00, 0x60, 0x00, 0xE5, 0x00};
    char serial[24];
    std::snprintf(serial, sizeof serial, "B%012u", static_cast<unsigned>(k));
    f.insert(f.end(), serial, serial + 13);
    f.push_back(0x00);
    f.push_back(0xAA);
    return f;
}

uint32_t SerialNumberOf(const char* serial) {
    return static_cast<uint32_t>(std::strtoul(serial + 1, nullptr, 10));
}

sockaddr_in Address(uint32_t hostOrder, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(hostOrder);
    a.sin_port = htons(port);
    return a;
}

sockaddr_in Address(const char* text, uint16_t port) {
    sockaddr_in a = Address(0u, port);
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

// ---- the simulator, in its own namespace ----

// Commands on the detector port: the discovery request (14 or 38 bytes) asks every detector
// for its reply; "FLOOD count rate [per]" sends `count` replies from one detector paced at `rate`
// per second (0: unpaced); "QUIT" ends the simulator.
[[noreturn]] void Simulator(int detectors, int ready) {
    int in = socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    setsockopt(in, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in any = Address(0u, kDetectorPort);
    if (bind(in, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) Die("bind 27888");
    int out = socket(AF_INET, SOCK_DGRAM, 0);
    // Lets every reply leave from its own detector's address.
    setsockopt(out, IPPROTO_IP, IP_FREEBIND, &one, sizeof one);
    const int sendBuffer = 4 << 20;
    setsockopt(out, SOL_SOCKET, SO_SNDBUFFORCE, &sendBuffer, sizeof sendBuffer);
    if (write(ready, "r", 1) != 1) Die("ready");
    close(ready);

    std::vector<std::vector<unsigned char>> replies;
    for (int k = 0; k < detectors; ++k) replies.push_back(Reply(static_cast<uint32_t>(k)));
    std::vector<unsigned char> floodReply = Reply(0);
    unsigned char buffer[2048];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(in, buffer, sizeof buffer - 1, 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0) continue;
        buffer[n] = 0;
        if (std::strncmp(reinterpret_cast<char*>(buffer), "QUIT", 4) == 0) std::_Exit(0);
        const bool flood = std::strncmp(reinterpret_cast<char*>(buffer), "FLOOD", 5) == 0;
        long count = detectors;
        double rate = 0;
        long perSend = 32;
        if (flood)
            std::sscanf(reinterpret_cast<char*>(buffer) + 5, "%ld %lf %ld", &count, &rate,
                        &perSend);
        count = std::min(count, kMaxFlood);
        const sockaddr_in to = Address(ntohl(from.sin_addr.s_addr), kScannerPort);
        const auto start = Clock::now();
        // Batches of up to 32 per call for a flood, so that the sender outruns a receiver
        // (or as asked, down to one per call for a steady stream); one by one for a burst,
        // which then lasts about as long as on a real wire.
        const long perCall = flood ? std::max(1L, std::min(perSend, 32L)) : 1;
        for (long i = 0; i < count; i += perCall) {
            const long n = std::min(perCall, count - i);
            mmsghdr messages[32] = {};
            iovec vectors[32];
            char controls[32][CMSG_SPACE(sizeof(in_pktinfo))] = {};
            std::vector<unsigned char> floodReplies[32];
            for (long j = 0; j < n; ++j) {
                // One address per detector; the flood comes from one, with serials 1, 2, ...
                const uint32_t k = static_cast<uint32_t>(flood ? 0 : i + j);
                const sockaddr_in src = Address(kFirstDetector + k + 1, kDetectorPort);
                if (flood) {
                    floodReplies[j] = floodReply;
                    char serial[24];
                    std::snprintf(serial, sizeof serial, "B%012u",
                                  static_cast<unsigned>(i + j + 1));
                    std::memcpy(floodReplies[j].data() + 13, serial, 13);
                }
                std::vector<unsigned char>& reply = flood ? floodReplies[j] : replies[k];
                vectors[j] = iovec{reply.data(), reply.size()};
                msghdr& m = messages[j].msg_hdr;
                m.msg_name = const_cast<sockaddr_in*>(&to);
                m.msg_namelen = sizeof to;
                m.msg_iov = &vectors[j];
                m.msg_iovlen = 1;
                m.msg_control = controls[j];
                m.msg_controllen = sizeof controls[j];
                cmsghdr* c = CMSG_FIRSTHDR(&m);
                c->cmsg_level = IPPROTO_IP;
                c->cmsg_type = IP_PKTINFO;
                c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
                in_pktinfo info{};
                info.ipi_spec_dst = src.sin_addr;
                std::memcpy(CMSG_DATA(c), &info, sizeof info);
            }
            for (long sent = 0; sent < n;) {
                const int r = sendmmsg(out, messages + sent, static_cast<unsigned>(n - sent), 0);
                if (r > 0) {
                    sent += r;
                } else if (errno == ENOBUFS || errno == EAGAIN) {
                    sched_yield();
                } else {
                    break;
                }
            }
            if (rate > 0) {
                const auto due = start + std::chrono::duration<double>((i + n) / rate);
                while (Clock::now() < due) {
                }
            }
        }
    }
}

struct SimulatorProcess {
    pid_t pid = -1;
};

SimulatorProcess StartSimulator(int detectors) {
    int pipeEnds[2];
    int go[2];
    if (pipe(pipeEnds) != 0 || pipe(go) != 0) Die("pipe");
    const pid_t pid = fork();
    if (pid < 0) Die("fork");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(pipeEnds[0]);
        close(go[1]);
        if (unshare(CLONE_NEWNET) != 0) Die("unshare");
        char c;
        if (read(go[0], &c, 1) != 1) std::_Exit(1);  // the parent has moved the link here
        MustRun("ip link set lo up && ip link set bench1 up && "
                "ip addr add 10.77.0.2/16 dev bench1 && "
                "ip route add local 10.77.128.0/17 dev lo");
        Simulator(detectors, pipeEnds[1]);
    }
    close(pipeEnds[1]);
    close(go[0]);
    // The child's namespace exists once it has read nothing yet but unshared; wait for it.
    for (int i = 0; i < 200; ++i) {
        char a[64] = {}, b[64] = {};
        const std::string child = "/proc/" + std::to_string(pid) + "/ns/net";
        if (readlink(child.c_str(), a, sizeof a - 1) > 0 &&
            readlink("/proc/self/ns/net", b, sizeof b - 1) > 0 && std::strcmp(a, b) != 0)
            break;
        usleep(10000);
    }
    // A pair left by an earlier run in this namespace goes first (a namespace that ended
    // takes its end of the pair away only after a while).
    Run("ip link del bench0 2>/dev/null");
    MustRun("ip link add bench0 type veth peer name bench1 && ip link set bench1 netns " +
            std::to_string(pid) + " && ip addr add 10.77.0.1/16 dev bench0 && "
            "ip link set bench0 up && ip route add 10.77.128.0/17 via 10.77.0.2");
    if (write(go[1], "g", 1) != 1) Die("go");
    char c;
    if (read(pipeEnds[0], &c, 1) != 1) Die("simulator did not start");
    close(pipeEnds[0]);
    close(go[1]);
    // Wait until the simulator answers, which also settles neighbour discovery.
    return SimulatorProcess{pid};
}

void SendCommand(const std::string& text) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to = Address(kSimulatorAddress, kDetectorPort);
    sendto(s, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    close(s);
}

void StopSimulator(SimulatorProcess& sim) {
    SendCommand("QUIT");
    for (int i = 0; i < 100; ++i) {
        if (waitpid(sim.pid, nullptr, WNOHANG) == sim.pid) return;
        usleep(10000);
    }
    kill(sim.pid, SIGKILL);
    waitpid(sim.pid, nullptr, 0);
}

void StopSimulatorAndLink(SimulatorProcess& sim) {
    StopSimulator(sim);
    Run("ip link del bench0 2>/dev/null");
}

// ---- counting system calls ----

// The id of the system-call entry tracepoint; 0 when tracefs is not to be had.
long SyscallTracepointId() {
    for (const char* dir : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
        std::ifstream in(std::string(dir) + "/events/raw_syscalls/sys_enter/id");
        long value = 0;
        if (in >> value) return value;
    }
    return 0;
}

// Mounts tracefs where the system has none, in a mount namespace of this process only, so
// that nothing outside it changes. Called while the process has one thread.
void MakeTracefsVisible() {
    if (SyscallTracepointId() != 0) return;
    if (unshare(CLONE_NEWNS) != 0) return;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    mount("tracefs", "/sys/kernel/tracing", "tracefs", 0, nullptr);
}

// Counts the system calls that one thread enters from its construction on.
class SyscallCounter {
public:
    explicit SyscallCounter(pid_t thread) {
        static const long id = SyscallTracepointId();
        if (id == 0) return;
        perf_event_attr attr{};
        attr.type = PERF_TYPE_TRACEPOINT;
        attr.size = sizeof attr;
        attr.config = static_cast<uint64_t>(id);
        attr.sample_period = 0;
        m_fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, thread, -1, -1, 0));
    }
    ~SyscallCounter() {
        if (m_fd >= 0) close(m_fd);
    }
    SyscallCounter(const SyscallCounter&) = delete;
    SyscallCounter& operator=(const SyscallCounter&) = delete;

    // The calls counted so far, or -1 when they cannot be counted here.
    long long Count() const {
        uint64_t value = 0;
        if (m_fd < 0 || read(m_fd, &value, sizeof value) != sizeof value) return -1;
        return static_cast<long long>(value);
    }

private:
    int m_fd = -1;
};

// ---- the three receivers ----

struct Outcome {
    uint32_t found = 0;
    double lastMs = 0;     // from the request to the last record or datagram
    double cpuUsPerDatagram = 0;
    double syscallsPerDatagram = -1;  // -1: not counted
};

double PerDatagram(long long calls, uint32_t found) {
    return calls < 0 || found == 0 ? -1 : static_cast<double>(calls) / found;
}

double ThreadCpuSeconds(pthread_t thread) {
    clockid_t id;
    if (pthread_getcpuclockid(thread, &id) != 0) return 0;
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Records of the library, by serial number.
struct LibrarySink {
    static std::atomic<uint32_t> count;
    static std::atomic<int64_t> lastNs;
    static std::vector<std::atomic<uint8_t>>* seen;
    static void Callback(const NetDeviceRecord* r) {
        const uint32_t k = SerialNumberOf(r->serialNumber);
        if (k < seen->size() && (*seen)[k].exchange(1) == 0) {
            count.fetch_add(1);
            lastNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             Clock::now().time_since_epoch())
                             .count());
        }
    }
};
std::atomic<uint32_t> LibrarySink::count{0};
std::atomic<int64_t> LibrarySink::lastNs{0};
std::vector<std::atomic<uint8_t>>* LibrarySink::seen = nullptr;

double MsSince(Clock::time_point start, int64_t ns) {
    return (ns - std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch())
                     .count()) /
           1e6;
}

// Waits until `expected` have come or nothing new came for `quietMs`.
template <class Count>
void WaitQuiet(Count count, uint32_t expected, int quietMs) {
    uint32_t last = count();
    auto lastChange = Clock::now();
    while (count() < expected) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const uint32_t now = count();
        if (now != last) {
            last = now;
            lastChange = Clock::now();
        } else if (Clock::now() - lastChange > std::chrono::milliseconds(quietMs)) {
            return;
        }
    }
}

// The library: a scanner scans from 10.77.0.1 with generation 4, or the simulator floods.
Outcome LibraryRun(uint32_t expected, const std::string& flood, bool mapRing = false) {
    std::vector<std::atomic<uint8_t>> seen(kMaxFlood + 2);
    LibrarySink::seen = &seen;
    LibrarySink::count = 0;
    LibrarySink::lastNs = 0;
    IDetectorScanner* scanner = CreateScannerObj();
    if (scanner == nullptr) Die("CreateScannerObj");
    scanner->SetNetworkCallback(&LibrarySink::Callback);
    if (mapRing) CScannerImplTestAccess::MapRing(scanner);
    const pthread_t io = CScannerImplTestAccess::IoThread(scanner);
    const SyscallCounter calls(CScannerImplTestAccess::IoThreadId(scanner));
    double cpu0 = ThreadCpuSeconds(io);
    long long calls0 = calls.Count();
    auto start = Clock::now();
    // The scan makes the send socket that unicast replies reach; a flood follows its reply.
    if (scanner->ScanNetwork(kScannerAddress, 4) != 0) Die("ScanNetwork");
    if (!flood.empty()) {
        WaitQuiet([] { return LibrarySink::count.load(); }, 1, 400);
        seen[0] = 1;
        LibrarySink::count = 0;
        cpu0 = ThreadCpuSeconds(io);
        calls0 = calls.Count();
        start = Clock::now();
        SendCommand(flood);
    }
    WaitQuiet([] { return LibrarySink::count.load(); }, expected, 400);
    Outcome o;
    o.found = LibrarySink::count.load();
    o.lastMs = MsSince(start, LibrarySink::lastNs.load());
    o.cpuUsPerDatagram = o.found ? (ThreadCpuSeconds(io) - cpu0) * 1e6 / o.found : 0;
    const long long callsNow = calls.Count();
    o.syscallsPerDatagram = PerDatagram(callsNow < 0 ? -1 : callsNow - calls0, o.found);
    DestroyScannerObj(scanner);
    return o;
}

// A plain reader: one socket bound like the scanner's send socket, recvfrom or recvmmsg.
Outcome ReaderRun(bool batch, uint32_t expected, const std::string& flood) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    const sockaddr_in local = Address(kScannerAddress, kScannerPort);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) Die("bind");
    std::atomic<uint32_t> found{0};
    std::atomic<int64_t> lastNs{0};
    std::atomic<bool> stop{false};
    double cpu = 0;
    long long callCount = -1;
    std::thread reader([&] {
        const SyscallCounter calls(0);
        const double cpu0 = ThreadCpuSeconds(pthread_self());
        std::vector<unsigned char> buffers(kBatch * 1472);
        mmsghdr messages[kBatch];
        iovec iovs[kBatch];
        sockaddr_in senders[kBatch];
        for (int i = 0; i < kBatch; ++i) {
            iovs[i] = {&buffers[static_cast<std::size_t>(i) * 1472], 1472};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &iovs[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &senders[i];
        }
        while (!stop.load()) {
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            // Everything queued, then wait again.
            for (;;) {
                int got = 0;
                if (batch) {
                    for (auto& m : messages) m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
                    got = recvmmsg(s, messages, kBatch, MSG_DONTWAIT, nullptr);
                } else {
                    sockaddr_in from{};
                    socklen_t fromLength = sizeof from;
                    got = recvfrom(s, buffers.data(), 1472, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength) > 0;
                }
                if (got <= 0) break;
                found.fetch_add(static_cast<uint32_t>(got));
                lastNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 Clock::now().time_since_epoch())
                                 .count());
                if (batch && got < kBatch) break;
            }
        }
        cpu = ThreadCpuSeconds(pthread_self()) - cpu0;
        callCount = calls.Count();
    });
    const auto start = Clock::now();
    if (flood.empty()) {
        const auto request = std::vector<unsigned char>{0x55, 0xAB, 0, 0, 0x55, 0, 5, 1,
                                                        0,    0x60, 1, 0, 0,    0xAA};
        const sockaddr_in to = Address(0xFFFFFFFFu, kDetectorPort);
        sendto(s, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    } else {
        SendCommand(flood);
    }
    WaitQuiet([&] { return found.load(); }, expected, 400);
    stop = true;
    reader.join();
    close(s);
    Outcome o;
    o.found = found.load();
    o.lastMs = MsSince(start, lastNs.load());
    o.cpuUsPerDatagram = o.found ? cpu * 1e6 / o.found : 0;
    o.syscallsPerDatagram = PerDatagram(callCount, o.found);
    return o;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string MinMedMax(std::vector<double> v, const char* format) {
    std::sort(v.begin(), v.end());
    char text[128];
    char a[32], b[32], c[32];
    std::snprintf(a, sizeof a, format, v.front());
    std::snprintf(b, sizeof b, format, v[v.size() / 2]);
    std::snprintf(c, sizeof c, format, v.back());
    std::snprintf(text, sizeof text, "%s / %s / %s", a, b, c);
    return text;
}

void Row(const std::string& figure, const std::string& library, const std::string& plain,
         const std::string& batch, const std::string& ratio) {
    std::printf("| %s | %s | %s | %s | %s |\n", figure.c_str(), library.c_str(), plain.c_str(),
                batch.c_str(), ratio.c_str());
    std::fflush(stdout);
}

std::string Format(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

void Burst(int detectors, int scans) {
    SimulatorProcess sim = StartSimulator(detectors);
    std::vector<double> found[3], last[3], cpu[3], calls[3];
    for (int scan = 0; scan < scans; ++scan) {
        for (int who = 0; who < 3; ++who) {
            // A pause between bursts, as between scans: the ring goes idle in between.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const Outcome o = who == 0 ? LibraryRun(static_cast<uint32_t>(detectors), "")
                                       : ReaderRun(who == 2, static_cast<uint32_t>(detectors), "");
            found[who].push_back(o.found);
            last[who].push_back(o.lastMs);
            cpu[who].push_back(o.cpuUsPerDatagram);
            calls[who].push_back(o.syscallsPerDatagram);
        }
    }
    StopSimulatorAndLink(sim);
    const std::string n = std::to_string(detectors);
    Row("burst of " + n + ", found (min / median / max of " + std::to_string(scans) + ")",
        MinMedMax(found[0], "%.0f"), MinMedMax(found[1], "%.0f"), MinMedMax(found[2], "%.0f"),
        Format("%.2f", Median(found[0]) / std::max(1.0, Median(found[1]))) + " x recvfrom");
    Row("burst of " + n + ", last record / datagram after the request, ms",
        MinMedMax(last[0], "%.1f"), MinMedMax(last[1], "%.1f"), MinMedMax(last[2], "%.1f"),
        "drain period 100 ms");
    Row("burst of " + n + ", receiving-thread CPU per datagram, us", MinMedMax(cpu[0], "%.2f"),
        MinMedMax(cpu[1], "%.2f"), MinMedMax(cpu[2], "%.2f"),
        Format("%.2f", Median(cpu[0]) / std::max(1e-9, Median(cpu[1]))) + " x recvfrom");
    if (Median(calls[0]) >= 0 && Median(calls[1]) > 0) {
        Row("burst of " + n + ", receiving-thread system calls per datagram",
            MinMedMax(calls[0], "%.2f"), MinMedMax(calls[1], "%.2f"),
            MinMedMax(calls[2], "%.2f"),
            Format("%.2f", Median(calls[0]) / Median(calls[1])) + " x recvfrom");
    }
}

void Ingest(long count) {
    SimulatorProcess sim = StartSimulator(1);
    // A steady stream first, one reply per send, where a wake-up mostly finds one datagram;
    // then floods sent 32 at a time at rising rates.
    struct Pace {
        double rate;
        int perSend;
    };
    const Pace paces[] = {{20000, 1}, {100000, 32}, {200000, 32}, {400000, 32}, {800000, 32},
                          {0, 32}};
    for (const Pace& pace : paces) {
        const double rate = pace.rate;
        const std::string flood = "FLOOD " + std::to_string(count) + " " +
                                  std::to_string(static_cast<long>(rate)) + " " +
                                  std::to_string(pace.perSend);
        Outcome o[4];
        for (int who = 0; who < 4; ++who) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            o[who] = who == 0 ? LibraryRun(static_cast<uint32_t>(count), flood)
                     : who == 3
                         ? LibraryRun(static_cast<uint32_t>(count), flood, true)
                         : ReaderRun(who == 2, static_cast<uint32_t>(count), flood);
        }
        const std::string label = (rate > 0 ? Format("%.0fk/s", rate / 1000) : "unpaced") +
                                  (pace.perSend == 1 ? " one per send" : "");
        auto share = [count](const Outcome& x) {
            return Format("%.1f %%", 100.0 * x.found / count);
        };
        Row("flood of " + std::to_string(count) + " at " + label + ", received", share(o[0]),
            share(o[1]), share(o[2]), "");
        Row("flood at " + label + ", receiving-thread CPU per datagram, us",
            Format("%.2f", o[0].cpuUsPerDatagram), Format("%.2f", o[1].cpuUsPerDatagram),
            Format("%.2f", o[2].cpuUsPerDatagram),
            Format("%.2f", o[0].cpuUsPerDatagram / std::max(1e-9, o[1].cpuUsPerDatagram)) +
                " x recvfrom");
        auto calls = [](const Outcome& x) {
            return x.syscallsPerDatagram < 0 ? std::string("n/a")
                                             : Format("%.3f", x.syscallsPerDatagram);
        };
        Row("flood at " + label + ", receiving-thread system calls per datagram", calls(o[0]),
            calls(o[1]), calls(o[2]),
            o[0].syscallsPerDatagram < 0 || o[1].syscallsPerDatagram <= 0
                ? std::string("")
                : Format("%.2f", o[0].syscallsPerDatagram / o[1].syscallsPerDatagram) +
                      " x recvfrom");
        // The same with every ring page mapped first: the receive path without the first
        // store into each fresh page, which a fresh or idle ring pays once per page.
        Row("flood at " + label + ", same, ring pages mapped beforehand", share(o[3]) + ", " +
            Format("%.2f", o[3].cpuUsPerDatagram) + " us", "", "",
            Format("%.2f", o[3].cpuUsPerDatagram / std::max(1e-9, o[1].cpuUsPerDatagram)) +
                " x recvfrom");
    }
    StopSimulatorAndLink(sim);
}

void Memory() {
    SimulatorProcess sim = StartSimulator(1);
    std::vector<std::atomic<uint8_t>> seen(kMaxFlood + 2);
    for (auto& s : seen) s = 0;
    LibrarySink::seen = &seen;
    LibrarySink::count = 0;
    const double before = ResidentMiB();
    IDetectorScanner* scanner = CreateScannerObj();
    if (scanner == nullptr) Die("CreateScannerObj");
    scanner->SetNetworkCallback(&LibrarySink::Callback);
    const double idle = ResidentMiB() - before;
    if (scanner->ScanNetwork(kScannerAddress, 4) != 0) Die("ScanNetwork");
    WaitQuiet([] { return LibrarySink::count.load(); }, 1, 400);
    seen[0] = 1;
    LibrarySink::count = 0;
    // 64000 datagrams, paced so that none is lost.
    SendCommand("FLOOD 64000 100000");
    const auto start = Clock::now();
    WaitQuiet([] { return LibrarySink::count.load(); }, 64000, 400);
    const double peak = ResidentMiB() - before;
    const uint32_t stored = LibrarySink::count.load();
    const auto stopped = Clock::now();
    std::string after;
    for (const int ms : {250, 500, 1000, 1500}) {
        std::this_thread::sleep_until(stopped + std::chrono::milliseconds(ms));
        after += Format("%.2f", ResidentMiB() - before) + (ms == 1500 ? "" : " / ");
    }
    static_cast<void>(start);
    DestroyScannerObj(scanner);
    StopSimulatorAndLink(sim);
    Row("scanner resident MiB: idle / after " + std::to_string(stored) + " of 64000 datagrams",
        Format("%.2f", idle) + " / " + Format("%.2f", peak), "", "", "");
    Row("scanner resident MiB 0.25 / 0.5 / 1 / 1.5 s after the traffic", after, "", "",
        "goal: at most 1 MiB by 1 s");
}

}  // namespace

int main(int argc, char** argv) {
    RequireOwnNamespace();
    MakeTracefsVisible();
    signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "burst" && argc > 2) {
        const int n = std::atoi(argv[2]);
        const int scans = argc > 3 ? std::atoi(argv[3]) : 10;
        if (n < 1 || n > kMaxDetectors || scans < 1 || scans > 100) {
            std::fprintf(stderr, "burst: 1 to %d detectors, 1 to 100 scans\n", kMaxDetectors);
            return 2;
        }
        Burst(n, scans);
    } else if (mode == "ingest" && argc > 2) {
        const long count = std::atol(argv[2]);
        if (count < 1 || count > 1000000) {
            std::fprintf(stderr, "ingest: 1 to 1000000 datagrams\n");
            return 2;
        }
        Ingest(count);
    } else if (mode == "memory") {
        Memory();
    } else {
        std::fprintf(stderr, "usage: network_bench burst N [SCANS] | ingest COUNT | memory\n");
        return 2;
    }
    return 0;
}
