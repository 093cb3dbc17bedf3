// Turns a checked reply frame into the device record handed to the host.
#ifndef FPDSCAN_PROTOCOL_REPLY_PARSER_H
#define FPDSCAN_PROTOCOL_REPLY_PARSER_H

#include <cstdint>

#include "fpdscan/fpdscan.h"

constexpr int32_t kConfigBlockSize = 512;

// Zero-fills `record`, then reads the `frameLength` bytes at `frame` (the length that
// CheckReplyFrame yielded) as a discovery reply and fills `record` from it, with
// `senderAddress` (NUL-terminated; null leaves it empty) as its address text, cut to 63
// characters. Returns true when `record` describes a device. Returns false, with the record
// all zero, for any frame that is not a complete reply: another command than 0x60, an unknown
// variant, a body too short for its layout, a payload too short for its variant, or a frame
// longer than a frame buffer. Never reads outside the frame.
bool DecodeReply(const unsigned char* frame, int32_t frameLength, const char* senderAddress,
                 NetDeviceRecord* record);

// Fills productCode, configByte, serialNumber and configBlock of `record` from the
// kConfigBlockSize bytes at `block`. The serial number is stored backwards in the block: 13
// characters at 255 down to 243, and when byte 216 is 1, 6 more at 289 down to 284 ahead of
// them. The rest of serialNumber is zero.
void FillFromConfigBlock(const unsigned char* block, NetDeviceRecord* record);

#endif  // FPDSCAN_PROTOCOL_REPLY_PARSER_H
