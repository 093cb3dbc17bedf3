// Byte values and sizes of the discovery exchange as a detector sees it: the broadcast frame,
// the generation-5 datagram header and the acknowledgement.
#ifndef FPDSIM_WIRE_FORMAT_H
#define FPDSIM_WIRE_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace fpdsim {

constexpr uint16_t kDiscoveryPort = 27888;  // detectors listen here
constexpr size_t kMaxDatagram = 1472;       // largest datagram either side sends

// Broadcast frame: 55 AB, layout, one byte, marker 55, body length L (big-endian), body,
// two closing bytes of which the last is AA; L + 9 bytes in all.
constexpr uint8_t kPrefix0 = 0x55;
constexpr uint8_t kPrefix1 = 0xAB;
constexpr uint8_t kMarker = 0x55;
constexpr uint8_t kEndByte = 0xAA;
constexpr size_t kFrameOverhead = 9;  // frame length minus L
constexpr uint8_t kDiscoveryCommand = 0x60;

// Reply layouts, chosen by the layout byte at offset 2.
constexpr uint8_t kShortLayout = 0xA5;  // command at 9, payload from 10
constexpr uint8_t kLongLayout = 0x00;  // any other value: flag at 9, command at 10, payload from 12
constexpr uint8_t kConfigFlag = 0x80;  // the flag a long-layout configuration reply carries

// Variant bytes, the first payload byte of a reply.
constexpr uint8_t kVariantSerial13 = 0x00;
constexpr uint8_t kVariantSerial19 = 0x80;
constexpr uint8_t kVariantConfig = 0x75;  // 'u'

// Offsets inside the configuration block.
constexpr size_t kBlockSerialFormat = 216;  // 1: 19-character serial
constexpr size_t kBlockConfigByte = 226;
constexpr size_t kBlockSerialTail = 243;  // 13 characters, last character first, to 255
constexpr size_t kBlockSerialHead = 284;  // first 6 of 19 characters, last first, to 289

// Generation-5 header in front of the frame; multi-byte fields little-endian.
constexpr size_t kGen5HeaderSize = 24;
constexpr uint32_t kGen5Mark = 0x9DAB5F70;  // bytes 70 5F AB 9D
constexpr uint8_t kKindFrame = 1;
constexpr uint8_t kKindAck = 2;
constexpr size_t kHeaderKind = 4;
constexpr size_t kHeaderAckRequest = 5;
constexpr size_t kHeaderFrameId = 16;
constexpr size_t kHeaderAckedId = 20;

// The discovery request frame: 55 AB 00 00 55 00 05 <seq> 00 60 01 00 00 AA.
constexpr size_t kRequestSize = 14;
constexpr size_t kRequestSequence = 7;

}  // namespace fpdsim

#endif
