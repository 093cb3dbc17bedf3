// The scanner's interface contract: result codes of Scan, the null destroy, and the road of a
// stored datagram through the drain to the host's callback.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/reply_parser.h"
#include "support/netns.h"
#include "support/record_sink.h"
#include "support/reply_frames.h"
#include "support/scanner_test_access.h"

using Sink = testsupport::RecordSink<0>;

namespace {

int g_scanCallbacks = 0;
void CountingScanCallback(int32_t, const void*) { ++g_scanCallbacks; }

uint32_t NoAdapters(libutil::platform::AdapterInfo*, uint32_t*) {
    return libutil::platform::kAdapterListNoData;
}

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Scanners bind sockets and may send: only inside a namespace of our own.
        testsupport::RequireOwnNetworkNamespace();
        Sink::Clear();
        g_scanCallbacks = 0;
        m_scanner = CreateScannerObj();
        ASSERT_NE(m_scanner, nullptr);
        CScannerImplTestAccess::SetAdapterListSource(m_scanner, &NoAdapters);
    }
    void TearDown() override { DestroyScannerObj(m_scanner); }

    IDetectorScanner* m_scanner = nullptr;
};

TEST(ScannerExports, DestroyNullDoesNothing) { DestroyScannerObj(nullptr); }

TEST_F(ScannerTest, ScanResultCodes) {
    struct Case {
        bool withCallback;
        int32_t kind;
        const char* address;
        int32_t expected;
    };
    const Case cases[] = {
        {false, 0, "0.0.0.0", FPD_E_NO_SCAN_CALLBACK},
        {false, ScanKind_Network, "0.0.0.0", FPD_E_NO_SCAN_CALLBACK},
        {false, ScanKind_Usb, nullptr, FPD_E_NO_SCAN_CALLBACK},
        {false, 3, nullptr, FPD_E_NO_SCAN_CALLBACK},
        {true, ScanKind_Network, nullptr, FPD_E_SCAN_FAILED},
        {true, ScanKind_Network, "0.0.0.0", FPD_OK},
        {true, ScanKind_Network, "0.0.0.0x", FPD_OK},  // ScanNetwork fails with 20; Scan says 0
        {true, 0, "0.0.0.0", FPD_E_SCAN_FAILED},
        {true, 3, "0.0.0.0", FPD_E_SCAN_FAILED},
        {true, -1, nullptr, FPD_E_SCAN_FAILED},
        // No stand-in USB library is on this binary's search path.
        {true, ScanKind_Usb, nullptr, FPD_E_USB_LIBRARY_NOT_LOADED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.withCallback ? " with" : " without") +
                     " callback, address " + (c.address ? c.address : "null"));
        m_scanner->SetScanCallback(c.withCallback ? &CountingScanCallback : nullptr);
        EXPECT_EQ(m_scanner->Scan(c.kind, c.address), c.expected);
    }
    EXPECT_EQ(g_scanCallbacks, 0);
    EXPECT_EQ(m_scanner->ScanNetwork("0.0.0.0x", 0), FPD_E_SCAN_FAILED);
    EXPECT_EQ(m_scanner->ScanNetwork("0.0.0.0", 0), FPD_OK);
}

TEST_F(ScannerTest, ShortAddressTextIsNotReadPastItsEnd) {
    // Exactly sized on the heap, so that AddressSanitizer sees any read past the terminator
    // (comparing it with "0.0.0.0" must not look at eight bytes).
    for (const char* text : {"", "1", "0.0.0"}) {
        const std::size_t size = std::strlen(text) + 1;
        std::unique_ptr<char[]> address(new char[size]);
        std::memcpy(address.get(), text, size);
        EXPECT_EQ(m_scanner->ScanNetwork(address.get(), 4), FPD_E_SCAN_FAILED) << text;
    }
}

TEST_F(ScannerTest, StoredDatagramsReachTheCallbackInOrderOnTheDrainThread) {
    m_scanner->SetNetworkCallback(&Sink::Callback);
    // Nothing is sent to this scanner, so the I/O thread stores nothing and this thread can
    // play the ring's writer.
    auto& ring = CScannerImplTestAccess::Ring(m_scanner);
    std::vector<std::vector<uint8_t>> datagrams = {
        testsupport::SerialReply(229, "FIRST00000001"),
        {0x55, 0xAB, 0x00, 0x00, 0x54, 0x00, 0x05, 0x01, 0x00, 0x60, 0x01, 0x00, 0x00, 0xAA},
        testsupport::WrapE5(testsupport::SerialReply(111, "SECOND0000001"), false, 0),
        {0x01},
        testsupport::ConfigReply256(146, 3, "THIRD00000001"),
    };
    for (const auto& d : datagrams)
        ASSERT_EQ(ring.Push(d.data(), static_cast<uint32_t>(d.size()), "192.0.2.77", 27888),
                  d.size());
    const auto got = Sink::WaitFor(3);
    ASSERT_EQ(got.size(), 3u);
    const char* const serials[] = {"FIRST00000001", "SECOND0000001", "THIRD00000001"};
    const int32_t products[] = {229, 111, 146};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(got[i].record.serialNumber, serials[i]);
        EXPECT_EQ(got[i].record.productCode, products[i]);
        EXPECT_STREQ(got[i].record.ipAddress, "192.0.2.77");
        EXPECT_NE(got[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(got[2].record.configByte, 3);
}

// The drain rewrites one record reply after reply: a record after a longer one (a block, a
// 19-character serial, a longer sender text) must read exactly as a fresh decode, its unused
// bytes zero.
TEST_F(ScannerTest, ARecordAfterALongerOneCarriesNothingOfIt) {
    m_scanner->SetNetworkCallback(&Sink::Callback);
    auto& ring = CScannerImplTestAccess::Ring(m_scanner);
    const struct {
        std::vector<uint8_t> datagram;
        const char* sender;
    } stored[] = {
        {testsupport::ConfigReply256(146, 3, "LONGER0000001"), "192.168.100.200"},
        {testsupport::SerialReply(111, "SERIAL19CHARACTERS1"), "10.77.100.201"},
        {testsupport::SerialReply(229, "SHORT00000001"), "10.0.0.1"},
    };
    for (const auto& s : stored)
        ASSERT_EQ(ring.Push(s.datagram.data(), static_cast<uint32_t>(s.datagram.size()), s.sender,
                            27888),
                  s.datagram.size());
    const auto got = Sink::WaitFor(3);
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(stored[i].sender);
        NetDeviceRecord fresh;
        std::memset(&fresh, 0xEE, sizeof fresh);
        const std::vector<uint8_t>& d = stored[i].datagram;
        ASSERT_TRUE(DecodeReply(d.data(), static_cast<int32_t>(d.size()), stored[i].sender,
                                &fresh));
        EXPECT_EQ(std::memcmp(&got[i].record, &fresh, sizeof fresh), 0);
    }
}

TEST_F(ScannerTest, WithoutNetworkCallbackValidRepliesAreDropped) {
    auto& ring = CScannerImplTestAccess::Ring(m_scanner);
    const auto reply = testsupport::SerialReply(229, "DROPPED000001");
    ring.Push(reply.data(), static_cast<uint32_t>(reply.size()), "192.0.2.1", 27888);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    m_scanner->SetNetworkCallback(&Sink::Callback);
    const auto later = testsupport::SerialReply(229, "DELIVERED0001");
    ring.Push(later.data(), static_cast<uint32_t>(later.size()), "192.0.2.1", 27888);
    const auto got = Sink::WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].record.serialNumber, "DELIVERED0001");
}

}  // namespace
