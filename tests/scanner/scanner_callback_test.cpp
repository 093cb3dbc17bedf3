// What a host's NetDeviceCallback may do to the scanner and what the scanner does to it: a
// callback that throws, one that destroys its scanner, callbacks that destroy each other's
// scanners, one that blocks while the host destroys the scanner, and a destroy while another
// host thread is inside ScanNetwork.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/netns.h"
#include "support/reply_frames.h"
#include "support/scanner_test_access.h"
#include "support/udp_peer.h"
#include "thread_end_watch.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

uint32_t NoAdapters(libutil::platform::AdapterInfo*, uint32_t*) {
    return libutil::platform::kAdapterListNoData;
}

template <class Condition>
bool WaitUntil(Condition condition, milliseconds limit = milliseconds(20000)) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return condition();
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

using scannertest::ThreadEndWatch;

// True when 0.0.0.0:27999 can be bound without address reuse, that is when no scanner
// holds its listener.
bool ScannerPortIsFree() { return testsupport::UdpPeer("0.0.0.0", 27999, false).ok(); }

// A watch on the scanner's I/O thread, taken on that thread.
ThreadEndWatch WatchIoThread(IDetectorScanner* scanner) {
    std::promise<ThreadEndWatch> watch;
    std::future<ThreadEndWatch> taken = watch.get_future();
    CScannerImplTestAccess::PostToIoThread(
        scanner, [&watch] { watch.set_value(ThreadEndWatch::OfCallingThread()); });
    if (taken.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {};
    return taken.get();
}

void Push(IDetectorScanner* scanner, const std::vector<uint8_t>& datagram) {
    ASSERT_EQ(CScannerImplTestAccess::Ring(scanner).Push(
                  datagram.data(), static_cast<uint32_t>(datagram.size()), "192.0.2.9", 27888),
              datagram.size());
}

// What every callback of these tests records; the callbacks are plain functions.
struct Calls {
    std::mutex mutex;
    std::vector<std::string> serials;
    void Add(const NetDeviceRecord* record) {
        std::lock_guard<std::mutex> lock(mutex);
        serials.emplace_back(record->serialNumber);
    }
    std::vector<std::string> Serials() {
        std::lock_guard<std::mutex> lock(mutex);
        return serials;
    }
};
Calls g_calls;

void RecordOnly(const NetDeviceRecord* record) { g_calls.Add(record); }

class ScannerCallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::RequireOwnNetworkNamespace();
        {
            std::lock_guard<std::mutex> lock(g_calls.mutex);
            g_calls.serials.clear();
        }
        m_scanner = CreateScannerObj();
        ASSERT_NE(m_scanner, nullptr);
        CScannerImplTestAccess::SetAdapterListSource(m_scanner, &NoAdapters);
    }
    void TearDown() override {
        if (m_scanner != nullptr) DestroyScannerObj(m_scanner);
    }

    IDetectorScanner* m_scanner = nullptr;
};

void ThrowOnSerialsBeginningWithT(const NetDeviceRecord* record) {
    g_calls.Add(record);
    if (record->serialNumber[0] != 'T') return;
    if (record->serialNumber[1] == 'R') throw std::runtime_error("host failure");
    throw 42;  // not even a std::exception
}

TEST_F(ScannerCallbackTest, ThrowingCallbackCostsOnlyItsOwnRecord) {
    m_scanner->SetNetworkCallback(&ThrowOnSerialsBeginningWithT);
    for (const char* serial : {"TRUNTIME00001", "KEPT000000001", "TINT000000001", "KEPT000000002"})
        Push(m_scanner, testsupport::SerialReply(229, serial));
    ASSERT_TRUE(WaitUntil([] { return g_calls.Serials().size() >= 4; }));
    // Several drain periods later: nothing was delivered twice and nothing is stuck.
    std::this_thread::sleep_for(milliseconds(350));
    EXPECT_EQ(g_calls.Serials(), (std::vector<std::string>{"TRUNTIME00001", "KEPT000000001",
                                                           "TINT000000001", "KEPT000000002"}));
    EXPECT_EQ(CScannerImplTestAccess::Ring(m_scanner).FillLevel(), 0u);
}

std::atomic<IDetectorScanner*> g_toDestroy{nullptr};
std::atomic<bool> g_destroyReturned{false};
std::atomic<bool> g_portFreeAfterDestroy{false};
ThreadEndWatch g_drainThread;  // written before g_destroyReturned is set
// Set once the test has stored every record in the ring: its stores stand in for the I/O
// thread's, which the destroy stops first, so they must be over before the destroy begins.
std::atomic<bool> g_pushesDone{false};

void DestroyOwnScanner(const NetDeviceRecord* record) {
    g_calls.Add(record);
    IDetectorScanner* scanner = g_toDestroy.exchange(nullptr);
    if (scanner == nullptr) return;
    WaitUntil([] { return g_pushesDone.load(); });
    g_drainThread = ThreadEndWatch::OfCallingThread();
    DestroyScannerObj(scanner);
    g_portFreeAfterDestroy = ScannerPortIsFree();
    // The callback goes on after the destroy; the scanner is freed only once it returns.
    std::this_thread::sleep_for(milliseconds(50));
    g_destroyReturned = true;
}

TEST_F(ScannerCallbackTest, DestroyFromInsideTheCallbackEndsEverythingOnceItReturns) {
    g_destroyReturned = false;
    g_portFreeAfterDestroy = false;
    g_pushesDone = false;
    g_toDestroy = m_scanner;
    m_scanner->SetNetworkCallback(&DestroyOwnScanner);
    ASSERT_FALSE(ScannerPortIsFree());
    const ThreadEndWatch ioThread = WatchIoThread(m_scanner);
    ASSERT_TRUE(ioThread.Watching());
    for (const char* serial : {"FIRST00000001", "SECOND0000001", "THIRD00000001"})
        Push(m_scanner, testsupport::SerialReply(229, serial));
    g_pushesDone = true;
    m_scanner = nullptr;  // the callback owns it now

    ASSERT_TRUE(WaitUntil([] { return g_destroyReturned.load(); }));
    EXPECT_TRUE(g_portFreeAfterDestroy);
    // Both worker threads end and the scanner is freed (LeakSanitizer checks the latter).
    EXPECT_TRUE(ioThread.Ended());  // before the destroy returned
    ASSERT_TRUE(g_drainThread.Watching());
    EXPECT_TRUE(WaitUntil([] { return g_drainThread.Ended(); }));
    std::this_thread::sleep_for(milliseconds(250));
    EXPECT_EQ(g_calls.Serials(), std::vector<std::string>{"FIRST00000001"});

    // The process goes on as before: a new scanner opens the port and delivers.
    IDetectorScanner* next = CreateScannerObj();
    ASSERT_NE(next, nullptr);
    next->SetNetworkCallback(&DestroyOwnScanner);  // g_toDestroy is null: only records
    Push(next, testsupport::SerialReply(229, "NEXT000000001"));
    EXPECT_TRUE(WaitUntil([] { return g_calls.Serials().size() == 2; }));
    DestroyScannerObj(next);
}

// ThreadSanitizer does not follow a thread cancelled inside a blocking call: it misses the
// unlocks of the unwind and then takes the next lock of the mutex for a double lock. Its
// builds check that the unwind ran the callback's destructors, the others the mutex too.
#if defined(__SANITIZE_THREAD__)
#define FPDSCAN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FPDSCAN_TSAN 1
#endif
#endif

std::atomic<bool> g_callbackEntered{false};
ThreadEndWatch g_blockedThread;  // written before g_callbackEntered is set

void SleepLong(const NetDeviceRecord*) {
    g_blockedThread = ThreadEndWatch::OfCallingThread();
    g_callbackEntered = true;
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

// Windows ends a thread by force without unwinding it: a lock the callback holds stays held
// there, and only the plain sleep is a documented case that does not abort or hang.
#if !defined(_WIN32)
#define FPDSCAN_FORCED_END_UNWINDS 1
std::mutex g_heldByCallback;
std::atomic<bool> g_callbackUnwound{false};

struct UnwindMark {
    ~UnwindMark() { g_callbackUnwound = true; }
};

void SleepLongHoldingALock(const NetDeviceRecord*) {
    const UnwindMark mark;
    const std::lock_guard<std::mutex> lock(g_heldByCallback);
    g_blockedThread = ThreadEndWatch::OfCallingThread();
    g_callbackEntered = true;
    std::this_thread::sleep_for(std::chrono::seconds(60));
}
#endif

TEST_F(ScannerCallbackTest, BlockingCallbackIsEndedByForceAfterTheGrace) {
    const struct {
        const char* name;
        NetDeviceCallback callback;
        bool holdsTheLock;
    } cases[] = {
        {"plain sleep", &SleepLong, false},
#ifdef FPDSCAN_FORCED_END_UNWINDS
        {"sleep under a lock_guard", &SleepLongHoldingALock, true},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IDetectorScanner* scanner = m_scanner != nullptr ? m_scanner : CreateScannerObj();
        m_scanner = nullptr;
        ASSERT_NE(scanner, nullptr);
        g_callbackEntered = false;
        scanner->SetNetworkCallback(c.callback);
        Push(scanner, testsupport::SerialReply(229, "BLOCKING00001"));
        ASSERT_TRUE(WaitUntil([] { return g_callbackEntered.load(); }));
        const auto start = Clock::now();
        DestroyScannerObj(scanner);
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        EXPECT_GE(took.count(), 200);  // the grace is given in full
        EXPECT_LT(took.count(), 30000);  // and the callback's 60 s are not waited out
        EXPECT_TRUE(g_blockedThread.Ended());
        if (!c.holdsTheLock) continue;
#ifdef FPDSCAN_FORCED_END_UNWINDS
        // The forced unwind ran the callback's destructors, the lock_guard's among them.
        EXPECT_TRUE(g_callbackUnwound);
#ifndef FPDSCAN_TSAN
        EXPECT_TRUE(g_heldByCallback.try_lock());
        g_heldByCallback.unlock();
#endif
        g_callbackUnwound = false;
#endif
    }
    // The process goes on after a thread was ended by force: a new scanner delivers.
    IDetectorScanner* next = CreateScannerObj();
    ASSERT_NE(next, nullptr);
    next->SetNetworkCallback(&RecordOnly);
    Push(next, testsupport::SerialReply(229, "AFTERFORCE001"));
    EXPECT_TRUE(WaitUntil([] { return g_calls.Serials().size() == 1; }));
    DestroyScannerObj(next);
    EXPECT_EQ(g_calls.Serials(), std::vector<std::string>{"AFTERFORCE001"});
}

// An adapter list that keeps the scanning thread inside ScanNetwork until released, then
// names one adapter on the loopback address.
struct HeldAdapterList {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
};
HeldAdapterList g_held;

uint32_t HoldThenOneAdapter(libutil::platform::AdapterInfo* buffer, uint32_t* size) {
    {
        std::unique_lock<std::mutex> lock(g_held.mutex);
        g_held.inside = true;
        g_held.changed.notify_all();
        g_held.changed.wait(lock, [] { return g_held.released; });
    }
    static const char* const kAddresses[] = {"127.0.0.1", nullptr};
    const libutil::platform::AdapterDescription adapter{"lo-test", kAddresses};
    return libutil::platform::LayOutAdapterList(&adapter, 1, buffer, size);
}

TEST_F(ScannerCallbackTest, DestroyWaitsForAScanInFlightOnAnotherThread) {
    g_held.inside = false;
    g_held.released = false;
    CScannerImplTestAccess::SetAdapterListSource(m_scanner, &HoldThenOneAdapter);
    IDetectorScanner* scanner = m_scanner;
    m_scanner = nullptr;

    std::atomic<int32_t> scanResult{-1};
    std::thread scanning([&] { scanResult = scanner->ScanNetwork(nullptr, 4); });
    {
        std::unique_lock<std::mutex> lock(g_held.mutex);
        ASSERT_TRUE(g_held.changed.wait_for(lock, std::chrono::seconds(20),
                                            [] { return g_held.inside; }));
    }
    std::atomic<bool> destroyed{false};
    std::thread destroying([&] {
        DestroyScannerObj(scanner);
        destroyed = true;
    });
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_FALSE(destroyed);  // the scan is still inside
    {
        std::lock_guard<std::mutex> lock(g_held.mutex);
        g_held.released = true;
        g_held.changed.notify_all();
    }
    scanning.join();
    destroying.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(scanResult, FPD_OK);
}

// Scanners whose callbacks destroy other scanners of the process. Scanner i has one record,
// whose serial ends in its digit i; its callback waits until every scanner of the test is
// inside its callback, then destroys the scanners that the case names, one after the other.
struct Destroyers {
    std::vector<IDetectorScanner*> scanners;
    std::vector<std::vector<int>> victims;  // per scanner, whom its callback destroys
    ThreadEndWatch drainThreads[3];
    std::atomic<int> entered{0};
    std::atomic<bool> returned[3];
    // Per destroy that a callback made: whether the victim's callback had returned by then.
    std::atomic<int> victimStillInsideAfterDestroy{0};
    std::atomic<int> done{0};
    // Set once the test has stored every record (see g_pushesDone).
    std::atomic<bool> pushed{false};
};
Destroyers* g_destroyers = nullptr;

void DestroyOthers(const NetDeviceRecord* record) {
    Destroyers& d = *g_destroyers;
    const int self = record->serialNumber[12] - '0';
    if (d.returned[self]) return;
    d.drainThreads[self] = ThreadEndWatch::OfCallingThread();
    ++d.entered;
    WaitUntil([&d] { return d.entered.load() == static_cast<int>(d.scanners.size()); },
              milliseconds(5000));
    WaitUntil([&d] { return d.pushed.load(); }, milliseconds(5000));
    for (const int victim : d.victims[self]) {
        DestroyScannerObj(d.scanners[victim]);
        // A victim that destroys nothing itself has left its callback when the destroy returns.
        if (d.victims[victim].empty() && !d.returned[victim]) ++d.victimStillInsideAfterDestroy;
    }
    // A victim's callback that is not inside a destroy of its own finishes at leisure.
    if (d.victims[self].empty()) std::this_thread::sleep_for(milliseconds(30));
    d.returned[self] = true;
    ++d.done;
}

TEST_F(ScannerCallbackTest, CallbacksThatDestroyEachOthersScannersEndCleanly) {
    const struct {
        const char* name;
        std::vector<std::vector<int>> victims;
    } cases[] = {
        {"two destroying each other", {{1}, {0}}},
        {"three in a ring", {{1}, {2}, {0}}},
        {"two destroying each other, one of them a third as well", {{1, 2}, {0}, {}}},
        {"the first to find stops the others", {{1, 2}, {}, {}}},
    };
    DestroyScannerObj(m_scanner);
    m_scanner = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Destroyers d;
        d.victims = c.victims;
        for (auto& r : d.returned) r = false;
        const int count = static_cast<int>(c.victims.size());
        for (int i = 0; i < count; ++i) {
            IDetectorScanner* scanner = CreateScannerObj();
            ASSERT_NE(scanner, nullptr);
            CScannerImplTestAccess::SetAdapterListSource(scanner, &NoAdapters);
            d.scanners.push_back(scanner);
        }
        // Scanners that nobody destroys are the test's to end.
        std::vector<bool> destroyed(count, false);
        for (const auto& v : c.victims)
            for (int victim : v) destroyed[victim] = true;
        g_destroyers = &d;
        for (int i = 0; i < count; ++i) {
            d.scanners[i]->SetNetworkCallback(&DestroyOthers);
            const std::string serial = "DESTROYER000" + std::to_string(i);
            Push(d.scanners[i], testsupport::SerialReply(229, serial.c_str()));
        }
        d.pushed = true;
        // Every callback that runs returns; the process is not ended by an abort.
        ASSERT_TRUE(WaitUntil([&] {
            for (int i = 0; i < count; ++i)
                if (!c.victims[i].empty() && !d.returned[i]) return false;
            return true;
        }));
        for (int i = 0; i < count; ++i)
            if (!destroyed[i]) DestroyScannerObj(d.scanners[i]);
        ASSERT_TRUE(WaitUntil([&] { return d.done.load() == count; }));
        EXPECT_EQ(d.victimStillInsideAfterDestroy, 0);
        // Each scanner's drain thread ends, so each scanner was freed (LeakSanitizer checks
        // the memory), and the port is free again.
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(d.drainThreads[i].Watching());
            EXPECT_TRUE(WaitUntil([&] { return d.drainThreads[i].Ended(); })) << i;
        }
        EXPECT_TRUE(ScannerPortIsFree());
        g_destroyers = nullptr;
    }
    // The process goes on: a new scanner delivers.
    IDetectorScanner* next = CreateScannerObj();
    ASSERT_NE(next, nullptr);
    next->SetNetworkCallback(&RecordOnly);
    Push(next, testsupport::SerialReply(229, "AFTERRING0001"));
    EXPECT_TRUE(WaitUntil([] { return g_calls.Serials().size() == 1; }));
    DestroyScannerObj(next);
}

}  // namespace
