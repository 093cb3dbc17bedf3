// The 24-byte header that generation 5 puts in front of every frame. Multi-byte fields are
// little-endian.
#ifndef FPDSCAN_PROTOCOL_E5_HEADER_H
#define FPDSCAN_PROTOCOL_E5_HEADER_H

#include <cstdint>

constexpr uint32_t kE5FrameMark = 0x9DAB5F70u;  // on the wire: 70 5F AB 9D
constexpr int32_t kE5HeaderSize = 24;

// Field offsets within the header.
constexpr int32_t kE5FrameMarkOffset = 0;   // u32
constexpr int32_t kE5KindOffset = 4;        // u8, one of the kinds below
constexpr int32_t kE5AckRequestOffset = 5;  // u8, 1 on a frame that asks for an acknowledgement
constexpr int32_t kE5FrameIdOffset = 16;    // u32, echoed by the acknowledgement
constexpr int32_t kE5AckedIdOffset = 20;    // u32, in an acknowledgement: the frame it answers

constexpr unsigned char kE5KindFrame = 1;            // a frame follows the header
constexpr unsigned char kE5KindAcknowledgement = 2;  // the header alone, answering a frame

#endif  // FPDSCAN_PROTOCOL_E5_HEADER_H
