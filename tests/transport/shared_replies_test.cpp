// Several scanners of one process that scan from one address at once each see every reply
// once. The system hands a unicast reply to one socket only (the one bound last), whose
// scanner shares it with the others; a broadcast reaches every listener by itself and is not
// shared. A frame that asks for an acknowledgement is acknowledged by the scanner that
// received it, once. The detector runs in a neighbouring namespace, so that each datagram
// crosses a wire exactly once and the acknowledgements can be counted there.
#include <gtest/gtest.h>

#include <fpdscan/fpdscan.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/neighbour_detector.h"
#include "support/netns.h"
#include "support/record_sink.h"
#include "support/reply_frames.h"
#include "support/scanner_test_access.h"
#include "support/udp_peer.h"

namespace {

using Sink0 = testsupport::RecordSink<0>;
using Sink1 = testsupport::RecordSink<1>;
using Sink2 = testsupport::RecordSink<2>;

struct SinkOps {
    NetDeviceCallback callback;
    void (*clear)();
    std::vector<testsupport::ReceivedRecord> (*waitFor)(std::size_t, int);
    std::size_t (*count)();
};

const SinkOps kSinks[] = {
    {&Sink0::Callback, &Sink0::Clear, &Sink0::WaitFor, &Sink0::Count},
    {&Sink1::Callback, &Sink1::Clear, &Sink1::WaitFor, &Sink1::Count},
    {&Sink2::Callback, &Sink2::Clear, &Sink2::WaitFor, &Sink2::Count},
};

struct Send {
    std::string to;  // a broadcast address or the scanners' address
    std::string serial;
    bool e5;
    bool askAck;
    uint32_t frameId;
    bool broadcast;
};

std::string Serial(const std::string& tag, int i) {
    const std::string number = std::to_string(i);
    return tag + std::string(13 - tag.size() - number.size(), '0') + number;
}

std::map<std::string, int> SerialCounts(const std::vector<testsupport::ReceivedRecord>& got) {
    std::map<std::string, int> serials;
    for (const auto& r : got) ++serials[r.record.serialNumber];
    return serials;
}

// Two scanners of this process reporting into Sink0 and Sink1, destroyed at the end of scope.
struct TwoScanners {
    TwoScanners() {
        Sink0::Clear();
        Sink1::Clear();
        a = CreateScannerObj();
        b = CreateScannerObj();
        if (a != nullptr) a->SetNetworkCallback(&Sink0::Callback);
        if (b != nullptr) b->SetNetworkCallback(&Sink1::Callback);
    }
    ~TwoScanners() {
        if (a != nullptr) DestroyScannerObj(a);
        if (b != nullptr) DestroyScannerObj(b);
    }
    TwoScanners(const TwoScanners&) = delete;
    TwoScanners& operator=(const TwoScanners&) = delete;

    IDetectorScanner* a;
    IDetectorScanner* b;
};

// Three detectors answering by unicast in each form, and the broadcast forms.
std::vector<Send> Plan(const std::string& local, const std::string& subnetBroadcast) {
    std::vector<Send> sends;
    uint32_t id = 1000;
    int n = 0;
    for (int detector = 0; detector < 3; ++detector) {
        for (int variant = 0; variant < 3; ++variant)
            sends.push_back({local, Serial("UNI", n++), variant > 0, variant == 2, id++, false});
    }
    for (const std::string& to : {std::string("255.255.255.255"), subnetBroadcast}) {
        for (int variant = 0; variant < 3; ++variant)
            sends.push_back({to, Serial("BC", n++), variant > 0, variant == 2, id++, true});
    }
    return sends;
}

class SharedRepliesTest : public ::testing::TestWithParam<int> {};

TEST_P(SharedRepliesTest, EachScannerGetsEachReplyOnceAndEachAskingFrameIsAcknowledgedOnce) {
    const int scanners = GetParam();
    const std::string subnet = "10.77." + std::to_string(40 + scanners);
    const std::string local = subnet + ".1";
    const std::string peer = subnet + ".2";
    const std::vector<Send> sends = Plan(local, subnet + ".255");
    std::vector<testsupport::PlannedDatagram> plan;
    for (const Send& s : sends) {
        auto frame = testsupport::SerialReply(229, s.serial);
        if (s.e5) frame = testsupport::WrapE5(frame, s.askAck, s.frameId);
        plan.push_back({peer, s.to, frame});
    }
    testsupport::NeighbourDetector detector("shared" + std::to_string(scanners),
                                            {"fsh" + std::to_string(scanners) + ":" + local +
                                             "/24:" + peer + "/24"},
                                            plan);
    ASSERT_TRUE(detector.ok());

    std::vector<IDetectorScanner*> all;
    for (int i = 0; i < scanners; ++i) {
        kSinks[i].clear();
        all.push_back(CreateScannerObj());
        ASSERT_NE(all.back(), nullptr);
        all.back()->SetNetworkCallback(kSinks[i].callback);
    }
    // One scan after the other, as fast as they go: each binds a send socket of its own to
    // the one address, and the last one bound takes every unicast reply.
    for (IDetectorScanner* scanner : all) ASSERT_EQ(scanner->ScanNetwork(local.c_str(), 0), FPD_OK);
    ASSERT_TRUE(detector.SendAndWait());
    // Anything stored twice shows within a few drain periods of the last record.
    for (int i = 0; i < scanners; ++i) kSinks[i].waitFor(sends.size() + 1, 500);
    for (IDetectorScanner* scanner : all) DestroyScannerObj(scanner);

    const std::map<uint32_t, int> acks = detector.Acknowledgements();
    for (int i = 0; i < scanners; ++i) {
        SCOPED_TRACE("scanner " + std::to_string(i));
        std::map<std::string, int> stored = SerialCounts(kSinks[i].waitFor(0, 0));
        for (const Send& s : sends) EXPECT_EQ(stored[s.serial], 1) << s.serial << " to " << s.to;
        EXPECT_EQ(stored.size(), sends.size());
    }
    for (const Send& s : sends) {
        SCOPED_TRACE(s.serial + " to " + s.to);
        const auto found = acks.find(s.frameId);
        const int got = found == acks.end() ? 0 : found->second;
        // A broadcast reaches each scanner's listener, and each acknowledges its own copy.
        const int expected = !s.askAck ? 0 : s.broadcast ? scanners : 1;
        EXPECT_EQ(got, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Scanners, SharedRepliesTest, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Scanners";
                         });

// A detector beside the scanners on one link of the test's namespace.
class SharedRepliesLocalTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::RequireOwnNetworkNamespace();
        ASSERT_TRUE(testsupport::AddVethPair("fsd0", {"10.77.48.1/24", "10.77.48.2/24"}));
        m_detector.reset(new testsupport::UdpPeer("10.77.48.2", 0, false));
        ASSERT_TRUE(m_detector->ok());
    }
    void TearDown() override {
        m_detector.reset();
        testsupport::DeleteLink("fsd0");
    }

    std::unique_ptr<testsupport::UdpPeer> m_detector;
};

// Without a send socket for the address, a unicast reply reaches one listener, the one bound
// last; it is shared and acknowledged once. A broadcast reaches every listener and is not.
TEST_F(SharedRepliesLocalTest, AUnicastThatReachesAListenerIsSharedABroadcastIsNot) {
    const TwoScanners scanners;
    ASSERT_TRUE(scanners.a && scanners.b);
    const auto frame = testsupport::SerialReply(229, "LISTENED00001");
    m_detector->SendTo("10.77.48.1", 27999, testsupport::WrapE5(frame, true, 77));
    m_detector->SendTo("10.77.48.255", 27999,
                       testsupport::SerialReply(229, "BROADCAST0001"));
    const auto ack = m_detector->Receive(2000);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->bytes.size(), 24u);
    EXPECT_FALSE(m_detector->Receive(300));  // one acknowledgement only
    for (const auto& got : {Sink0::WaitFor(3, 500), Sink1::WaitFor(3, 500)}) {
        EXPECT_EQ(SerialCounts(got), (std::map<std::string, int>{{"BROADCAST0001", 1},
                                                                  {"LISTENED00001", 1}}));
    }
}

// An empty datagram is stored by no ring, so it is not shared either; the replies after it
// are, once each. Its take holds no other datagram to share: the broadcast taken with it is
// not shared. Both ways in: the listener, and the send socket that a scan bound.
TEST_F(SharedRepliesLocalTest, AnEmptyUnicastIsNotSharedAndTheNextReplyIs) {
    for (const bool scanFirst : {false, true}) {
        SCOPED_TRACE(scanFirst ? "to a send socket" : "to a listener");
        const TwoScanners scanners;
        ASSERT_TRUE(scanners.a && scanners.b);
        if (scanFirst) {
            ASSERT_EQ(scanners.a->ScanNetwork("10.77.48.1", 4), FPD_OK);
            ASSERT_EQ(scanners.b->ScanNetwork("10.77.48.1", 4), FPD_OK);
        }
        m_detector->SendTo("10.77.48.1", 27999, {});
        m_detector->SendTo("10.77.48.255", 27999, testsupport::SerialReply(229, "BROADCAST0002"));
        // Each listener took the broadcast, so the empty datagram queued before it was taken.
        EXPECT_EQ(Sink0::WaitFor(1, 3000).size(), 1u);
        EXPECT_EQ(Sink1::WaitFor(1, 3000).size(), 1u);
        m_detector->SendTo("10.77.48.1", 27999, testsupport::SerialReply(229, "AFTEREMPTY001"));
        for (const auto& got : {Sink0::WaitFor(3, 500), Sink1::WaitFor(3, 500)}) {
            EXPECT_EQ(SerialCounts(got), (std::map<std::string, int>{{"AFTEREMPTY001", 1},
                                                                      {"BROADCAST0002", 1}}));
        }
    }
}

std::atomic<IDetectorScanner*> g_destroyInCallback{nullptr};
std::atomic<bool> g_destroyedInCallback{false};

void DestroyingCallback(const NetDeviceRecord* record) {
    Sink2::Callback(record);
    if (IDetectorScanner* self = g_destroyInCallback.exchange(nullptr)) {
        DestroyScannerObj(self);
        g_destroyedInCallback.store(true);
    }
}

// Destroys scanners while the others receive a stream of unicast replies: the one whose
// socket takes them (and shares them), one that copies are posted to, and one from inside its
// own callback. The survivor goes on seeing every reply. Under the sanitizer builds this is
// the test of the sharing's lifetimes.
TEST_F(SharedRepliesLocalTest, DestroyingScannersWhileTheOthersReceiveIsClean) {
    struct Case {
        const char* name;
        int victim;  // of the three, bound in this order; the last takes the unicast replies
        bool fromItsCallback;
    };
    const Case cases[] = {
        {"the scanner that shares", 2, false},
        {"a scanner copies are posted to", 1, false},
        {"a scanner from inside its own callback", 2, true},
    };
    constexpr int kRounds = 10;
    constexpr int kPerRound = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const SinkOps& sink : kSinks) sink.clear();
        g_destroyedInCallback.store(false);
        IDetectorScanner* scanners[3];
        for (int i = 0; i < 3; ++i) {
            scanners[i] = CreateScannerObj();
            ASSERT_NE(scanners[i], nullptr);
            scanners[i]->SetNetworkCallback(c.fromItsCallback && i == c.victim
                                                ? &DestroyingCallback
                                                : kSinks[i].callback);
        }
        for (IDetectorScanner* scanner : scanners)
            ASSERT_EQ(scanner->ScanNetwork("10.77.48.1", 4), FPD_OK);
        if (c.fromItsCallback) g_destroyInCallback.store(scanners[c.victim]);
        // The stream is paced by what scanner 0 has seen, so that it spans many drain
        // periods and the destroy falls inside it.
        std::thread sender([this] {
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kPerRound; ++i)
                    m_detector->SendTo(
                        "10.77.48.1", 27999,
                        testsupport::SerialReply(229, Serial("FLOW", round * kPerRound + i)));
                Sink0::WaitFor(static_cast<std::size_t>((round + 1) * kPerRound), 300);
            }
        });
        if (c.fromItsCallback) {
            for (int i = 0; i < 500 && !g_destroyedInCallback.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(g_destroyedInCallback.load());
        } else {
            Sink0::WaitFor(kRounds * kPerRound / 4, 3000);
            DestroyScannerObj(scanners[c.victim]);
        }
        sender.join();
        // Scanner 0 sees each reply at most once; all of them while the scanner whose socket
        // takes them lives. What the system had queued on a socket that closes is lost with it.
        const auto flow = Sink0::WaitFor(kRounds * kPerRound, 1000);
        const std::map<std::string, int> seen = SerialCounts(flow);
        for (const auto& entry : seen) EXPECT_EQ(entry.second, 1) << entry.first;
        if (c.victim != 2) {
            EXPECT_EQ(flow.size(), static_cast<std::size_t>(kRounds * kPerRound));
        }
        // After the victim is gone each survivor gets a late reply exactly once. Copies of
        // the stream may still be on their way to a survivor other than scanner 0 (on a loaded
        // machine its I/O thread and drain run late), so only the late serial is counted.
        for (const SinkOps& sink : kSinks) sink.clear();
        m_detector->SendTo("10.77.48.1", 27999, testsupport::SerialReply(229, "LATE000000000"));
        auto lateCount = [](const std::vector<testsupport::ReceivedRecord>& got) {
            std::size_t n = 0;
            for (const auto& r : got) n += std::string(r.record.serialNumber) == "LATE000000000";
            return n;
        };
        for (int i = 0; i < 3; ++i) {
            if (i == c.victim) continue;
            SCOPED_TRACE(i);
            // Bounded only as a guard against a hang; then a while for a second copy to show.
            for (int wait = 0; wait < 300 && lateCount(kSinks[i].waitFor(0, 0)) == 0; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto got = kSinks[i].waitFor(static_cast<std::size_t>(-1), 300);
            for (const auto& r : got) {
                const std::string serial = r.record.serialNumber;
                EXPECT_TRUE(serial == "LATE000000000" || serial.rfind("FLOW", 0) == 0) << serial;
            }
            EXPECT_EQ(lateCount(got), 1u);
        }
        EXPECT_EQ(kSinks[c.victim].count(), 0u);
        for (int i = 0; i < 3; ++i)
            if (i != c.victim) DestroyScannerObj(scanners[i]);
    }
}

}  // namespace
