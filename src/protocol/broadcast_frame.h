// The broadcast frame shared by requests and replies: prefix 55 AB, a layout byte, one byte,
// the marker 0x55, a big-endian 16-bit body length L, the body, and two closing bytes of which
// the last is the end byte 0xAA; L + 9 bytes in all.
#ifndef FPDSCAN_PROTOCOL_BROADCAST_FRAME_H
#define FPDSCAN_PROTOCOL_BROADCAST_FRAME_H

#include <cstdint>

// The frame prefix read as a little-endian 16-bit value.
enum Enm_BCPrefix : unsigned short {
    BCPrefix_Frame = 0xAB55,
};

constexpr unsigned char kFramePrefixByte0 = 0x55;
constexpr unsigned char kFramePrefixByte1 = 0xAB;
constexpr int32_t kFrameLayoutOffset = 2;
constexpr int32_t kFrameMarkerOffset = 4;
constexpr unsigned char kFrameMarker = 0x55;
constexpr int32_t kFrameBodyLengthOffset = 5;  // big-endian u16
constexpr int32_t kFrameSequenceOffset = 7;
constexpr unsigned char kFrameEndByte = 0xAA;
// Bytes of a frame outside its body: L + 9 is the whole frame.
constexpr int32_t kFrameOverhead = 9;

constexpr unsigned char kDiscoveryCommand = 0x60;

// Layout byte of replies whose command sits at offset 9 and payload at offset 10; any other
// value puts a flag byte at 9, the command at 10 and the payload at 12.
constexpr unsigned char kShortLayout = 0xA5;

#endif  // FPDSCAN_PROTOCOL_BROADCAST_FRAME_H
