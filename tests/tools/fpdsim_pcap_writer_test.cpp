/*
 * Checks the bytes of the IPv4/UDP packets that BuildIpv4UdpPacket makes and of the capture file
 * that PcapWriter stores them in. The packet test compares one packet in full and checks others
 * field by field, with FoldedSum for the checksum. The writer tests pass datagrams to Record, read
 * the file back by its path with ReadFile and pick out record fields with Le32. One test lowers
 * the file size limit of the whole process, so it has to restore both the limit and the signal
 * handling.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "fpdsim/pcap_writer.h"

namespace fpdsim {
namespace {

using boost::asio::ip::make_address_v4;
using boost::asio::ip::udp;
using Bytes = std::vector<uint8_t>;

udp::endpoint At(const char* address, uint16_t port) {
    return {make_address_v4(address), port};
}

// A header whose checksum is right sums, with it, to 0xFFFF.
uint32_t FoldedSum(const Bytes& header) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < 20; i += 2) {
        sum += static_cast<uint32_t>(header[i] << 8 | header[i + 1]);
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

TEST(Ipv4UdpPacket, HasExactHeadersAndAValidChecksum) {
    const Bytes payload = {'A', 'B'};
    // Without the checksum the header words add up to 0x18333, which folds to 0x8334; its
    // complement is the 0x7CCB at bytes 10 and 11. The total length 0x1E is 20 + 8 + 2, the UDP
    // length 0x0A is 8 + 2.
    EXPECT_EQ(BuildIpv4UdpPacket(At("127.0.0.2", 40000), At("127.0.0.1", 27999), payload.data(),
                                 payload.size(), 1),
              (Bytes{0x45, 0x00, 0x00, 0x1E, 0x00, 0x01, 0x00, 0x00, 0x40, 0x11, 0x7C, 0xCB,
                     0x7F, 0x00, 0x00, 0x02, 0x7F, 0x00, 0x00, 0x01,  // IPv4
                     0x9C, 0x40, 0x6D, 0x5F, 0x00, 0x0A, 0x00, 0x00,  // UDP
                     'A',  'B'}));

    // Extremes of address, port, size and identification: an empty payload gives a 28-byte packet,
    // 1472 bytes give 1500.
    const struct {
        const char* from;
        uint16_t fromPort;
        const char* to;
        uint16_t toPort;
        size_t size;
        uint16_t id;
    } cases[] = {
        {"10.77.0.1", 27999, "255.255.255.255", 27888, 38, 0xFFFF},
        {"255.255.255.255", 65535, "0.0.0.0", 0, 0, 0},
        {"192.0.2.200", 1, "198.51.100.7", 27999, 1472, 0x8000},
    };
    for (const auto& c : cases) {
        const Bytes payload(c.size, 0xA5);
        const Bytes packet = BuildIpv4UdpPacket(At(c.from, c.fromPort), At(c.to, c.toPort),
                                                payload.data(), payload.size(), c.id);
        ASSERT_EQ(packet.size(), 28 + c.size) << c.from;
        EXPECT_EQ(FoldedSum(packet), 0xFFFFu) << c.from;
        EXPECT_EQ(packet[2] << 8 | packet[3], static_cast<int>(28 + c.size)) << c.from;
        EXPECT_EQ(packet[4] << 8 | packet[5], c.id) << c.from;
        EXPECT_EQ(packet[24] << 8 | packet[25], static_cast<int>(8 + c.size)) << c.from;
        EXPECT_EQ(Bytes(packet.begin() + 28, packet.end()), payload) << c.from;
    }
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Le32(const Bytes& bytes, size_t at) {
    // The top byte is cast before its shift, because a value of 0x80 or more would otherwise reach
    // the sign bit of int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST(PcapWriter, WritesAFileHeaderAndOneFlushedRecordPerDatagram) {
    const std::string path =
        testing::TempDir() + "fpdsim_pcap_" + std::to_string(getpid()) + ".pcap";
    PcapWriter writer(path);
    const Bytes header = ReadFile(path);
    // Little-endian magic number, version 2.4, snapshot length 65535 and link type 101, raw IP: a
    // packet starts at its IPv4 header with no link header before it.
    EXPECT_EQ(header, (Bytes{0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF,
                             0xFF, 0, 0, 101, 0, 0, 0}));

    const Bytes reply(300, 0x55);
    writer.Record(At("127.0.0.2", 40000), At("127.0.0.1", 27999), reply.data(), reply.size());
    writer.Record(At("127.0.0.2", 40000), At("127.0.0.1", 27999), nullptr, 0);  // empty datagram
    // Read while the writer is still open: every record is on disk already.
    const Bytes file = ReadFile(path);
    // The file header takes 24 bytes; a record is 16 bytes of record header and the packet, 328 =
    // 20 + 8 + 300 for the reply and 28 for the empty datagram.
    ASSERT_EQ(file.size(), 24u + 16 + 328 + 16 + 28);
    EXPECT_EQ(Le32(file, 24 + 8), 328u);
    EXPECT_EQ(Le32(file, 24 + 12), 328u);
    EXPECT_LT(Le32(file, 24 + 4), 1000000u);  // microseconds
    EXPECT_EQ(Bytes(file.begin() + 24 + 16 + 28, file.begin() + 24 + 16 + 328), reply);
    const size_t second = 24 + 16 + 328;
    EXPECT_EQ(Le32(file, second + 8), 28u);
    EXPECT_EQ(file[second + 16 + 4] << 8 | file[second + 16 + 5], 2);  // identification counts
    std::remove(path.c_str());
}

// A file that cannot grow (a full disk; here a file size limit) ends the capture on the last
// whole record, names the cause, and later records neither throw nor reach the file.
TEST(PcapWriter, AFileThatCannotGrowEndsTheCaptureOnAWholeRecord) {
    const std::string path =
        testing::TempDir() + "fpdsim_pcap_full_" + std::to_string(getpid()) + ".pcap";
    const Bytes reply(300, 0x55);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Growing past the limit raises SIGXFSZ, which by default ends the process; ignored, it lets
    // the write fail with EFBIG instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    {
        PcapWriter writer(path);
        rlimit low = saved;
        // The second record would end at 24 + 2 * 344 = 712, beyond the limit of 568. The hard
        // limit stays as it was, so the soft one can be raised again.
        low.rlim_cur = 24 + 344 + 200;  // room for one record and part of the next
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_NO_THROW(writer.Record(At("127.0.0.2", 40000), At("127.0.0.1", 27999),
                                          reply.data(), reply.size()));
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        EXPECT_NE(writer.StopReason().find("capture stopped: cannot write the capture file " +
                                           path + " (File too large); it holds the records before"),
                  std::string::npos)
            << writer.StopReason();
    }
    std::signal(SIGXFSZ, previous);
    // 368 bytes: nothing of the second record remains, though 200 bytes of it would have fitted.
    EXPECT_EQ(ReadFile(path).size(), 24u + 344);
    std::remove(path.c_str());
}

TEST(PcapWriter, RefusesAPathThatCannotBeCreated) {
    EXPECT_THROW(PcapWriter("/nonexistent-directory/capture.pcap"), std::runtime_error);
}

}  // namespace
}  // namespace fpdsim
