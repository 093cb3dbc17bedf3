// Where a received datagram arrived: the destination address its IPv4 header carried and the
// interface it came in on, read from the packet information that the system attaches to a
// receive once a socket asks for it. A datagram sent to a broadcast address shows that
// address here, one sent to this machine the unicast address it was sent to.
#ifndef FPDSCAN_PLATFORM_DATAGRAM_ARRIVAL_H
#define FPDSCAN_PLATFORM_DATAGRAM_ARRIVAL_H

#include <cstddef>
#include <cstdint>

namespace libutil {
namespace platform {

// A socket handle as the system knows it (a descriptor, or a socket handle value).
using NativeSocket = std::intptr_t;

struct DatagramArrival {
    unsigned char destination[4];  // first octet first; meaningful only when `known`
    uint32_t interfaceIndex;       // the system's index of the receiving interface
    bool known;                    // false: the system gave no packet information
};

// Asks the system to attach the packet information to every datagram received on the IPv4
// UDP socket `socket`. False when it refuses; receives then report arrivals as unknown.
bool EnableArrivalInfo(NativeSocket socket);

// Reads the arrival from the control data of one receive (`length` bytes at `control`, the
// length the system reported). Any bytes are accepted: entries that run past the end, that
// are too short or of another kind are skipped. Returns true, with `arrival` filled, when an
// IPv4 packet-information entry was found; false leaves `arrival` marked unknown.
bool ParseArrivalControl(const unsigned char* control, std::size_t length,
                         DatagramArrival* arrival);

// Room for the control data that carries the packet information, with some to spare.
constexpr std::size_t kArrivalControlSize = 64;

}  // namespace platform
}  // namespace libutil

#endif  // FPDSCAN_PLATFORM_DATAGRAM_ARRIVAL_H
