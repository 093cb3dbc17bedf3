// Taking the datagrams that are already queued on a non-blocking UDP socket, each with its
// sender and its arrival, several in one system call where the system offers one (recvmmsg
// on Linux) and one call each elsewhere (recvmsg, WSARecvMsg).
#ifndef FPDSCAN_PLATFORM_DATAGRAM_BATCH_H
#define FPDSCAN_PLATFORM_DATAGRAM_BATCH_H

#include <cstddef>
#include <cstdint>

#include "platform/datagram_arrival.h"

namespace libutil {
namespace platform {

// One datagram of a batch. `buffer` is set by the caller; the rest is the outcome.
struct BatchDatagram {
    unsigned char* buffer;    // room for `capacity` bytes
    std::size_t length;       // the datagram's real length; above `capacity` it was cut
    unsigned char octets[4];  // the sender's IPv4 address, first octet first
    uint16_t port;            // the sender's port, host order
    bool ipv4;                // false: a sender of another family, octets unset
    DatagramArrival arrival;
};

// The most datagrams one call takes.
constexpr int kMaxBatchDatagrams = 64;

// Receives up to `count` (at most kMaxBatchDatagrams) datagrams already queued on the
// non-blocking UDP socket `socket`, each into its `buffer` of `capacity` bytes, without
// waiting. A datagram longer than `capacity` is taken with a length above it. ICMP
// unreachable reports that the system hands over as receive failures are passed over.
// Returns how many were received: fewer than `count` means the queue is now empty. Returns
// -1 when the receive failed in another way (the socket is no longer usable).
int ReceiveQueuedDatagrams(NativeSocket socket, BatchDatagram* datagrams, int count,
                           std::size_t capacity);

}  // namespace platform
}  // namespace libutil

#endif  // FPDSCAN_PLATFORM_DATAGRAM_BATCH_H
