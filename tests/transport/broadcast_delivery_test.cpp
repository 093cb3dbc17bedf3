// Each datagram that reaches the machine once is stored once and acknowledged at most once,
// whichever of the scanner's sockets the system hands it to. Windows (and Wine, which copies
// its rule) hands a broadcast to every socket bound to the receiving interface's address as
// well as to the listener; Linux to the listener only. The detector runs in a neighbouring
// namespace, so that each datagram crosses a wire exactly once.
#include <gtest/gtest.h>

#include <fpdscan/fpdscan.h>

#include <map>
#include <string>
#include <vector>

#include "support/neighbour_detector.h"
#include "support/record_sink.h"
#include "support/reply_frames.h"

namespace {

using Sink = testsupport::RecordSink<0>;

struct Send {
    const char* from;  // the detector's address
    const char* to;    // a broadcast address or the scanner's
    std::string serial;
    bool e5;
    bool askAck;
    uint32_t frameId;
};

struct Scenario {
    const char* name;
    std::vector<std::string> links;     // NAME:LOCAL/24:PEER/24
    std::vector<const char*> scanFrom;  // null: every adapter
    std::vector<Send> sends;
};

class BroadcastDeliveryTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(BroadcastDeliveryTest, EachDatagramIsStoredOnceAndAcknowledgedAtMostOnce) {
    const Scenario& scenario = GetParam();
    std::vector<testsupport::PlannedDatagram> plan;
    for (const Send& s : scenario.sends) {
        auto frame = testsupport::SerialReply(229, s.serial);
        if (s.e5) frame = testsupport::WrapE5(frame, s.askAck, s.frameId);
        plan.push_back({s.from, s.to, frame});
    }
    testsupport::NeighbourDetector detector(scenario.name, scenario.links, plan);
    ASSERT_TRUE(detector.ok());

    Sink::Clear();
    IDetectorScanner* scanner = CreateScannerObj();
    ASSERT_NE(scanner, nullptr);
    scanner->SetNetworkCallback(&Sink::Callback);
    // Both generations: each address gets a send socket per request, the first one retiring.
    for (const char* from : scenario.scanFrom) ASSERT_EQ(scanner->ScanNetwork(from, 0), FPD_OK);
    ASSERT_TRUE(detector.SendAndWait());
    // The drain runs every 100 ms; anything stored twice shows within a few periods.
    Sink::WaitFor(scenario.sends.size() + 1, 500);
    DestroyScannerObj(scanner);

    std::map<std::string, int> stored;
    for (const auto& r : Sink::WaitFor(0, 0)) ++stored[r.record.serialNumber];
    std::map<uint32_t, int> acks = detector.Acknowledgements();
    for (const Send& s : scenario.sends) {
        SCOPED_TRACE(s.serial + " to " + s.to);
        EXPECT_EQ(stored[s.serial], 1);
        EXPECT_EQ(acks[s.frameId], s.e5 && s.askAck ? 1 : 0);
    }
    EXPECT_EQ(stored.size(), scenario.sends.size());
}

std::vector<Send> EachDeliveryFrom(const char* detector, const char* subnetBroadcast,
                                   const char* scanner, const char* tag, uint32_t firstId) {
    std::vector<Send> sends;
    const char* destinations[] = {"255.255.255.255", subnetBroadcast, scanner};
    const char* kinds[] = {"L", "S", "U"};
    uint32_t id = firstId;
    for (int d = 0; d < 3; ++d) {
        for (int variant = 0; variant < 3; ++variant) {
            // Generation 4; generation 5 without and with a request for acknowledgement.
            std::string serial = std::string(tag) + kinds[d] + std::to_string(variant);
            serial.resize(13, '0');
            sends.push_back({detector, destinations[d], serial, variant > 0, variant == 2, id++});
        }
    }
    return sends;
}

std::vector<Send> Both(std::vector<Send> a, const std::vector<Send>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, BroadcastDeliveryTest,
    ::testing::Values(
        Scenario{"one",
                 {"fba:10.77.21.1/24:10.77.21.2/24"},
                 {"10.77.21.1"},
                 EachDeliveryFrom("10.77.21.2", "10.77.21.255", "10.77.21.1", "ONE", 100)},
        Scenario{"several",
                 {"fbb:10.77.22.1/24:10.77.22.2/24", "fbc:10.77.23.1/24:10.77.23.2/24"},
                 {nullptr},
                 Both(EachDeliveryFrom("10.77.22.2", "10.77.22.255", "10.77.22.1", "TWOA", 200),
                      EachDeliveryFrom("10.77.23.2", "10.77.23.255", "10.77.23.1", "TWOB",
                                       300))}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
