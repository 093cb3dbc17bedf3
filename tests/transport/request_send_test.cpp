// What a scan puts on the wire: the request bytes of each generation, the addresses it is sent
// from and to, the sequence numbers, the fan-out over the adapter list, and the results.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>
#endif

#include <cstring>
#include <set>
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
    // is read by the retry with the size the first call reported, once for both generations.
    EXPECT_EQ(g_listCalls, 2);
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

TEST_F(RequestSendTest, LaterScanReadsTheListOnceWithTheRoomItTookBefore) {
    CScannerImplTestAccess::SetAdapterListSource(m_scanner, &FanOutList);
    EXPECT_EQ(m_scanner->ScanNetwork(nullptr, 0), FPD_OK);
    EXPECT_EQ(Captured().size(), 6u);
    g_listCalls = 0;
    EXPECT_EQ(m_scanner->ScanNetwork(nullptr, 0), FPD_OK);
    EXPECT_EQ(g_listCalls, 1);
    EXPECT_EQ(Captured().size(), 6u);
}

TEST_F(RequestSendTest, BothGenerationsFromAnAddressThatIsNotOwnedCountTwoFailures) {
    auto* core = CScannerImplTestAccess::Cast(m_scanner);
    EXPECT_EQ(m_scanner->ScanNetwork("10.77.9.9", 0), FPD_E_SEND_INCOMPLETE);
    EXPECT_TRUE(Captured().empty());
    const SendFailures& failures = core->LastSendFailures();
    EXPECT_EQ(failures.requests, 2u);
    ASSERT_EQ(failures.failed, 2u);
    EXPECT_STREQ(failures.first[0].address, "10.77.9.9");
    EXPECT_STREQ(failures.first[1].address, "10.77.9.9");
    EXPECT_EQ(CScannerImplTestAccess::NextSequence(m_scanner), 3);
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

#if !defined(_WIN32)  // the descriptor limit is a POSIX one
// A fan-out over more addresses than free descriptors: the send sockets of addresses sent from
// earlier are given up for the next, so every address is sent from; only with no descriptor
// to spare at all does a send fail, and the scan then records how many and why.
std::vector<std::string> g_manyTexts;
std::vector<const char*> g_manyAddresses;

uint32_t ManyAddresses(libutil::platform::AdapterInfo* buffer, uint32_t* size) {
    const libutil::platform::AdapterDescription adapter{"fx2", g_manyAddresses.data()};
    return libutil::platform::LayOutAdapterList(&adapter, 1, buffer, size);
}

// Fills every free descriptor number below the highest one in use, so that a limit just
// above that number leaves exactly the descriptors it names free; returns the fillers.
std::vector<int> FillDescriptorGaps() {
    int highest = 0;
    for (int fd = 0; fd < 65536; ++fd)
        if (fcntl(fd, F_GETFD) != -1) highest = fd;
    std::vector<int> fillers;
    for (;;) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        if (fd > highest) {
            close(fd);
            break;
        }
        fillers.push_back(fd);
    }
    return fillers;
}

int NextFreeDescriptor() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(fd);
    return fd;
}

// Both generations' requests of a scan leave from one socket per address: the system hands
// out the lowest free descriptor, so a scan that made a second socket for an address, while
// the first is still open, would leave a higher number bound to it. A later scan makes fresh
// sockets again.
TEST_F(RequestSendTest, OneSocketPerAddressCarriesBothGenerationsOfAScan) {
    CScannerImplTestAccess::SetAdapterListSource(m_scanner, &FanOutList);
    const char* const order[] = {"10.77.1.1", "10.77.1.2", "10.77.2.1"};
    // The three lowest free numbers, which need not be consecutive: a descriptor inherited
    // from the runner may sit between them.
    int lowest[3];
    for (int& fd : lowest) fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (const int fd : lowest) close(fd);
    EXPECT_EQ(m_scanner->ScanNetwork(nullptr, 0), FPD_OK);
    std::set<std::intptr_t> firstScan;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(order[i]);
        const std::intptr_t handle = CScannerImplTestAccess::SendSocketHandle(m_scanner, order[i]);
        EXPECT_EQ(handle, lowest[i]);
        firstScan.insert(handle);
    }
    const auto got = Captured();
    ASSERT_EQ(got.size(), 6u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].from, order[i % 3]);
        EXPECT_EQ(got[i].bytes[i < 3 ? 7 : 31], static_cast<uint8_t>(i + 1));
    }

    EXPECT_EQ(m_scanner->ScanNetwork(nullptr, 0), FPD_OK);
    EXPECT_EQ(Captured().size(), 6u);
    for (const char* address : order) {
        SCOPED_TRACE(address);
        const std::intptr_t handle = CScannerImplTestAccess::SendSocketHandle(m_scanner, address);
        EXPECT_NE(handle, -1);
        EXPECT_EQ(firstScan.count(handle), 0u);
    }
}

TEST_F(RequestSendTest, FanOutWithFewDescriptorsSendsFromEveryAddressOrSaysWhyNot) {
    constexpr int kAddresses = 40;
    g_manyTexts.clear();
    std::vector<std::string> withPrefix;
    for (int i = 1; i <= kAddresses; ++i) {
        g_manyTexts.push_back("10.77.3." + std::to_string(i));
        withPrefix.push_back(g_manyTexts.back() + "/24");
    }
    g_manyAddresses.clear();
    for (const std::string& t : g_manyTexts) g_manyAddresses.push_back(t.c_str());
    g_manyAddresses.push_back(nullptr);
    ASSERT_TRUE(testsupport::AddVethPair("fx2", withPrefix));
    CScannerImplTestAccess::SetAdapterListSource(m_scanner, &ManyAddresses);
    auto* core = CScannerImplTestAccess::Cast(m_scanner);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const struct {
        const char* name;
        int spare;  // descriptors free under the limit
        std::size_t sentFrom;
        uint32_t failed;
    } cases[] = {
        {"ten to spare", 10, kAddresses, 0},
        {"one to spare", 1, kAddresses, 0},
        {"none to spare", 0, 0, kAddresses},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scanner holds no send socket before each case.
        DestroyScannerObj(m_scanner);
        m_scanner = CreateScannerObj();
        ASSERT_NE(m_scanner, nullptr);
        CScannerImplTestAccess::SetAdapterListSource(m_scanner, &ManyAddresses);
        core = CScannerImplTestAccess::Cast(m_scanner);
        const std::vector<int> fillers = FillDescriptorGaps();
        rlimit low = saved;
        low.rlim_cur = static_cast<rlim_t>(NextFreeDescriptor() + c.spare);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        const int32_t rc = m_scanner->ScanNetwork(nullptr, 4);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        for (const int fd : fillers) close(fd);
        EXPECT_EQ(rc, FPD_OK);
        std::set<std::string> sources;
        for (const Datagram& d : Captured()) sources.insert(d.from);
        EXPECT_EQ(sources.size(), c.sentFrom);
        const SendFailures& failures = core->LastSendFailures();
        EXPECT_EQ(failures.requests, static_cast<uint32_t>(kAddresses));
        EXPECT_EQ(failures.failed, c.failed);
        if (c.failed > 0) {
            EXPECT_STREQ(failures.first[0].address, "10.77.3.1");
            EXPECT_EQ(failures.first[0].error, boost::asio::error::no_descriptors);
            EXPECT_STREQ(failures.first[3].address, "10.77.3.4");
        }
    }
    testsupport::DeleteLink("fx2");
}
#endif

}  // namespace
