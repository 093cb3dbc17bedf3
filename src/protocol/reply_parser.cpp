#include "protocol/reply_parser.h"

#include <cstddef>
#include <cstring>

#include "protocol/bc_response.h"
#include "protocol/broadcast_frame.h"
#include "protocol/frame_buffer.h"

namespace {

// Header bytes 0 to 11 are read before the body length is known to cover them.
constexpr int32_t kMinimumFrameLength = 12;
constexpr unsigned short kShortFixedPart = 3;
constexpr unsigned short kLongFixedPart = 5;

constexpr unsigned char kShortSerialVariant = 0x00;
constexpr unsigned char kLongSerialVariant = 0x80;
constexpr unsigned char kConfigVariant = 0x75;  // 'u'
constexpr unsigned char kLongLayoutConfigFlag = 0x80;

// Payload bytes of each variant: the variant byte, the product code, then the serial or the
// block.
constexpr unsigned short kShortSerialLength = 13;
constexpr unsigned short kLongSerialLength = 19;
constexpr unsigned short kSerialOffset = 3;
constexpr unsigned short kSmallBlockSize = 256;
constexpr unsigned short kSmallConfigPayload = 1 + kSmallBlockSize;  // 257

// Configuration block offsets.
constexpr int kBlockSerialFormat = 216;
constexpr int kBlockConfigByte = 226;
constexpr int kBlockSerialLast = 255;   // first character of the 13, read downwards
constexpr int kBlockSerialFirst = 243;
constexpr int kBlockSerialHighLast = 289;  // first of the 6 leading characters, downwards
constexpr int kBlockSerialHighFirst = 284;
constexpr unsigned char kLongSerialFormat = 1;

int32_t LittleEndian16(const unsigned char* bytes) {
    return bytes[0] | (bytes[1] << 8);
}

// What a valid reply carries, read where it lies in the frame.
struct ReplyContent {
    const unsigned char* payload;  // the variant byte, then the product code and serial or block
    unsigned short serialLength;   // serial replies: 13 or 19; configuration replies: 0
    unsigned short blockLength;    // configuration replies: 512 or 256 bytes; otherwise 0
};

bool ReadSerialReply(const unsigned char* payload, unsigned short payloadLength,
                     unsigned short serialLength, ReplyContent* content) {
    // A shorter payload would report a serial number that the device did not send.
    if (payloadLength < kSerialOffset + serialLength) {
        return false;
    }
    *content = ReplyContent{payload, serialLength, 0};
    return true;
}

bool ReadConfigReply(const unsigned char* payload, unsigned short payloadLength,
                     ReplyContent* content) {
    if (payloadLength > kConfigBlockSize) {
        *content = ReplyContent{payload, 0, kConfigBlockSize};
    } else if (payloadLength >= kSmallConfigPayload) {
        // Devices that send the first half only; the rest of the block reads as zero.
        *content = ReplyContent{payload, 0, kSmallBlockSize};
    } else {
        return false;
    }
    return true;
}

// Checks `frame` as a reply and finds what it carries; writes nothing else.
bool ReadReply(const unsigned char* frame, int32_t frameLength, ReplyContent* content) {
    if (frame == nullptr || frameLength < kMinimumFrameLength ||
        frameLength > kFrameBufferCapacity) {
        return false;
    }
    CBCResponse response(frame, static_cast<uint16_t>(frameLength));
    if (response.prefix() != BCPrefix_Frame) {
        return false;
    }
    const bool shortLayout = response.layout() == kShortLayout;
    const int32_t bodyLength = response.length();
    // A body without room for its layout's fixed part has no payload, and a frame shorter
    // than its body length cannot be read.
    if (bodyLength < (shortLayout ? kShortFixedPart : kLongFixedPart) ||
        frameLength < bodyLength + kFrameOverhead) {
        return false;
    }
    if (response.command() != kDiscoveryCommand) {
        return false;
    }
    const unsigned short payloadLength = response.dataLength();
    const unsigned char* payload = payloadLength == 0 ? nullptr : response.TakeData(payloadLength);
    if (payload == nullptr) {
        return false;
    }
    const unsigned char variant = payload[0];
    if (shortLayout) {
        switch (variant) {
            case kShortSerialVariant:
                return ReadSerialReply(payload, payloadLength, kShortSerialLength, content);
            case kLongSerialVariant:
                return ReadSerialReply(payload, payloadLength, kLongSerialLength, content);
            case kConfigVariant:
                return ReadConfigReply(payload, payloadLength, content);
            default:
                return false;
        }
    }
    return response.byte9() == kLongLayoutConfigFlag && variant == kConfigVariant &&
           ReadConfigReply(payload, payloadLength, content);
}

// Zeroes bytes [from, to) of `field` when there are any.
void ClearTail(void* field, std::size_t from, std::size_t to) {
    if (to > from) std::memset(static_cast<unsigned char*>(field) + from, 0, to - from);
}

// Reads the serial number backwards out of the block already in configBlock; returns its
// length. Bytes of serialNumber after it are left as they are.
uint16_t SerialFromStoredBlock(NetDeviceRecord* record) {
    const unsigned char* block = record->configBlock;
    uint16_t next = 0;
    if (block[kBlockSerialFormat] == kLongSerialFormat) {
        for (int i = kBlockSerialHighLast; i >= kBlockSerialHighFirst; --i) {
            record->serialNumber[next++] = static_cast<char>(block[i]);
        }
    }
    for (int i = kBlockSerialLast; i >= kBlockSerialFirst; --i) {
        record->serialNumber[next++] = static_cast<char>(block[i]);
    }
    return next;
}

// Fills every field of `record` from `content` and `senderAddress`. `used` says how many
// leading bytes of each text and of the block may be non-zero now; only those beyond the new
// content are zeroed, and `used` then describes the new record.
void WriteReply(const ReplyContent& content, const char* senderAddress, NetDeviceRecord* record,
                ReplyRecordExtents* used) {
    uint16_t serialLength = content.serialLength;
    if (content.blockLength == 0) {
        record->productCode = LittleEndian16(content.payload + 1);
        record->configByte = 0;
        std::memcpy(record->serialNumber, content.payload + kSerialOffset, serialLength);
        ClearTail(record->configBlock, 0, used->block);
        used->block = 0;
    } else {
        // The block goes from the payload straight into the record, its one copy.
        std::memcpy(record->configBlock, content.payload + 1, content.blockLength);
        ClearTail(record->configBlock, content.blockLength, used->block);
        used->block = content.blockLength;
        record->productCode = LittleEndian16(record->configBlock);
        record->configByte = record->configBlock[kBlockConfigByte];
        serialLength = SerialFromStoredBlock(record);
    }
    ClearTail(record->serialNumber, serialLength, used->serial);
    used->serial = serialLength;
    const std::size_t addressLength =
        senderAddress == nullptr ? 0 : strnlen(senderAddress, sizeof record->ipAddress - 1);
    if (addressLength > 0) std::memcpy(record->ipAddress, senderAddress, addressLength);
    ClearTail(record->ipAddress, addressLength, used->address);
    used->address = static_cast<uint16_t>(addressLength);
    record->reserved = 0;
}

}  // namespace

void FillFromConfigBlock(const unsigned char* block, NetDeviceRecord* record) {
    if (block == nullptr || record == nullptr) {
        return;
    }
    std::memmove(record->configBlock, block, kConfigBlockSize);
    record->productCode = LittleEndian16(record->configBlock);
    record->configByte = record->configBlock[kBlockConfigByte];
    const uint16_t serialLength = SerialFromStoredBlock(record);
    ClearTail(record->serialNumber, serialLength, sizeof record->serialNumber);
}

bool DecodeReply(const unsigned char* frame, int32_t frameLength, const char* senderAddress,
                 NetDeviceRecord* record) {
    if (record == nullptr) {
        return false;
    }
    std::memset(record, 0, sizeof *record);
    ReplyContent content{};
    if (!ReadReply(frame, frameLength, &content)) {
        return false;
    }
    ReplyRecordExtents none;
    WriteReply(content, senderAddress, record, &none);
    return true;
}

ReusedReplyRecord::ReusedReplyRecord() : m_record(), m_used() {}

bool ReusedReplyRecord::Decode(const unsigned char* frame, int32_t frameLength,
                               const char* senderAddress) {
    ReplyContent content{};
    if (!ReadReply(frame, frameLength, &content)) {
        return false;
    }
    WriteReply(content, senderAddress, &m_record, &m_used);
    return true;
}
