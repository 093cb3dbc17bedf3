/*
 * Learns which local address and interface a datagram came in on. EnableArrivalInfo must succeed
 * on the socket first, since the kernel attaches the packet information only when asked;
 * ParseArrivalControl then reads it from the control bytes of a receive. Where IP_PKTINFO does not
 * exist, both return false.
 */
#if defined(_WIN32)
#error "posix/datagram_arrival.cpp is the POSIX implementation; build win/datagram_arrival.cpp"
#endif

#include "platform/datagram_arrival.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>

#include "platform/control_entries.h"

namespace libutil {
namespace platform {

namespace {

// CMSG_LEN(0) is the offset from an entry's header to its data, and CMSG_ALIGN(1) yields the
// alignment step itself: 1 rounds up to 8 on 64-bit Linux.
constexpr ControlLayout kLayout = {sizeof(cmsghdr),
                                   offsetof(cmsghdr, cmsg_len),
                                   offsetof(cmsghdr, cmsg_level),
                                   offsetof(cmsghdr, cmsg_type),
                                   CMSG_LEN(0),
                                   CMSG_ALIGN(1)};
static_assert(sizeof(cmsghdr::cmsg_len) == sizeof(std::size_t), "the length is a size_t");
static_assert(sizeof(cmsghdr::cmsg_level) == sizeof(int), "the level is an int");
static_assert(kArrivalControlSize >= CMSG_SPACE(sizeof(in_pktinfo)), "room for one entry");

}  // namespace

bool EnableArrivalInfo(NativeSocket socket) {
#if defined(IP_PKTINFO)
    const int on = 1;
    return setsockopt(static_cast<int>(socket), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0;
#else
    static_cast<void>(socket);
    return false;
#endif
}

bool ParseArrivalControl(const unsigned char* control, std::size_t length,
                         DatagramArrival* arrival) {
    // Cleared first, so every failing return leaves the arrival marked unknown.
    arrival->known = false;
    arrival->interfaceIndex = 0;
#if defined(IP_PKTINFO)
    const unsigned char* data = nullptr;
    std::size_t dataLength = 0;
    if (!FindControlEntry(control, length, kLayout, IPPROTO_IP, IP_PKTINFO, &data, &dataLength))
        return false;
    if (dataLength < sizeof(in_pktinfo)) return false;
    in_pktinfo info;
    // Copied out because the entry's data need not be aligned for in_pktinfo.
    std::memcpy(&info, data, sizeof info);
    std::memcpy(arrival->destination, &info.ipi_addr.s_addr, 4);
    arrival->interfaceIndex = static_cast<uint32_t>(info.ipi_ifindex);
    arrival->known = true;
    return true;
#else
    static_cast<void>(control);
    static_cast<void>(length);
    return false;
#endif
}

}  // namespace platform
}  // namespace libutil
