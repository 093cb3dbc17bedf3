// The scanner's network endpoint over its life: a port held by someone else, a lost listener,
// two scanners in one process, unread datagrams across a reopen, and a prompt, final teardown.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/netns.h"
#include "support/record_sink.h"
#include "support/reply_frames.h"
#include "support/scanner_test_access.h"
#include "support/udp_peer.h"

using testsupport::UdpPeer;
using SinkA = testsupport::RecordSink<0>;
using SinkB = testsupport::RecordSink<1>;

namespace {

#if defined(_WIN32)
// The process's threads as the system lists them: under Wine /proc/self/task shows only the
// first thread, never the library's.
std::size_t ThreadCount() {
    std::size_t n = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more;
         more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++n;
    CloseHandle(snapshot);
    return n;
}
#else
std::size_t ThreadCount() {
    std::size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}
#endif

template <class Predicate>
bool Eventually(Predicate p, int timeoutMs = 2000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (p()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return p();
}

class EndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::RequireOwnNetworkNamespace();
        ASSERT_TRUE(testsupport::AddVethPair("fx0", {"10.77.1.1/24", "10.77.1.9/24"}));
        ASSERT_TRUE(testsupport::AddVethPair("fx1", {"10.77.2.1/24"}));
        SinkA::Clear();
        SinkB::Clear();
        m_detector.reset(new UdpPeer("10.77.1.9", 0, false));
        ASSERT_TRUE(m_detector->ok());
    }
    void TearDown() override {
        m_detector.reset();
        testsupport::DeleteLink("fx0");
        testsupport::DeleteLink("fx1");
    }

    std::unique_ptr<UdpPeer> m_detector;
};

TEST_F(EndpointTest, PortHeldWithoutReuseLeavesScannerClosedUntilFreed) {
    // A first scanner lets runtimes start their own helper threads (a sanitizer's, say)
    // before the count that this test compares with.
    DestroyScannerObj(CreateScannerObj());
    const std::size_t before = ThreadCount();
    auto blocker = std::make_unique<UdpPeer>("0.0.0.0", 27999, /*reuse=*/false);
    ASSERT_TRUE(blocker->ok());
    IDetectorScanner* scanner = CreateScannerObj();
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_FALSE(CScannerImplTestAccess::HasListener(scanner));
    // Closed: a scan sends nothing; from one address that is a short send.
    EXPECT_EQ(scanner->ScanNetwork("10.77.1.1", 4), FPD_E_SEND_INCOMPLETE);
    EXPECT_EQ(scanner->SetNetworkCallback(&SinkA::Callback), FPD_OK);
    EXPECT_EQ(ThreadCount(), before);

    blocker.reset();
    EXPECT_EQ(scanner->SetNetworkCallback(&SinkA::Callback), FPD_OK);
    EXPECT_TRUE(CScannerImplTestAccess::HasListener(scanner));
#ifdef _WIN32
    // Besides the drain job and the I/O thread, Asio's readiness thread and the system's own
    // socket threads come and go with the first waits and receives.
    EXPECT_GE(ThreadCount(), before + 2);
#else
    EXPECT_EQ(ThreadCount(), before + 2);  // drain job and I/O thread
#endif
    m_detector->SendTo("10.77.1.1", 27999, testsupport::SerialReply(229, "ABCDEFGHIJKLM"));
    EXPECT_EQ(SinkA::WaitFor(1).size(), 1u);

    // Open stays open: installing a callback again restarts nothing.
    const std::size_t open = ThreadCount();
    EXPECT_EQ(scanner->SetNetworkCallback(&SinkA::Callback), FPD_OK);
    EXPECT_EQ(ThreadCount(), open);
    DestroyScannerObj(scanner);
#ifdef _WIN32
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before; })) << ThreadCount();
#else
    EXPECT_EQ(ThreadCount(), before);
#endif
}

TEST_F(EndpointTest, LostListenerIsReopenedByTheNextScan) {
    IDetectorScanner* scanner = CreateScannerObj();
    ASSERT_NE(scanner, nullptr);
    scanner->SetNetworkCallback(&SinkA::Callback);
    CScannerImplTestAccess::FailListenerReceive(scanner);
    ASSERT_TRUE(Eventually([&] { return !CScannerImplTestAccess::HasListener(scanner); }));
    // Listener lost: datagrams to the port go nowhere.
    m_detector->SendTo("10.77.1.1", 27999, testsupport::SerialReply(229, "LOST000000001"));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(SinkA::Count(), 0u);

    EXPECT_EQ(scanner->ScanNetwork("10.77.2.1", 4), FPD_OK);
    EXPECT_TRUE(CScannerImplTestAccess::HasListener(scanner));
    m_detector->SendTo("10.77.1.1", 27999, testsupport::SerialReply(229, "BACK000000001"));
    const auto got = SinkA::WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].record.serialNumber, "BACK000000001");
    DestroyScannerObj(scanner);
}

TEST_F(EndpointTest, TwoScannersInOneProcessBothReceive) {
    IDetectorScanner* a = CreateScannerObj();
    IDetectorScanner* b = CreateScannerObj();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(CScannerImplTestAccess::HasListener(a));
    EXPECT_TRUE(CScannerImplTestAccess::HasListener(b));
    a->SetNetworkCallback(&SinkA::Callback);
    b->SetNetworkCallback(&SinkB::Callback);
    // Each scanner's send socket is bound to its own address, the best match for replies to
    // it; the scanner that receives a reply shares it, so that each sees both.
    ASSERT_EQ(a->ScanNetwork("10.77.1.1", 4), FPD_OK);
    ASSERT_EQ(b->ScanNetwork("10.77.2.1", 4), FPD_OK);
    m_detector->SendTo("10.77.1.1", 27999, testsupport::SerialReply(229, "FORSCANNERA01"));
    m_detector->SendTo("10.77.2.1", 27999, testsupport::SerialReply(111, "FORSCANNERB01"));
    for (const auto& got : {SinkA::WaitFor(3, 500), SinkB::WaitFor(3, 500)}) {
        std::multiset<std::string> serials;
        for (const auto& r : got) serials.insert(r.record.serialNumber);
        EXPECT_EQ(serials, (std::multiset<std::string>{"FORSCANNERA01", "FORSCANNERB01"}));
    }
    DestroyScannerObj(a);
    // The second scanner keeps working after the first is gone.
    m_detector->SendTo("10.77.2.1", 27999, testsupport::SerialReply(111, "FORSCANNERB02"));
    EXPECT_EQ(SinkB::WaitFor(3).size(), 3u);
    DestroyScannerObj(b);
}

TEST_F(EndpointTest, UnreadDatagramsSurviveUntilTheNetworkOpens) {
    auto blocker = std::make_unique<UdpPeer>("0.0.0.0", 27999, /*reuse=*/false);
    IDetectorScanner* scanner = CreateScannerObj();
    ASSERT_NE(scanner, nullptr);
    ASSERT_FALSE(CScannerImplTestAccess::HasListener(scanner));
    // No threads run: this thread may play the ring's writer.
    auto& ring = CScannerImplTestAccess::Ring(scanner);
    const auto bad = std::vector<uint8_t>{0x55, 0xAB, 0x00};
    const auto good1 = testsupport::SerialReply(229, "KEPT000000001");
    const auto good2 = testsupport::SerialReply(229, "KEPT000000002");
    ASSERT_EQ(ring.Push(good1.data(), good1.size(), "10.77.1.7", 27888), good1.size());
    ASSERT_EQ(ring.Push(bad.data(), bad.size(), "10.77.1.7", 27888), bad.size());
    ASSERT_EQ(ring.Push(good2.data(), good2.size(), "10.77.1.8", 27888), good2.size());

    // The callback is stored after the reopen attempt: install it while the port is still held,
    // so that the drain started by the next reopen has it from its first pass.
    scanner->SetNetworkCallback(&SinkA::Callback);
    blocker.reset();
    scanner->SetNetworkCallback(&SinkA::Callback);
    const auto got = SinkA::WaitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_STREQ(got[0].record.serialNumber, "KEPT000000001");
    EXPECT_STREQ(got[0].record.ipAddress, "10.77.1.7");
    EXPECT_STREQ(got[1].record.serialNumber, "KEPT000000002");
    EXPECT_STREQ(got[1].record.ipAddress, "10.77.1.8");
    DestroyScannerObj(scanner);
}

// A callback slow enough that the ring still holds unread datagrams when the network closes.
void SlowCallback(const NetDeviceRecord* record) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    SinkA::Callback(record);
}

TEST_F(EndpointTest, UnreadDatagramsSurviveACloseAndReopen) {
    IDetectorScanner* scanner = CreateScannerObj();
    ASSERT_NE(scanner, nullptr);
    scanner->SetNetworkCallback(&SlowCallback);
    constexpr std::size_t kReplies = 12;
    for (std::size_t i = 0; i < kReplies; ++i) {
        char serial[32];
        std::snprintf(serial, sizeof serial, "REOPEN%07zu", i);
        m_detector->SendTo("10.77.1.1", 27999, testsupport::SerialReply(229, serial));
    }
    ASSERT_GE(SinkA::WaitFor(2).size(), 2u);
    // Listener lost, then the reopen rule closes everything (the drain stops after the
    // record in hand) and opens it again.
    CScannerImplTestAccess::FailListenerReceive(scanner);
    ASSERT_TRUE(Eventually([&] { return !CScannerImplTestAccess::HasListener(scanner); }));
    ASSERT_EQ(scanner->ScanNetwork("10.77.2.1", 4), FPD_OK);
    ASSERT_LT(SinkA::Count(), kReplies) << "the drain finished before the reopen";
    const auto got = SinkA::WaitFor(kReplies, 5000);
    ASSERT_EQ(got.size(), kReplies);
    for (std::size_t i = 0; i < kReplies; ++i) {
        char serial[32];
        std::snprintf(serial, sizeof serial, "REOPEN%07zu", i);
        EXPECT_STREQ(got[i].record.serialNumber, serial);
    }
    DestroyScannerObj(scanner);
}

TEST_F(EndpointTest, DestroyIsPromptAndNoCallbackFollowsIt) {
    std::vector<double> millis;
    for (int round = 0; round < 5; ++round) {
        SinkA::Clear();
        IDetectorScanner* scanner = CreateScannerObj();
        ASSERT_NE(scanner, nullptr);
        scanner->SetNetworkCallback(&SinkA::Callback);
        // A bounded stream of replies keeps the drain busy while the scanner goes away.
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            const auto reply = testsupport::SerialReply(229, "FLOOD00000001");
            for (int i = 0; i < 3000 && !stop.load(); ++i) {
                m_detector->SendTo("10.77.1.1", 27999, reply);
                if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        ASSERT_GE(SinkA::WaitFor(1).size(), 1u);
        const auto start = std::chrono::steady_clock::now();
        DestroyScannerObj(scanner);
        millis.push_back(std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - start)
                             .count());
        const std::size_t atReturn = SinkA::Count();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(SinkA::Count(), atReturn);
        stop = true;
        sender.join();
    }
    std::sort(millis.begin(), millis.end());
    // Both threads end by interruption, not after the 200 ms grace of a forced stop.
    EXPECT_LT(millis[2], 200.0) << "median teardown in ms";
}

}  // namespace
