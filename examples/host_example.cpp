// A minimal host program: scans from one local IPv4 address and prints each detector that
// answers within the listen time. Exit status 0 when a detector was found, 1 when none,
// 2 for bad usage or a scanner failure.
//
//   host_example LOCAL_ADDRESS [LISTEN_SECONDS]     (for example: host_example 127.0.0.1 2)
//
// LOCAL_ADDRESS must be an IPv4 address of this machine: the request is broadcast from it.
#include <fpdscan/fpdscan.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Filled on the library's drain thread, emptied on the main thread.
std::mutex g_mutex;
std::condition_variable g_arrived;
std::vector<NetDeviceRecord> g_pending;

// Runs on the library's thread; the record is valid only during this call, so it is copied.
void OnNetworkDevice(const NetDeviceRecord* record) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_pending.push_back(*record);
    }
    g_arrived.notify_one();
}

// USB finds are not asked for here, but Scan needs a ScanCallback installed.
void OnScan(int32_t, const void*) {}

std::string Text(const char* field, std::size_t size) { return {field, strnlen(field, size)}; }

// What a ScanNetwork result means to someone running this program.
const char* ScanNetworkResultText(int32_t result) {
    switch (result) {
        case FPD_OK:
            return "success";
        case FPD_E_SCAN_FAILED:
            return "FPD_E_SCAN_FAILED: the scan failed; the address must be an IPv4 address in "
                   "dotted form, such as 127.0.0.1";
        case FPD_E_SEND_INCOMPLETE:
            return "FPD_E_SEND_INCOMPLETE: the request was not sent whole; the address is not one "
                   "of this machine's (see 'ip -4 addr'), or UDP port 27999 cannot be bound on it";
        case FPD_E_NO_SCAN_CALLBACK:
            return "FPD_E_NO_SCAN_CALLBACK: no ScanCallback is installed";
        default:
            return "an unexpected result";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s LOCAL_ADDRESS [LISTEN_SECONDS]\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const double seconds = argc == 3 ? std::strtod(argv[2], &end) : 2.0;
    if (argc == 3 && (end == argv[2] || *end != '\0' || !(seconds >= 0 && seconds <= 3600))) {
        std::fprintf(stderr, "listen time '%s' is not 0 to 3600 seconds\n", argv[2]);
        return 2;
    }

    IDetectorScanner* scanner = CreateScannerObj();
    if (scanner == nullptr) {
        std::fprintf(stderr, "the scanner cannot be made\n");
        return 2;
    }
    scanner->SetScanCallback(&OnScan);
    scanner->SetNetworkCallback(&OnNetworkDevice);
    const int32_t result = scanner->ScanNetwork(argv[1], 0);  // generations 4 and 5
    if (result != FPD_OK) {
        std::fprintf(stderr, "scan from %s failed with result %d, %s\n", argv[1],
                     static_cast<int>(result), ScanNetworkResultText(result));
        DestroyScannerObj(scanner);
        return 2;
    }

    // Replies keep coming while detectors answer; a scan has no end signal, so listen a while.
    std::set<std::string> seen;  // a detector may answer more than once
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    for (;;) {
        std::vector<NetDeviceRecord> arrived;
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_arrived.wait_until(lock, deadline, [] { return !g_pending.empty(); });
            arrived.swap(g_pending);  // print outside the lock: the library's thread waits on it
        }
        for (const NetDeviceRecord& r : arrived) {
            const std::string serial = Text(r.serialNumber, sizeof r.serialNumber);
            const std::string address = Text(r.ipAddress, sizeof r.ipAddress);
            if (seen.insert(serial + '@' + address).second)
                std::printf("found %s product %d at %s\n", serial.c_str(), r.productCode,
                            address.c_str());
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
    }

    DestroyScannerObj(scanner);  // no callback runs after this returns
    std::printf("%zu detector(s) found\n", seen.size());
    return seen.empty() ? 1 : 0;
}
