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

bool FillFromSerialReply(const unsigned char* payload, unsigned short payloadLength,
                         unsigned short serialLength, NetDeviceRecord* record) {
    // A shorter payload would report a serial number that the device did not send.
    if (payloadLength < kSerialOffset + serialLength) {
        return false;
    }
    record->productCode = LittleEndian16(payload + 1);
    std::memcpy(record->serialNumber, payload + kSerialOffset, serialLength);
    return true;
}

// Fills productCode, configByte and serialNumber from the block already in configBlock.
void FillFromStoredConfigBlock(NetDeviceRecord* record) {
    const unsigned char* block = record->configBlock;
    record->productCode = LittleEndian16(block);
    record->configByte = block[kBlockConfigByte];
    std::memset(record->serialNumber, 0, sizeof record->serialNumber);
    std::size_t next = 0;
    if (block[kBlockSerialFormat] == kLongSerialFormat) {
        for (int i = kBlockSerialHighLast; i >= kBlockSerialHighFirst; --i) {
            record->serialNumber[next++] = static_cast<char>(block[i]);
        }
    }
    for (int i = kBlockSerialLast; i >= kBlockSerialFirst; --i) {
        record->serialNumber[next++] = static_cast<char>(block[i]);
    }
}

// The block goes from the payload straight into the zero-filled record, its one copy.
bool FillFromConfigReply(const unsigned char* payload, unsigned short payloadLength,
                         NetDeviceRecord* record) {
    if (payloadLength > kConfigBlockSize) {
        std::memcpy(record->configBlock, payload + 1, kConfigBlockSize);
    } else if (payloadLength >= kSmallConfigPayload) {
        // Devices that send the first half only; the rest of the block reads as zero.
        std::memcpy(record->configBlock, payload + 1, kSmallBlockSize);
    } else {
        return false;
    }
    FillFromStoredConfigBlock(record);
    return true;
}

}  // namespace

void FillFromConfigBlock(const unsigned char* block, NetDeviceRecord* record) {
    if (block == nullptr || record == nullptr) {
        return;
    }
    std::memmove(record->configBlock, block, kConfigBlockSize);
    FillFromStoredConfigBlock(record);
}

bool DecodeReply(const unsigned char* frame, int32_t frameLength, const char* senderAddress,
                 NetDeviceRecord* record) {
    if (record == nullptr) {
        return false;
    }
    std::memset(record, 0, sizeof *record);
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
    // The payload is read where it lies in the frame; each variant copies what it keeps once.
    const unsigned char* payload = payloadLength == 0 ? nullptr : response.TakeData(payloadLength);
    if (payload == nullptr) {
        return false;
    }

    const unsigned char variant = payload[0];
    bool filled = false;
    if (shortLayout) {
        switch (variant) {
            case kShortSerialVariant:
                filled = FillFromSerialReply(payload, payloadLength, kShortSerialLength, record);
                break;
            case kLongSerialVariant:
                filled = FillFromSerialReply(payload, payloadLength, kLongSerialLength, record);
                break;
            case kConfigVariant:
                filled = FillFromConfigReply(payload, payloadLength, record);
                break;
            default:
                break;
        }
    } else if (response.byte9() == kLongLayoutConfigFlag && variant == kConfigVariant) {
        filled = FillFromConfigReply(payload, payloadLength, record);
    }
    if (!filled) {
        std::memset(record, 0, sizeof *record);
        return false;
    }

    if (senderAddress != nullptr) {
        std::strncpy(record->ipAddress, senderAddress, sizeof record->ipAddress - 1);
        record->ipAddress[sizeof record->ipAddress - 1] = '\0';
    }
    record->reserved = 0;
    return true;
}
