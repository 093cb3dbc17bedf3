// Destroys of C-interface scanners that meet other threads: scanners whose network callbacks
// destroy each other, and calls that begin while a destroy is under way. The C layer is
// compiled in, so that records can be put straight into each scanner's ring: scanners of one
// process share port 27999, and a datagram sent there reaches one of them only.
#include <fpdscan/fpdscan_c.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capi/capi_scanner.h"
#include "pipeline/wait_until.h"
#include "support/netns.h"
#include "support/reply_frames.h"
#include "support/scanner_test_access.h"

class CapiScannerTestAccess {
public:
    static CScannerImpl* Core(fpdscan_scanner* scanner) {
        return static_cast<capi::CapiScanner*>(scanner)->m_core;
    }
};

namespace {

using pipelinetest::WaitUntil;
using std::chrono::milliseconds;

uint32_t NoAdapters(libutil::platform::AdapterInfo*, uint32_t*) {
    return libutil::platform::kAdapterListNoData;
}

void Push(fpdscan_scanner* scanner, const std::string& serial) {
    const std::vector<uint8_t> datagram = testsupport::SerialReply(229, serial.c_str());
    ASSERT_EQ(CScannerImplTestAccess::Ring(CapiScannerTestAccess::Core(scanner))
                  .Push(datagram.data(), static_cast<uint32_t>(datagram.size()), "192.0.2.9",
                        27888),
              datagram.size());
}

// Scanner i's callback, given one record, waits until every scanner of the case is inside
// its callback and then destroys the scanners the case names for it. Each destroy is
// checked against the victim's own callback: one that destroys nothing has returned by then.
struct Ring {
    std::vector<fpdscan_scanner*> scanners;
    std::vector<std::vector<int>> victims;
    std::atomic<int> entered{0};
    std::atomic<int> done{0};
    std::atomic<bool> returned[3] = {};
    std::atomic<bool> destroyReturned[3] = {};
    std::atomic<int> victimStillInside{0};
    std::atomic<int> lateCalls{0};
    // Set once the test has stored every record: its stores stand in for the I/O thread's,
    // which a destroy stops first, so they must be over before any destroy begins.
    std::atomic<bool> pushed{false};
};

struct Member {
    Ring* ring;
    int index;
    static void OnDevice(const fpdscan_net_device*, void* userData) {
        const Member& self = *static_cast<Member*>(userData);
        Ring& ring = *self.ring;
        if (ring.destroyReturned[self.index]) ++ring.lateCalls;
        // Later records of a scanner that is not destroyed yet only count.
        if (ring.returned[self.index]) return;
        ++ring.entered;
        WaitUntil([&ring] { return ring.entered.load() >= static_cast<int>(ring.scanners.size()); },
                  milliseconds(5000));
        WaitUntil([&ring] { return ring.pushed.load(); }, milliseconds(5000));
        for (const int victim : ring.victims[self.index]) {
            fpdscan_destroy(ring.scanners[victim]);
            ring.destroyReturned[victim] = true;
            if (ring.victims[victim].empty() && !ring.returned[victim]) ++ring.victimStillInside;
        }
        if (ring.victims[self.index].empty()) std::this_thread::sleep_for(milliseconds(30));
        ring.returned[self.index] = true;
        ++ring.done;
    }
};

TEST(CapiDestroyTest, NetworkCallbacksThatDestroyEachOthersScannersEndCleanly) {
    testsupport::RequireOwnNetworkNamespace();
    const struct {
        const char* name;
        std::vector<std::vector<int>> victims;
    } cases[] = {
        {"two destroying each other", {{1}, {0}}},
        {"three in a ring", {{1}, {2}, {0}}},
        {"the first to find stops the others", {{1, 2}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring;
        ring.victims = c.victims;
        const int count = static_cast<int>(c.victims.size());
        std::vector<Member> members;
        for (int i = 0; i < count; ++i) members.push_back(Member{&ring, i});
        for (int i = 0; i < count; ++i) {
            fpdscan_scanner* scanner = nullptr;
            ASSERT_EQ(fpdscan_create(&scanner), FPDSCAN_OK);
            CScannerImplTestAccess::SetAdapterListSource(CapiScannerTestAccess::Core(scanner),
                                                         &NoAdapters);
            ring.scanners.push_back(scanner);
        }
        std::vector<bool> destroyed(count, false);
        for (const auto& v : c.victims)
            for (const int victim : v) destroyed[victim] = true;
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(fpdscan_set_network_callback(ring.scanners[i], &Member::OnDevice,
                                                   &members[i]),
                      FPDSCAN_OK);
            Push(ring.scanners[i], "CAPIRING0000" + std::to_string(i));
            // A second record for each scanner that a callback destroys: not delivered once
            // the destroy has returned.
            if (destroyed[i]) Push(ring.scanners[i], "CAPIRING0001" + std::to_string(i));
        }
        ring.pushed = true;
        ASSERT_TRUE(WaitUntil([&] { return ring.done.load() == count; }));
        for (int i = 0; i < count; ++i)
            if (!destroyed[i]) fpdscan_destroy(ring.scanners[i]);
        // Each scanner is freed by now or shortly (LeakSanitizer checks), and nothing more
        // is delivered to a callback whose scanner is gone.
        std::this_thread::sleep_for(milliseconds(250));
        EXPECT_EQ(ring.victimStillInside, 0);
        EXPECT_EQ(ring.lateCalls, 0);
    }
}

// An adapter list that keeps the scanning thread inside fpdscan_scan_network until released.
struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
};
Held g_held;

uint32_t HoldThenNoAdapters(libutil::platform::AdapterInfo*, uint32_t*) {
    std::unique_lock<std::mutex> lock(g_held.mutex);
    g_held.inside = true;
    g_held.changed.notify_all();
    g_held.changed.wait(lock, [] { return g_held.released; });
    return libutil::platform::kAdapterListNoData;
}

void OnNothing(const fpdscan_net_device*, void*) {}
void OnNoUsb(const fpdscan_usb_device*, void*) {}

// Calls from other threads during a destroy are misuse, but the first thing each call does is
// one atomic step of the scanner's guard: one that begins while the destroy waits for a scan
// in flight returns an error and touches nothing the destroy frees (ThreadSanitizer checks).
TEST(CapiDestroyTest, CallsThatBeginDuringADestroyAreTurnedAway) {
    testsupport::RequireOwnNetworkNamespace();
    fpdscan_scanner* scanner = nullptr;
    ASSERT_EQ(fpdscan_create(&scanner), FPDSCAN_OK);
    CScannerImplTestAccess::SetAdapterListSource(CapiScannerTestAccess::Core(scanner),
                                                 &HoldThenNoAdapters);
    std::atomic<int32_t> scanResult{-100};
    std::thread scanning([&] { scanResult = fpdscan_scan_network(scanner, nullptr, 4); });
    {
        std::unique_lock<std::mutex> lock(g_held.mutex);
        ASSERT_TRUE(g_held.changed.wait_for(lock, std::chrono::seconds(20),
                                            [] { return g_held.inside; }));
    }
    std::atomic<bool> destroyed{false};
    std::thread destroying([&] {
        fpdscan_destroy(scanner);
        destroyed = true;
    });
    std::this_thread::sleep_for(milliseconds(100));  // the destroy is waiting for the scan
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(fpdscan_scan_network(scanner, "127.0.0.1", 0), FPDSCAN_E_INVALID_ARGUMENT);
    EXPECT_EQ(fpdscan_set_network_callback(scanner, &OnNothing, nullptr),
              FPDSCAN_E_INVALID_ARGUMENT);
    EXPECT_EQ(fpdscan_set_usb_callback(scanner, &OnNoUsb, nullptr), FPDSCAN_E_INVALID_ARGUMENT);
    int32_t vendor = 5;
    EXPECT_EQ(fpdscan_scan_usb(scanner, &vendor), FPDSCAN_E_INVALID_ARGUMENT);
    EXPECT_EQ(vendor, 0);
    {
        std::lock_guard<std::mutex> lock(g_held.mutex);
        g_held.released = true;
        g_held.changed.notify_all();
    }
    scanning.join();
    destroying.join();
    EXPECT_EQ(scanResult, FPDSCAN_OK);
}

}  // namespace
