// Replies arriving on the listener and on the send socket reach the host's callback on the
// drain thread; generation-5 frames that ask for it are acknowledged with the exact bytes.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/datagram_batch.h"
#include "support/netns.h"
#include "support/record_sink.h"
#include "support/reply_frames.h"
#include "support/scanner_test_access.h"
#include "support/udp_peer.h"

using testsupport::UdpPeer;
using Sink = testsupport::RecordSink<0>;
#if defined(_WIN32)
using NativeSocketType = SOCKET;
#else
using NativeSocketType = int;
#endif

namespace {

std::vector<uint8_t> ExpectedAck(uint32_t frameId) {
    std::vector<uint8_t> ack = {0x70, 0x5F, 0xAB, 0x9D, 0x02, 0x00};
    ack.resize(20, 0);
    for (int i = 0; i < 4; ++i) ack.push_back(static_cast<uint8_t>(frameId >> (8 * i)));
    return ack;
}

// Makes the scanner's listener report an ICMP unreachable as a failure of its next receive,
// as Windows does by default; Linux does so on an unconnected socket with IP_RECVERR.
void ReportUnreachableOnListener(IDetectorScanner* scanner) {
#if defined(_WIN32)
    (void)scanner;
#else
    const int on = 1;
    const auto fd = static_cast<int>(CScannerImplTestAccess::ListenerHandle(scanner));
    ASSERT_EQ(setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0);
#endif
}

uint16_t InternetChecksum(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to) {
    uint32_t sum = 0;
    for (std::size_t i = from; i < to; i += 2)
        sum += static_cast<uint32_t>(bytes[i] << 8) | (i + 1 < to ? bytes[i + 1] : 0);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Sends to 10.77.1.1, from a raw socket, the ICMP "port unreachable" that `host` would send
// in answer to an acknowledgement from 10.77.1.1:27999 to host:port; any machine on the path
// can send such a message. False when no raw socket can be made.
bool SendPortUnreachable(const char* host, uint16_t port) {
    in_addr listener{};
    in_addr peer{};
    inet_pton(AF_INET, "10.77.1.1", &listener);
    inet_pton(AF_INET, host, &peer);
    std::vector<uint8_t> icmp = {3, 3, 0, 0, 0, 0, 0, 0};  // type, code, checksum, unused
    // The header of the datagram it answers, and the first 8 bytes of that datagram.
    const uint16_t total = 20 + 8 + 24;
    const uint8_t ip[20] = {0x45, 0, total >> 8, total & 0xFF, 0, 0, 0, 0, 64, 17, 0, 0};
    icmp.insert(icmp.end(), ip, ip + 20);
    std::memcpy(&icmp[8 + 12], &listener, 4);
    std::memcpy(&icmp[8 + 16], &peer, 4);
    const uint16_t ipSum = InternetChecksum(icmp, 8, 28);
    icmp[8 + 10] = ipSum >> 8;
    icmp[8 + 11] = ipSum & 0xFF;
    const uint8_t udp[8] = {27999 >> 8, 27999 & 0xFF, static_cast<uint8_t>(port >> 8),
                            static_cast<uint8_t>(port & 0xFF), 0, 8 + 24, 0, 0};
    icmp.insert(icmp.end(), udp, udp + 8);
    const uint16_t sum = InternetChecksum(icmp, 0, icmp.size());
    icmp[2] = sum >> 8;
    icmp[3] = sum & 0xFF;

    const auto raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
#if defined(_WIN32)
    if (raw == INVALID_SOCKET) return false;
#else
    if (raw < 0) return false;
#endif
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = listener;
    const auto sent = sendto(raw, reinterpret_cast<const char*>(icmp.data()),
                             static_cast<int>(icmp.size()), 0,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
#if defined(_WIN32)
    closesocket(raw);
#else
    close(raw);
#endif
    return sent >= 0 && static_cast<std::size_t>(sent) == icmp.size();
}

class ReceivePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::RequireOwnNetworkNamespace();
        ASSERT_TRUE(testsupport::AddVethPair("fx0", {"10.77.1.1/24", "10.77.1.2/24"}));
        Sink::Clear();
        m_scanner = CreateScannerObj();
        ASSERT_NE(m_scanner, nullptr);
        m_scanner->SetNetworkCallback(&Sink::Callback);
        m_detector.reset(new UdpPeer("10.77.1.2", 0, false));
        ASSERT_TRUE(m_detector->ok());
    }
    void TearDown() override {
        DestroyScannerObj(m_scanner);
        m_detector.reset();
        testsupport::DeleteLink("fx0");
    }

    IDetectorScanner* m_scanner = nullptr;
    std::unique_ptr<UdpPeer> m_detector;
};

TEST_F(ReceivePathTest, EachVariantOnEachSocketReachesTheCallbackOnTheDrainThread) {
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        int32_t productCode;
        int32_t configByte;
        const char* serial;
    };
    const Case cases[] = {
        {"serial13 gen4", testsupport::SerialReply(229, "ABCDEFGHIJKLM"), 229, 0,
         "ABCDEFGHIJKLM"},
        {"serial19 gen5", testsupport::WrapE5(testsupport::SerialReply(111, "0123456789ABCDEFGHI"),
                                              false, 0),
         111, 0, "0123456789ABCDEFGHI"},
        {"config256 gen4", testsupport::ConfigReply256(146, 7, "SN00000000042"), 146, 7,
         "SN00000000042"},
    };
    // Without a send socket for 127.0.0.1 a datagram to it lands on the listener; after a
    // scan from 10.77.1.1 the send socket bound there is the closer match for that address.
    ASSERT_EQ(m_scanner->ScanNetwork("10.77.1.1", 4), FPD_OK);
    const char* const targets[] = {"127.0.0.1", "10.77.1.1"};
    std::size_t expected = 0;
    for (const char* target : targets) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " to " + target);
            m_detector->SendTo(target, 27999, c.datagram);
            const auto got = Sink::WaitFor(++expected);
            ASSERT_EQ(got.size(), expected);
            const NetDeviceRecord& r = got.back().record;
            EXPECT_EQ(r.productCode, c.productCode);
            EXPECT_EQ(r.configByte, c.configByte);
            EXPECT_STREQ(r.serialNumber, c.serial);
            EXPECT_STREQ(r.ipAddress, "10.77.1.2");
            EXPECT_NE(got.back().thread, std::this_thread::get_id());
            EXPECT_EQ(got.back().thread, got.front().thread);
        }
    }
}

TEST_F(ReceivePathTest, AcknowledgesFramesThatAskWithTheirOwnIds) {
    const auto frame = testsupport::SerialReply(229, "ABCDEFGHIJKLM");
    m_detector->SendTo("10.77.1.1", 27999, testsupport::WrapE5(frame, true, 0x04030201));
    m_detector->SendTo("10.77.1.1", 27999, testsupport::WrapE5(frame, true, 0xA1B2C3D4));
    auto first = m_detector->Receive(2000);
    auto second = m_detector->Receive(2000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->bytes, ExpectedAck(0x04030201));
    EXPECT_EQ(second->bytes, ExpectedAck(0xA1B2C3D4));
    EXPECT_EQ(first->fromPort, 27999);  // sent through the listener

    // The bare 24-byte header that asks is acknowledged and stored too (it decodes to nothing).
    std::vector<uint8_t> header = testsupport::WrapE5({}, true, 0x11223344);
    m_detector->SendTo("10.77.1.1", 27999, header);
    auto third = m_detector->Receive(2000);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->bytes, ExpectedAck(0x11223344));
    EXPECT_EQ(Sink::WaitFor(2).size(), 2u);
}

TEST_F(ReceivePathTest, NoAcknowledgementWhenNotAskedOrTooShort) {
    const auto frame = testsupport::SerialReply(229, "ABCDEFGHIJKLM");
    m_detector->SendTo("10.77.1.1", 27999, testsupport::WrapE5(frame, false, 7));
    std::vector<uint8_t> shortHeader = testsupport::WrapE5({}, true, 7);
    shortHeader.pop_back();  // 23 bytes
    m_detector->SendTo("10.77.1.1", 27999, shortHeader);
    EXPECT_EQ(Sink::WaitFor(1).size(), 1u);  // the unasked frame is still delivered
    EXPECT_FALSE(m_detector->Receive(300));
}

TEST_F(ReceivePathTest, WithoutListenerSendSocketStoresButDoesNotAcknowledge) {
    ASSERT_EQ(m_scanner->ScanNetwork("10.77.1.1", 5), FPD_OK);
    CScannerImplTestAccess::FailListenerReceive(m_scanner);
    for (int i = 0; i < 100 && CScannerImplTestAccess::HasListener(m_scanner); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(CScannerImplTestAccess::HasListener(m_scanner));

    const auto frame = testsupport::SerialReply(229, "ABCDEFGHIJKLM");
    m_detector->SendTo("10.77.1.1", 27999, testsupport::WrapE5(frame, true, 9));
    EXPECT_EQ(Sink::WaitFor(1).size(), 1u);
    EXPECT_FALSE(m_detector->Receive(300));
    // While the listener is lost a scan sends nothing... until the next ScanNetwork reopens.
}

TEST_F(ReceivePathTest, RepliesQueuedOnTheSendSocketSurviveTheNextSend) {
    // The generation-4 request's socket gets the replies; they pile up in its queue while the
    // I/O thread is held busy, and the generation-5 request replaces the socket meanwhile.
    ASSERT_EQ(m_scanner->ScanNetwork("10.77.1.1", 4), FPD_OK);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    CScannerImplTestAccess::PostToIoThread(m_scanner, [released] { released.wait(); });
    constexpr int kReplies = 30;
    for (int i = 0; i < kReplies; ++i) {
        char serial[32];
        std::snprintf(serial, sizeof serial, "QUEUED%07d", i);
        m_detector->SendTo("10.77.1.1", 27999, testsupport::SerialReply(229, serial));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(m_scanner->ScanNetwork("10.77.1.1", 5), FPD_OK);
    release.set_value();
    const auto got = Sink::WaitFor(kReplies);
    EXPECT_EQ(got.size(), static_cast<std::size_t>(kReplies));
}

std::string Serial(const char* prefix, int i) {
    char serial[32];
    std::snprintf(serial, sizeof serial, "%s%08d", prefix, i);
    return serial;
}

TEST_F(ReceivePathTest, QueuedRepliesAreTakenInBatchesInOrderAndReceivingGoesOn) {
    // Replies pile up on the send socket while the I/O thread is held busy; one completion
    // then takes what is queued in bounded batches until the queue reports would-block. More
    // replies than one batch takes, so batches end both on the bound and on an empty queue;
    // in the retiring cases the next send replaces the socket while they wait. The pile-up
    // meets either the socket's first receive, or a loop that has already taken a reply and
    // found its queue empty, which waits for readiness where the system batches receives.
    // When the scan has moved on to another address before the burst, as a scan of every
    // adapter does, the burst still finds the socket of its own address, not the listener's
    // small queue. A late reply afterwards shows that receiving goes on.
    struct Case {
        const char* name;
        const char* nextFrom;  // where the next request goes out from, if anywhere
        bool nextBeforeBurst;
        bool loopAlreadyWaiting;
    };
    const Case cases[] = {
        {"current send socket, first receive", nullptr, false, false},
        {"current send socket, waiting loop", nullptr, false, true},
        {"retiring send socket, first receive", "10.77.1.1", false, false},
        {"retiring send socket, waiting loop", "10.77.1.1", false, true},
        {"send socket of an address left behind", "127.0.0.1", true, false},
    };
    constexpr int kReplies = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sink::Clear();
        ASSERT_EQ(m_scanner->ScanNetwork("10.77.1.1", 4), FPD_OK);
        std::size_t before = 0;
        if (c.loopAlreadyWaiting) {
            m_detector->SendTo("10.77.1.1", 27999,
                               testsupport::SerialReply(229, Serial("FIRST", 0).c_str()));
            ASSERT_EQ(Sink::WaitFor(1).size(), 1u);
            before = 1;
        }
        if (c.nextBeforeBurst) {
            ASSERT_EQ(m_scanner->ScanNetwork(c.nextFrom, 4), FPD_OK);
        }
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        CScannerImplTestAccess::PostToIoThread(m_scanner, [released] { released.wait(); });
        for (int i = 0; i < kReplies; ++i) {
            m_detector->SendTo("10.77.1.1", 27999,
                               testsupport::SerialReply(229, Serial("BATCH", i).c_str()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (c.nextFrom != nullptr && !c.nextBeforeBurst) {
            ASSERT_EQ(m_scanner->ScanNetwork(c.nextFrom, 5), FPD_OK);
        }
        release.set_value();
        const auto got = Sink::WaitFor(before + kReplies);
        ASSERT_EQ(got.size(), before + kReplies);
        for (int i = 0; i < kReplies; ++i) {
            EXPECT_EQ(got[before + static_cast<std::size_t>(i)].record.serialNumber,
                      Serial("BATCH", i));
        }
        m_detector->SendTo("10.77.1.1", 27999, testsupport::SerialReply(229, "LATE000000001"));
        const auto late = Sink::WaitFor(before + kReplies + 1);
        ASSERT_EQ(late.size(), before + kReplies + 1);
        EXPECT_STREQ(late.back().record.serialNumber, "LATE000000001");
    }
}

TEST_F(ReceivePathTest, AWakeUpThatFindsTheQueueEmptyLeavesTheLoopReceiving) {
    // Readiness may be reported for a datagram that is gone when the loop reads (the system
    // drops one with a bad checksum only then). Here the test takes it itself: the I/O
    // thread is held while reply 1 arrives, so that the next poll completes the loop's wait;
    // a task queued before that completion reads reply 1 off the socket. The loop then wakes
    // to an empty queue, and reply 2 shows that it waits again.
    ASSERT_EQ(m_scanner->ScanNetwork("10.77.1.1", 4), FPD_OK);
    const std::intptr_t handle = CScannerImplTestAccess::SendSocketHandle(m_scanner, "10.77.1.1");
    ASSERT_NE(handle, -1);
    auto send = [this](int i) {
        m_detector->SendTo("10.77.1.1", 27999,
                           testsupport::SerialReply(229, Serial("AWAKE", i).c_str()));
    };
    send(0);
    ASSERT_EQ(Sink::WaitFor(1).size(), 1u);  // the loop has found its queue empty

    std::promise<void> held, release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void>* heldPtr = &held;
    CScannerImplTestAccess::PostToIoThread(m_scanner, [heldPtr, released] {
        heldPtr->set_value();
        released.wait();
    });
    held.get_future().wait();
    std::promise<long> stolen;
    std::promise<long>* stolenPtr = &stolen;
    CScannerImplTestAccess::PostToIoThread(m_scanner, [stolenPtr, handle] {
        char bytes[2048];
        stolenPtr->set_value(static_cast<long>(
            recv(static_cast<NativeSocketType>(handle), bytes, sizeof bytes, 0)));
    });
    send(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
    ASSERT_GT(stolen.get_future().get(), 0);

    send(2);
    const auto got = Sink::WaitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].record.serialNumber, Serial("AWAKE", 0));
    EXPECT_EQ(got[1].record.serialNumber, Serial("AWAKE", 2));
}

// Waits until the scanner has taken every datagram queued on its listener, so that a burst
// sent next finds the whole queue free; false when one is still queued after `hangGuardMs`
// (a bound that only ends a hang) or the listener is gone.
bool ListenerQueueTaken(IDetectorScanner* scanner, int hangGuardMs) {
    const std::intptr_t handle = CScannerImplTestAccess::ListenerHandle(scanner);
    if (handle == -1) return false;
    const auto socket = static_cast<NativeSocketType>(handle);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(hangGuardMs);
    do {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        timeval now{0, 0};
        const int ready = select(static_cast<int>(socket) + 1, &readable, nullptr, nullptr, &now);
        if (ready == 0) return true;
        if (ready < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < giveUp);
    return false;
}

TEST_F(ReceivePathTest, HostileDatagramsAreDroppedAndValidRepliesStillArrive) {
    // Random bytes, and valid frames cut, stretched and corrupted in every header field: the
    // scanner must neither crash nor report any of them (under the sanitizer builds this is
    // also a memory-safety test of the whole receive path), and the valid replies between
    // them must each be reported once, in order. The listener's small queue holds 24 small
    // datagrams or 8 of the largest; a chunk of 8 (at most 2 of them noise of any length) and
    // its valid reply fit in it with room to spare, and the next chunk goes out only once the
    // scanner has taken the queue, so nothing is lost to a full queue however slowly the
    // scanner runs.
    constexpr int kRounds = 400;
    constexpr int kChunk = 8;
    constexpr int kHangGuardMs = 120000;
    std::mt19937 random(20261222);
    const auto valid = testsupport::SerialReply(229, "SURVIVOR00001");
    std::vector<std::string> survivors;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<uint8_t> d;
        switch (round % 4) {
            case 0: {  // noise of any length, sometimes with a valid prefix
                d.resize(random() % 1473);
                for (auto& b : d) b = static_cast<uint8_t>(random());
                if (d.size() >= 2 && random() % 2) d[0] = 0x55, d[1] = 0xAB;
                break;
            }
            case 1:  // the valid frame cut short
                d.assign(valid.begin(), valid.begin() + random() % valid.size());
                break;
            case 2: {  // one header byte changed: length, marker, command, variant, layout
                d = valid;
                const std::size_t at[] = {2, 4, 5, 6, 9, 10};
                d[at[random() % 6]] ^= static_cast<uint8_t>(1 + random() % 255);
                break;
            }
            case 3:  // behind a generation-5 header that asks for an acknowledgement, cut
                d = testsupport::WrapE5(valid, true, static_cast<uint32_t>(random()));
                d.resize(24 + random() % (valid.size() - 1));
                break;
        }
        m_detector->SendTo("127.0.0.1", 27999, d);
        if (round % kChunk != kChunk - 1) continue;
        survivors.push_back(Serial("SURVI", static_cast<int>(survivors.size())));
        m_detector->SendTo("127.0.0.1", 27999,
                           testsupport::SerialReply(229, survivors.back().c_str()));
        ASSERT_TRUE(ListenerQueueTaken(m_scanner, kHangGuardMs)) << "after round " << round;
    }
    // None of the mutations above leaves a frame that passes the checks and its variant's
    // length (each was worked through by hand), so the valid replies are the only devices.
    // The ring is drained in arrival order: once the last reply is reported, so is anything
    // a hostile datagram might have yielded.
    std::vector<std::string> reported;
    for (const auto& r : Sink::WaitFor(survivors.size(), kHangGuardMs))
        reported.push_back(r.record.serialNumber);
    EXPECT_EQ(reported, survivors);
}

TEST_F(ReceivePathTest, OversizedAndEmptyDatagramsAreDroppedAndReceivingGoesOn) {
    // A valid reply padded past the largest datagram would decode if it were stored cut.
    // Sent one by one, or queued while the I/O thread is held busy so that they are taken
    // in one batch after a completion.
    auto oversized = testsupport::SerialReply(229, "OVERSIZED0001");
    oversized.resize(1473, 0xEE);
    auto largest = testsupport::SerialReply(229, "LARGEST000001");
    largest.resize(1472, 0xEE);
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "one by one");
        Sink::Clear();
        std::promise<void> release;
        if (queued) {
            std::shared_future<void> released = release.get_future().share();
            CScannerImplTestAccess::PostToIoThread(m_scanner, [released] { released.wait(); });
        }
        m_detector->SendTo("127.0.0.1", 27999, testsupport::SerialReply(229, "FIRST00000001"));
        m_detector->SendTo("127.0.0.1", 27999, oversized);
        m_detector->SendTo("127.0.0.1", 27999, {});
        m_detector->SendTo("127.0.0.1", 27999, largest);
        if (queued) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            release.set_value();
        }
        const auto got = Sink::WaitFor(2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_STREQ(got[0].record.serialNumber, "FIRST00000001");
        EXPECT_STREQ(got[1].record.serialNumber, "LARGEST000001");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(Sink::Count(), 2u);
    }
}

}  // namespace

namespace {

// An ICMP "port unreachable" that answers an acknowledgement (to a sender gone meanwhile, or
// forged by anyone on the path) must not end the listener's receive loop, which would stop
// both acknowledging and storing until the host's next call.
TEST_F(ReceivePathTest, PortUnreachableReportsLeaveTheListenerReceiving) {
    ReportUnreachableOnListener(m_scanner);
    uint32_t frameId = 0;
    const auto expectAcknowledged = [&] {
        ++frameId;
        m_detector->SendTo("10.77.1.1", 27999,
                           testsupport::WrapE5(testsupport::SerialReply(229, "KEPT000000001"),
                                               true, frameId));
        const auto ack = m_detector->Receive(2000);
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->bytes, ExpectedAck(frameId));
        EXPECT_EQ(Sink::WaitFor(frameId).size(), frameId);
    };
    expectAcknowledged();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Sent while the listener waits in its receive, so that this receive reports it.
        ASSERT_TRUE(SendPortUnreachable("10.77.1.2", m_detector->port()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        expectAcknowledged();
    }
    EXPECT_TRUE(CScannerImplTestAccess::HasListener(m_scanner));
}

}  // namespace
