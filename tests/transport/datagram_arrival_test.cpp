// The arrival read out of a receive's control data, laid out with the system's own macros:
// the packet-information entry alone, after another entry, cut, too short, and with a length
// that runs past the end or falls below the header. (Real arrivals are checked by the
// network tests.)
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <mswsock.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/datagram_arrival.h"

namespace {

using libutil::platform::DatagramArrival;
using libutil::platform::ParseArrivalControl;

#if defined(_WIN32)
using Header = WSACMSGHDR;
// Distance from the start of an entry to its data, including any alignment padding after the
// header.
constexpr std::size_t kDataOffset = WSA_CMSG_LEN(0);
constexpr int kPacketInfo = IP_PKTINFO;
std::size_t Space(std::size_t n) { return WSA_CMSG_SPACE(n); }
std::vector<unsigned char> PacketInfo(const unsigned char (&destination)[4], uint32_t index) {
    IN_PKTINFO info{};
    std::memcpy(&info.ipi_addr, destination, 4);
    info.ipi_ifindex = index;
    std::vector<unsigned char> bytes(sizeof info);
    std::memcpy(bytes.data(), &info, sizeof info);
    return bytes;
}
#else
using Header = cmsghdr;
constexpr std::size_t kDataOffset = CMSG_LEN(0);
constexpr int kPacketInfo = IP_PKTINFO;
// Room an entry takes with its trailing padding, unlike the length in its header, which leaves
// that out: with a 16-byte header and 8-byte alignment, 12 bytes of data give length 28 but space
// 32.
std::size_t Space(std::size_t n) { return CMSG_SPACE(n); }
std::vector<unsigned char> PacketInfo(const unsigned char (&destination)[4], uint32_t index) {
    in_pktinfo info{};
    std::memcpy(&info.ipi_addr.s_addr, destination, 4);
    // Both address fields get the same bytes, so the expected destination holds whichever one the
    // parser reads.
    std::memcpy(&info.ipi_spec_dst.s_addr, destination, 4);
    info.ipi_ifindex = static_cast<int>(index);
    std::vector<unsigned char> bytes(sizeof info);
    std::memcpy(bytes.data(), &info, sizeof info);
    return bytes;
}
#endif

// One entry: header with `length` (0: the exact one), data, padding to the next entry.
void Append(std::vector<unsigned char>& control, int level, int type,
            const std::vector<unsigned char>& data, std::size_t length = 0) {
    // Kept as an offset because the resize may move the buffer. The new bytes are zero, so the
    // padding is too.
    const std::size_t at = control.size();
    control.resize(at + Space(data.size()), 0);
    Header header{};
    // Only the stated length can be falsified; the space reserved still follows the real data
    // size.
    header.cmsg_len = length != 0 ? length : kDataOffset + data.size();
    header.cmsg_level = level;
    header.cmsg_type = type;
    std::memcpy(&control[at], &header, sizeof header);
    std::memcpy(&control[at + kDataOffset], data.data(), data.size());
}

TEST(DatagramArrival, ControlDataCases) {
    const unsigned char broadcast[4] = {255, 255, 255, 255};
    const auto info = PacketInfo(broadcast, 7);
    struct Case {
        const char* name;
        std::vector<unsigned char> control;
        bool found;
    };
    std::vector<Case> cases;
    {
        Case c{"the entry alone", {}, true};
        Append(c.control, IPPROTO_IP, kPacketInfo, info);
        cases.push_back(c);
    }
    {
        Case c{"after an entry of another kind", {}, true};
        // To reach the second entry the walk must step by the padded size: 4 data bytes behind a
        // 16-byte header end at 20, but with 8-byte alignment the next entry starts at 24.
        Append(c.control, SOL_SOCKET, 1, {1, 2, 3, 4});
        Append(c.control, IPPROTO_IP, kPacketInfo, info);
        cases.push_back(c);
    }
    {
        Case c{"data shorter than the information", {}, false};
        // The entry is consistent in itself, its length matching its 4 data bytes, so only a check
        // against the size of the information structure rejects it.
        Append(c.control, IPPROTO_IP, kPacketInfo,
               std::vector<unsigned char>(info.begin(), info.begin() + 4));
        cases.push_back(c);
    }
    {
        Case c{"length past the end", {}, false};
        // The right level and type with a length of 4096 in a far smaller buffer: the length must
        // be compared with what remains before the data is used.
        Append(c.control, IPPROTO_IP, kPacketInfo, info, 4096);
        cases.push_back(c);
    }
    {
        Case c{"length below the header stops the walk", {}, false};
        // A length of 3 gives no usable step to the next entry, so the valid entry appended after
        // it must not be found.
        Append(c.control, SOL_SOCKET, 1, {1, 2, 3, 4}, 3);
        Append(c.control, IPPROTO_IP, kPacketInfo, info);
        cases.push_back(c);
    }
    {
        Case c{"cut inside the header", {}, false};
        Append(c.control, IPPROTO_IP, kPacketInfo, info);
        // One byte less than a header, so not even the length field may be trusted to be complete.
        c.control.resize(sizeof(Header) - 1);
        cases.push_back(c);
    }
    cases.push_back(Case{"empty", {}, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatagramArrival arrival;
        // Filled with a non-zero pattern so that the checks below prove the parser itself clears
        // known and the interface index when it finds nothing.
        std::memset(&arrival, 0x5A, sizeof arrival);
        // Empty control data goes in as a null pointer with size zero, which the parser must
        // accept.
        EXPECT_EQ(ParseArrivalControl(c.control.empty() ? nullptr : c.control.data(),
                                      c.control.size(), &arrival),
                  c.found);
        EXPECT_EQ(arrival.known, c.found);
        if (c.found) {
            EXPECT_EQ(std::memcmp(arrival.destination, broadcast, 4), 0);
            EXPECT_EQ(arrival.interfaceIndex, 7u);
        } else {
            EXPECT_EQ(arrival.interfaceIndex, 0u);
        }
    }
}

}  // namespace
