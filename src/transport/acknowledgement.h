// The generation-5 acknowledgement: which received datagrams ask for one, and its bytes.
#ifndef FPDSCAN_TRANSPORT_ACKNOWLEDGEMENT_H
#define FPDSCAN_TRANSPORT_ACKNOWLEDGEMENT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "protocol/e5_header.h"

// True when the `n` bytes at `d` are a generation-5 frame datagram (mark, kind 1) whose
// acknowledgement-request byte is 1.
inline bool AsksForAcknowledgement(const unsigned char* d, std::size_t n) {
    if (n < static_cast<std::size_t>(kE5HeaderSize)) return false;
    const uint32_t mark = static_cast<uint32_t>(d[kE5FrameMarkOffset]) |
                          static_cast<uint32_t>(d[kE5FrameMarkOffset + 1]) << 8 |
                          static_cast<uint32_t>(d[kE5FrameMarkOffset + 2]) << 16 |
                          static_cast<uint32_t>(d[kE5FrameMarkOffset + 3]) << 24;
    return mark == kE5FrameMark && d[kE5KindOffset] == kE5KindFrame &&
           d[kE5AckRequestOffset] == 1;
}

// Makes `ackFrame` (24 bytes, mark and kind already in place) the acknowledgement of the
// datagram `d`, which AsksForAcknowledgement accepted: its frame id goes to the acked id.
inline void AddressAcknowledgement(const unsigned char* d, unsigned char* ackFrame) {
    std::memcpy(ackFrame + kE5AckedIdOffset, d + kE5FrameIdOffset, 4);
}

#endif  // FPDSCAN_TRANSPORT_ACKNOWLEDGEMENT_H
