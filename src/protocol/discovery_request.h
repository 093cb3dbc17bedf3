// The discovery request: the 14-byte broadcast frame that asks every detector to answer.
#ifndef FPDSCAN_PROTOCOL_DISCOVERY_REQUEST_H
#define FPDSCAN_PROTOCOL_DISCOVERY_REQUEST_H

#include <cstddef>
#include <cstdint>

constexpr std::size_t kDiscoveryRequestSize = 14;
// The request is built in an area the size of the largest datagram.
constexpr std::size_t kRequestWorkAreaSize = 1472;

// Zero-fills the kRequestWorkAreaSize bytes at `workArea` and writes the request carrying
// `sequence` into its first kDiscoveryRequestSize bytes:
// 55 AB 00 00 55 00 05 <sequence> 00 60 01 00 00 AA.
void BuildDiscoveryRequest(uint8_t sequence, unsigned char* workArea);

// The sequence value after `current`: one more, except that 255 is followed by 2, so that 0
// and 1 are not used again once the count has wrapped.
uint8_t NextSequence(uint8_t current);

#endif  // FPDSCAN_PROTOCOL_DISCOVERY_REQUEST_H
