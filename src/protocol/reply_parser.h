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

// How many leading bytes of each variable field of a record may be non-zero.
struct ReplyRecordExtents {
    uint16_t serial = 0;
    uint16_t address = 0;
    uint16_t block = 0;
};

// One record that a reader fills reply after reply, for the drain, which hands out one record
// at a time. Decode gives it exactly the bytes DecodeReply would give a record of its own
// (every byte after a text and after the block's received part is zero), but writes only the
// fields and whatever the previous record left beyond the new content, rather than
// zero-filling all 652 bytes first.
class ReusedReplyRecord {
public:
    ReusedReplyRecord();  // all zero

    // DecodeReply into the kept record. False leaves the record as it was.
    bool Decode(const unsigned char* frame, int32_t frameLength, const char* senderAddress);

    // The record of the last successful Decode (all zero before the first). It must not be
    // written through: the next Decode relies on what it wrote itself.
    const NetDeviceRecord& Record() const { return m_record; }

private:
    NetDeviceRecord m_record;
    ReplyRecordExtents m_used;
};

#endif  // FPDSCAN_PROTOCOL_REPLY_PARSER_H
