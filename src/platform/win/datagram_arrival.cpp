/*
 * Asks the system to attach the arrival address and interface to received datagrams, and reads
 * them back out of the control bytes. EnableArrivalInfo has to succeed on a socket before its
 * receives carry the IP_PKTINFO entry that ParseArrivalControl looks for. FindControlEntry does
 * the search, guided by the sizes and offsets in kLayout.
 */
#if !defined(_WIN32)
#error "win/datagram_arrival.cpp is the Windows implementation; build posix/datagram_arrival.cpp"
#endif

#include "platform/datagram_arrival.h"

#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstddef>
#include <cstring>

#include "platform/control_entries.h"

namespace libutil {
namespace platform {

namespace {

constexpr ControlLayout kLayout = {sizeof(WSACMSGHDR),
                                   offsetof(WSACMSGHDR, cmsg_len),
                                   offsetof(WSACMSGHDR, cmsg_level),
                                   offsetof(WSACMSGHDR, cmsg_type),
                                   WSA_CMSG_LEN(0),
                                   alignof(WSACMSGHDR)};
// kLayout carries offsets but no field widths, so these checks pin the widths at build time.
static_assert(sizeof(WSACMSGHDR::cmsg_len) == sizeof(std::size_t), "the length is a size_t");
static_assert(sizeof(WSACMSGHDR::cmsg_level) == sizeof(int), "the level is an int");
static_assert(kArrivalControlSize >= WSA_CMSG_SPACE(sizeof(IN_PKTINFO)), "room for one entry");

}  // namespace

bool EnableArrivalInfo(NativeSocket socket) {
    const DWORD on = 1;
    return setsockopt(static_cast<SOCKET>(socket), IPPROTO_IP, IP_PKTINFO,
                      reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

bool ParseArrivalControl(const unsigned char* control, std::size_t length,
                         DatagramArrival* arrival) {
    // Cleared first, so an early return leaves known false and the index 0; destination is then
    // not written.
    arrival->known = false;
    arrival->interfaceIndex = 0;
    const unsigned char* data = nullptr;
    std::size_t dataLength = 0;
    if (!FindControlEntry(control, length, kLayout, IPPROTO_IP, IP_PKTINFO, &data, &dataLength))
        return false;
    if (dataLength < sizeof(IN_PKTINFO)) return false;
    IN_PKTINFO info;
    // Copied out because the entry's data need not be aligned for IN_PKTINFO.
    std::memcpy(&info, data, sizeof info);
    std::memcpy(arrival->destination, &info.ipi_addr, 4);
    arrival->interfaceIndex = static_cast<uint32_t>(info.ipi_ifindex);
    arrival->known = true;
    return true;
}

}  // namespace platform
}  // namespace libutil
