// The decisions the I/O thread makes about one received datagram before it stores it: whether
// it is taken at all, whether it asks for a generation-5 acknowledgement and what that
// acknowledgement carries. Pure
// functions of their arguments, so that they can be checked apart from any socket.
#ifndef FPDSCAN_TRANSPORT_DATAGRAM_INTAKE_H
#define FPDSCAN_TRANSPORT_DATAGRAM_INTAKE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "protocol/e5_header.h"
#include "transport/receiving_socket.h"

// A datagram is taken when it is no longer than the largest one (`bytes` is its real length,
// which may exceed what the receive buffer holds) and the ring has room. A datagram that the
// full ring cannot take is not acknowledged either.
inline bool AcceptsDatagram(std::size_t bytes, bool ringFull) {
    return bytes <= kMaxDatagramSize && !ringFull;
}

// Whether `socket` stores a datagram that it received with `arrival`, or leaves it to the
// listener. Windows hands a broadcast to every socket bound to the receiving interface's
// unicast address as well as to the wildcard listener; Linux hands it to the listener only.
// A datagram addressed to a unicast address is handed to one socket alone. So the listener
// stores all it gets, and a send socket stores only what was addressed to the address of a
// send socket (its own, or another's where the system keeps sockets apart by interface
// rather than by address). A broadcast reaches the listener too, and the system hands a
// datagram for an address without a send socket to the listener. An arrival that the system
// did not report is stored.
inline bool StoresArrival(const ReceivingSocket& socket,
                          const libutil::platform::DatagramArrival& arrival,
                          const std::vector<std::shared_ptr<ReceivingSocket>>& sendSockets) {
    if (socket.listener || !arrival.known) return true;
    if (std::memcmp(arrival.destination, socket.octets, 4) == 0) return true;
    for (const std::shared_ptr<ReceivingSocket>& other : sendSockets)
        if (std::memcmp(arrival.destination, other->octets, 4) == 0) return true;
    return false;
}

// Whether a datagram that `socket` stored is handed to the other scanners of the process as
// well: one addressed to a unicast address of this machine, which the system handed to this
// socket alone. A send socket stores only what was addressed to a send socket's address, so
// what it stored is such a datagram. Most of the listener's datagrams are broadcasts, which
// every scanner's listener receives by itself; one addressed to an address of this machine
// (`isLocalAddress(destination)`, asked only then) is shared. The sender must be IPv4, and the
// datagram one that a ring stores: an empty one is stored by none, and a take of nothing but
// empty ones would have no bytes to copy.
template <class IsLocalAddress>
inline bool SharesArrival(const ReceivingSocket& socket,
                          const libutil::platform::BatchDatagram& datagram,
                          IsLocalAddress isLocalAddress) {
    if (!datagram.arrival.known || !datagram.ipv4 || datagram.length == 0 ||
        datagram.length > kMaxDatagramSize)
        return false;
    return !socket.listener || isLocalAddress(datagram.arrival.destination);
}

// True for a generation-5 frame that asks for an acknowledgement: at least a header long, the
// frame mark, the frame kind and the request flag. `d` holds at least `n` bytes.
inline bool AsksForAcknowledgement(const unsigned char* d, std::size_t n) {
    if (n < static_cast<std::size_t>(kE5HeaderSize)) return false;
    const uint32_t mark = static_cast<uint32_t>(d[kE5FrameMarkOffset]) |
                          static_cast<uint32_t>(d[kE5FrameMarkOffset + 1]) << 8 |
                          static_cast<uint32_t>(d[kE5FrameMarkOffset + 2]) << 16 |
                          static_cast<uint32_t>(d[kE5FrameMarkOffset + 3]) << 24;
    return mark == kE5FrameMark && d[kE5KindOffset] == kE5KindFrame &&
           d[kE5AckRequestOffset] == 1;
}

// Makes `ack` the acknowledgement of `frame`, one that AsksForAcknowledgement accepted: the
// frame's id goes into the acknowledgement; the rest of `ack` is left as it was made.
inline void WriteAcknowledgement(unsigned char (&ack)[kE5HeaderSize], const unsigned char* frame) {
    std::memcpy(ack + kE5AckedIdOffset, frame + kE5FrameIdOffset, 4);
}

#endif
