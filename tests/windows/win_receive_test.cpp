// The receive path on Windows, in a network namespace: a datagram longer than the largest
// reply fails its receive with WSAEMSGSIZE there, which the socket layer hands on as a full
// buffer. It is dropped, and the listener goes on receiving. And the switch that keeps ICMP
// unreachable reports from failing a UDP socket's receives.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <fpdscan/fpdscan.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/udp_unreachable_reports.h"
#include "support/netns.h"
#include "support/record_sink.h"
#include "support/reply_frames.h"
#include "support/udp_peer.h"

namespace {

using Sink = testsupport::RecordSink<0>;

TEST(WinReceiveTest, OverlongDatagramsAreDroppedAndTheListenerReceivesOn) {
    testsupport::RequireOwnNetworkNamespace();
    ASSERT_TRUE(testsupport::AddVethPair("fw0", {"10.77.7.1/24", "10.77.7.2/24"}));
    Sink::Clear();
    IDetectorScanner* scanner = CreateScannerObj();
    ASSERT_NE(scanner, nullptr);
    scanner->SetNetworkCallback(&Sink::Callback);
    {
        testsupport::UdpPeer detector("10.77.7.2", 27888, false);
        ASSERT_TRUE(detector.ok());
        // Each over-long datagram would decode as a device if it were stored cut to 1472 or
        // 1473 bytes; each valid reply after it must still arrive.
        const struct {
            const char* serial;
            std::size_t length;
            bool kept;
        } cases[] = {
            {"OVERLONG00001", 1473, false}, {"LARGEST000001", 1472, true},
            {"OVERLONG00002", 1474, false}, {"OVERLONG00003", 9000, false},
            {"SMALL00000001", 0, true},
        };
        std::size_t kept = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.serial);
            auto datagram = testsupport::SerialReply(229, c.serial);
            if (c.length != 0) datagram.resize(c.length, 0xEE);
            // To the listener on 0.0.0.0: no send socket is bound to this address.
            detector.SendTo("10.77.7.1", 27999, datagram);
            if (c.kept) {
                const auto got = Sink::WaitFor(++kept);
                ASSERT_EQ(got.size(), kept);
                EXPECT_STREQ(got.back().record.serialNumber, c.serial);
            }
        }
        const auto all = Sink::WaitFor(kept, 300);
        EXPECT_EQ(all.size(), kept);
    }
    DestroyScannerObj(scanner);
    testsupport::DeleteLink("fw0");
}

TEST(WinReceiveTest, UnreachableReportsAreTurnedOffPerUdpSocket) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(udp, INVALID_SOCKET);
    EXPECT_TRUE(libutil::platform::DisablePortUnreachableReports(
        static_cast<libutil::platform::NativeSocket>(udp)));
    closesocket(udp);
    WSACleanup();
}

}  // namespace
