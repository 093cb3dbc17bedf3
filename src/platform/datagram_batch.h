// Taking several datagrams that are already queued on a UDP socket in one system call, where
// the system offers such a call; elsewhere the caller receives them one at a time.
#ifndef FPDSCAN_PLATFORM_DATAGRAM_BATCH_H
#define FPDSCAN_PLATFORM_DATAGRAM_BATCH_H

#include <cstddef>
#include <cstdint>

namespace libutil {
namespace platform {

// A socket handle as the system knows it (a descriptor, or a socket handle value).
using NativeSocket = std::intptr_t;

// One datagram of a batch. `buffer` is set by the caller; the rest is the outcome.
struct BatchDatagram {
    unsigned char* buffer;    // room for `capacity` bytes
    std::size_t length;       // the datagram's real length; above `capacity` it was cut
    unsigned char octets[4];  // the sender's IPv4 address, first octet first
    uint16_t port;            // the sender's port, host order
    bool ipv4;                // false: a sender of another family, octets unset
};

// Receives up to `count` datagrams already queued on the non-blocking UDP socket `socket`,
// each into its `buffer` of `capacity` bytes, without waiting. Returns how many were
// received: fewer than `count` means the queue is now empty. Returns -1 when the system has
// no such call or the call failed; the caller then receives one at a time, which also
// reports the failure.
int ReceiveQueuedDatagrams(NativeSocket socket, BatchDatagram* datagrams, int count,
                           std::size_t capacity);

// True where a receive loop does best to wait for readiness and then take what is queued with
// ReceiveQueuedDatagrams: one wait and one call for every datagram queued at a wake-up. False
// where the system has no batch call, or where readiness waits cost more than receives (on
// Windows they run through a select thread, while receives complete through the port).
bool ReceivesAfterReadiness();

}  // namespace platform
}  // namespace libutil

#endif  // FPDSCAN_PLATFORM_DATAGRAM_BATCH_H
