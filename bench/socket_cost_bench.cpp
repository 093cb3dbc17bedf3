// What a scanner's sockets cost, each figure beside the floor it is measured against in the
// same process: the resident memory of idle scanners against two idle thread stacks each,
// CreateScannerObj and DestroyScannerObj against a listener socket with its options and bind
// and two threads, one of them receiving on it (and their wake, join and close),
// ScanNetwork from every adapter against a plain fan-out (a socket with its options and bind
// and two broadcasts per address; timed back to back and after the pause that precedes each
// scan), and the resident memory that each further address adds.
//
//   socket_cost_bench idle         8 idle scanners, and create/destroy (no traffic)
//   socket_cost_bench scan LABEL   ScanNetwork from every adapter of this namespace
//
// Prints table rows. It sends: it refuses unless FPDSCAN_BENCH_NETNS names a namespace other
// than its own (scripts/bench.sh makes one and adds the adapters).
#include <fpdscan/fpdscan.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::strtod(line.c_str() + 6, nullptr);
    return -1;
}

void RequireOwnNamespace() {
    char here[64] = {};
    const ssize_t n = readlink("/proc/self/ns/net", here, sizeof here - 1);
    const char* outer = std::getenv("FPDSCAN_BENCH_NETNS");
    if (n <= 0 || outer == nullptr || std::strcmp(outer, here) == 0) {
        std::fprintf(stderr, "socket_cost_bench: run it through scripts/bench.sh\n");
        std::exit(2);
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Two threads that wait, as a scanner's I/O and drain threads do, and the wake and join. With
// a socket, the first waits on it as a receiver must, and a shutdown wakes it (what the least
// receiver needs: a thread blocked in the system on the socket is woken only through it); the
// second waits on a condition in pauses, as the drain does between passes. Without one, both
// wait on the condition: the memory floor, two idle stacks.
struct TwoThreads {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    int fd = -1;
    std::thread a, b;
    explicit TwoThreads(int socketFd = -1) : fd(socketFd) {
        auto wait = [this] {
            std::unique_lock<std::mutex> lock(m);
            while (!stop) cv.wait_for(lock, std::chrono::milliseconds(100));
        };
        auto receive = [this] {
            unsigned char datagram[1472];
            while (recv(fd, datagram, sizeof datagram, 0) > 0) {
            }
        };
        if (fd >= 0)
            a = std::thread(receive);
        else
            a = std::thread(wait);
        b = std::thread(wait);
    }
    void Join() {
        if (fd >= 0) shutdown(fd, SHUT_RD);
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        cv.notify_all();
        a.join();
        b.join();
    }
};

int BoundSocket(uint32_t address) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(27999);
    local.sin_addr.s_addr = address;
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    return fd;
}

// The listener as it must at least be: bound with address reuse and broadcast, the
// 10240-byte receive buffer, and the arrival of each datagram asked for.
int ListenerSocket() {
    const int fd = BoundSocket(htonl(INADDR_ANY));
    const int one = 1;
    const int receiveBuffer = 10240;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    return fd;
}

std::vector<uint32_t> LocalAddresses() {
    std::vector<uint32_t> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next)
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET &&
            std::strcmp(i->ifa_name, "lo") != 0)
            out.push_back(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    freeifaddrs(list);
    return out;
}

void Idle() {
    constexpr int kHeld = 8;
    constexpr int kRounds = 200;  // medians steady enough on a loaded machine
    // Warm the allocator and the thread machinery first, so neither side pays it.
    DestroyScannerObj(CreateScannerObj());
    {
        TwoThreads warm;
        warm.Join();
    }
    double before = ResidentKiB();
    std::vector<TwoThreads*> floors;
    for (int i = 0; i < kHeld; ++i) floors.push_back(new TwoThreads);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double floorKiB = (ResidentKiB() - before) / kHeld;
    for (TwoThreads* t : floors) {
        t->Join();
        delete t;
    }
    before = ResidentKiB();
    std::vector<IDetectorScanner*> held;
    for (int i = 0; i < kHeld; ++i) held.push_back(CreateScannerObj());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both threads ran
    const double scannerKiB = (ResidentKiB() - before) / kHeld;
    for (IDetectorScanner* s : held) DestroyScannerObj(s);
    std::printf("| resident memory of an idle fresh scanner (%d held) | %.1f KiB | two thread "
                "stacks: %.1f KiB | %.2f x |\n",
                kHeld, scannerKiB, floorKiB, scannerKiB / floorKiB);

    std::vector<double> create, destroy, floorCreate, floorDestroy;
    for (int i = 0; i < kRounds; ++i) {
        auto t0 = Clock::now();
        IDetectorScanner* s = CreateScannerObj();
        auto t1 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto t2 = Clock::now();
        DestroyScannerObj(s);
        auto t3 = Clock::now();
        create.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        destroy.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());

        t0 = Clock::now();
        const int fd = ListenerSocket();
        auto* threads = new TwoThreads(fd);
        t1 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        t2 = Clock::now();
        threads->Join();
        close(fd);
        t3 = Clock::now();
        delete threads;
        floorCreate.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        floorDestroy.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
    }
    std::printf("| CreateScannerObj (median of %d) | %.0f us | socket, options + bind + 2 threads: %.0f us "
                "| %.2f x |\n",
                kRounds, Median(create), Median(floorCreate),
                Median(create) / Median(floorCreate));
    std::printf("| DestroyScannerObj (median of %d) | %.0f us | wake (shutdown, notify) + join 2 threads + close: "
                "%.0f us | %.2f x |\n",
                kRounds, Median(destroy), Median(floorDestroy),
                Median(destroy) / Median(floorDestroy));
}

void Scan(const char* label) {
    constexpr int kRounds = 15;
    const std::vector<uint32_t> addresses = LocalAddresses();
    const unsigned char request[14] = {0x55, 0xAB, 0, 0, 0x55, 0, 5, 0, 0, 0, 0, 0, 0, 0xAA};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(27888);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    // The floor twice: rounds back to back, as the fan-out runs in a loop, and rounds after the
    // same pause as the scans below, whose caches and clocks cool down in between.
    std::vector<double> plain, plainPaused;
    for (const bool paused : {false, true}) {
        for (int i = 0; i < kRounds; ++i) {
            if (paused) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::vector<int> fds;
            const auto t0 = Clock::now();
            for (const uint32_t a : addresses) {
                const int fd = BoundSocket(a);
                for (int g = 0; g < 2; ++g)
                    sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to),
                           sizeof to);
                fds.push_back(fd);
            }
            const auto t1 = Clock::now();
            for (const int fd : fds) close(fd);
            (paused ? plainPaused : plain)
                .push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
    }

    IDetectorScanner* scanner = CreateScannerObj();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double before = ResidentKiB();
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        scanner->ScanNetwork(nullptr, 0);
        const auto t1 = Clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // replaced sockets retired
    const double perAddress = (ResidentKiB() - before) / static_cast<double>(addresses.size());
    DestroyScannerObj(scanner);
    std::printf("| ScanNetwork from %s adapters (%zu addresses, median of %d) | %.2f ms | plain "
                "fan-out: %.2f ms | %.2f x |\n",
                label, addresses.size(), kRounds, Median(times), Median(plain),
                Median(times) / Median(plain));
    std::printf("| the same against the fan-out after the same 20 ms pause | %.2f ms | plain "
                "fan-out: %.2f ms | %.2f x |\n",
                Median(times), Median(plainPaused), Median(times) / Median(plainPaused));
    std::printf("| resident memory per address scanned from (%zu addresses) | %.1f KiB | | |\n",
                addresses.size(), perAddress);
}

}  // namespace

int main(int argc, char** argv) {
    RequireOwnNamespace();
    if (argc >= 2 && std::strcmp(argv[1], "idle") == 0) {
        Idle();
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "scan") == 0) {
        Scan(argv[2]);
        return 0;
    }
    std::fprintf(stderr, "usage: socket_cost_bench idle | scan LABEL\n");
    return 2;
}
