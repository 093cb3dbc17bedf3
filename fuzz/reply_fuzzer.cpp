// Runs one datagram the way the drain does: decode trial, reply checks, reply decoding, and
// traps when a result breaks what the callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fpdscan/fpdscan.h"
#include "protocol/cmd_data_parser_registry.h"
#include "protocol/frame_buffer.h"
#include "protocol/reply_check.h"
#include "protocol/reply_parser.h"

namespace {

// The ring holds datagrams of up to this many bytes.
constexpr std::size_t kLargestDatagram = 1472;

// Kept across inputs, like the drain's decode buffer, so stale bytes take part.
FrameBuffer g_decodeBuffer;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > kLargestDatagram) {
        return 0;
    }
    TryDecode(&g_decodeBuffer, data, static_cast<int32_t>(size));
    Require(g_decodeBuffer.length >= 0 && g_decodeBuffer.length <= kFrameBufferCapacity);

    const int32_t frameLength = CheckReplyFrame(g_decodeBuffer.data, g_decodeBuffer.length);
    if (frameLength == 0) {
        return 0;
    }
    Require(frameLength >= 9 && frameLength <= g_decodeBuffer.length);

    NetDeviceRecord record;
    if (!DecodeReply(g_decodeBuffer.data, frameLength, "192.0.2.1", &record)) {
        // A dropped frame leaves no trace in the record.
        static const NetDeviceRecord kZero = {};
        Require(std::memcmp(&record, &kZero, sizeof record) == 0);
        return 0;
    }
    Require(record.productCode >= 0 && record.productCode <= 65535);
    Require(record.configByte >= 0 && record.configByte <= 255);
    Require(record.serialNumber[19] == '\0');
    Require(std::strcmp(record.ipAddress, "192.0.2.1") == 0);
    Require(record.reserved == 0);
    return 0;
}
