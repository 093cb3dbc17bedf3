// What a scan puts on the wire: the request bytes of each generation, the addresses it is sent
// from and to, the sequence numbers, the fan-out over the adapter list, and the results.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/adapter_list.h"
#include "support/netns.h"
#include "support/scanner_test_access.h"
#include "support/udp_peer.h"

using testsupport::Datagram;
using testsupport::UdpPeer;

namespace {

std::vector<uint8_t> Gen4Request(uint8_t sequence) {
    return {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x05, sequence,
            0x00, 0x60, 0x01, 0x00, 0x00, 0xAA};
}

std::vector<uint8_t> Gen5Request(uint8_t sequence) {
    std::vector<uint8_t> d = {0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x00};
    d.resize(24, 0);
    const auto frame = Gen4Request(sequence);
    d.insert(d.end(), frame.begin(), frame.end());
    return d;
}

// Adapter lists handed to the scanner instead of the system's.
const char* const kTwoAddresses[] = {"10.77.1.1", "10.77.1.2", nullptr};
const char* const kOneAddress[] = {"10.77.2.1", nullptr};
const char* const kNoAddress[] = {nullptr};
int g_listCalls = 0;
uint32_t g_secondCallSize = 0;

uint32_t FanOutList(libutil::platform::AdapterInfo* buffer, uint32_t* size) {
    ++g_listCalls;
    if (g_listCalls == 2) g_secondCallSize = *size;
    const libutil::platform::AdapterDescription adapters[] = {
        {"fx0", kTwoAddresses}, {"none", kNoAddress}, {"fx1", kOneAddress}};
    return libutil::platform::LayOutAdapterList(adapters, 3, buffer, size);
}

uint32_t FailingList(libutil::platform::AdapterInfo*, uint32_t*) { return 31; }

class RequestSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::RequireOwnNetworkNamespace();
        ASSERT_TRUE(testsupport::AddVethPair("fx0", {"10.77.1.1/24", "10.77.1.2/24"}));
        ASSERT_TRUE(testsupport::AddVethPair("fx1", {"10.77.2.1/24"}));
        m_capture.reset(new UdpPeer("0.0.0.0", 27888));
        ASSERT_TRUE(m_capture->ok());
        m_scanner = CreateScannerObj();
        ASSERT_NE(m_scanner, nullptr);
        g_listCalls = 0;
        g_secondCallSize = 0;
    }
    void TearDown() override {
        DestroyScannerObj(m_scanner);
        m_capture.reset();
        testsupport::DeleteLink("fx0");
        testsupport::DeleteLink("fx1");
    }

    std::vector<Datagram> Captured() { return m_capture->ReceiveUntilQuiet(300); }

    IDetectorScanner* m_scanner = nullptr;
    std::unique_ptr<UdpPeer> m_capture;
};

TEST_F(RequestSendTest, SingleAddressSendsExactBytesPerGeneration) {
    struct Case {
        int32_t generation;
        std::vector<std::vector<uint8_t>> expected;
    };
    // Sequence numbers run on across the cases: 1, then 2, then 3 and 4.
    const Case cases[] = {
        {4, {Gen4Request(1)}},
        {5, {Gen5Request(2)}},
        {0, {Gen4Request(3), Gen5Request(4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("generation " + std::to_string(c.generation));
        EXPECT_EQ(m_scanner->ScanNetwork("10.77.1.1", c.generation), FPD_OK);
        const auto got = Captured();
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].bytes, c.expected[i]);
            EXPECT_EQ(got[i].from, "10.77.1.1");
            EXPECT_EQ(got[i].fromPort, 27999);
            EXPECT_EQ(got[i].to, "255.255.255.255");
        }
    }
}

TEST_F(RequestSendTest, FanOutCoversEveryAddressInOrderGenerationFourFirst) {
    CScannerImplTestAccess::SetAdapterListSource(m_scanner, &FanOutList);
    EXPECT_EQ(m_scanner->ScanNetwork(nullptr, 0), FPD_OK);
    const auto got = Captured();
    // The list holds three records and an extra address: more than the first buffer, so it
    // is read by the retry with the size the first call reported.
    EXPECT_EQ(g_listCalls, 4);  // two calls per generation
    EXPECT_GT(g_secondCallSize, libutil::platform::kAdapterListFirstBufferSize);

    const char* const order[] = {"10.77.1.1", "10.77.1.2", "10.77.2.1"};
    ASSERT_EQ(got.size(), 6u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const uint8_t sequence = static_cast<uint8_t>(i + 1);
        EXPECT_EQ(got[i].bytes, i < 3 ? Gen4Request(sequence) : Gen5Request(sequence));
        EXPECT_EQ(got[i].from, order[i % 3]);
        EXPECT_EQ(got[i].fromPort, 27999);
    }
}

TEST_F(RequestSendTest, AllAdaptersTextMeansFanOutButLongerTextIsOneAddress) {
    CScannerImplTestAccess::SetAdapterListSource(m_scanner, &FanOutList);
    EXPECT_EQ(m_scanner->ScanNetwork("0.0.0.0", 4), FPD_OK);
    EXPECT_EQ(Captured().size(), 3u);
    // Not an IP address: the scan fails with an exception turned into 20, and nothing goes out.
    EXPECT_EQ(m_scanner->ScanNetwork("0.0.0.0x", 4), FPD_E_SCAN_FAILED);
    EXPECT_TRUE(Captured().empty());
    EXPECT_EQ(m_scanner->ScanNetwork("0.0.0.0", 4), FPD_OK);
    EXPECT_EQ(Captured().size(), 3u);
}

TEST_F(RequestSendTest, UnreadableAdapterListSendsNothingAndSucceeds) {
    CScannerImplTestAccess::SetAdapterListSource(m_scanner, &FailingList);
    EXPECT_EQ(m_scanner->ScanNetwork(nullptr, 0), FPD_OK);
    EXPECT_TRUE(Captured().empty());
}

TEST_F(RequestSendTest, SequenceAfter255Is2AndAdvancesOnFailedSends) {
    CScannerImplTestAccess::SetNextSequence(m_scanner, 254);
    EXPECT_EQ(m_scanner->ScanNetwork("10.77.1.1", 4), FPD_OK);
    EXPECT_EQ(m_scanner->ScanNetwork("10.77.1.1", 4), FPD_OK);
    // An address this machine does not own: the bind fails, nothing is sent, result 32, and
    // the sequence still advances.
    EXPECT_EQ(m_scanner->ScanNetwork("10.77.9.9", 4), FPD_E_SEND_INCOMPLETE);
    EXPECT_EQ(m_scanner->ScanNetwork("10.77.1.1", 4), FPD_OK);
    const auto got = Captured();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, Gen4Request(254));
    EXPECT_EQ(got[1].bytes, Gen4Request(255));
    EXPECT_EQ(got[2].bytes, Gen4Request(3));
}

TEST_F(RequestSendTest, GenerationWithoutCodecSendsEmptyDatagrams) {
    EXPECT_EQ(m_scanner->ScanNetwork("10.77.1.1", 6), FPD_OK);
    const auto got = Captured();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].bytes.empty());
    EXPECT_EQ(CScannerImplTestAccess::NextSequence(m_scanner), 2);
}

TEST_F(RequestSendTest, ScanThroughScanReturnsZeroWhateverTheSendDid) {
    m_scanner->SetScanCallback([](int32_t, const void*) {});
    EXPECT_EQ(m_scanner->Scan(ScanKind_Network, "10.77.9.9"), FPD_OK);
    EXPECT_EQ(m_scanner->Scan(ScanKind_Network, "not an address"), FPD_OK);
    EXPECT_EQ(m_scanner->Scan(ScanKind_Network, "10.77.1.1"), FPD_OK);
    const auto got = Captured();
    ASSERT_EQ(got.size(), 2u);  // generations 4 and 5 from the one good address
    EXPECT_EQ(got[0].bytes.size(), 14u);
    EXPECT_EQ(got[1].bytes.size(), 38u);
}

}  // namespace
