/*
 * Accepts a decoded datagram step by step, each test making sure of the bytes that the next one
 * reads, and derives the frame length from the header.
 */
#include "protocol/reply_check.h"

#include "protocol/broadcast_frame.h"

namespace {

// Every header byte that the reply parser reads, offsets 0 to 11.
constexpr int32_t kMinimumDecodedLength = 12;

}  // namespace

int32_t CheckReplyFrame(const unsigned char* decoded, int32_t decodedLength) {
    if (decoded == nullptr || decodedLength < 2) {
        return 0;
    }
    if (decoded[0] != kFramePrefixByte0 || decoded[1] != kFramePrefixByte1) {
        return 0;
    }
    // Must precede the reads of bytes 4 to 6.
    if (decodedLength < kMinimumDecodedLength) {
        return 0;
    }
    if (decoded[kFrameMarkerOffset] != kFrameMarker) {
        return 0;
    }
    const int32_t bodyLength =
        (decoded[kFrameBodyLengthOffset] << 8) | decoded[kFrameBodyLengthOffset + 1];
    // Body length bytes 01 02 give 258, so the frame is 267 bytes; the largest, 65535 + 9, still
    // fits int32_t.
    const int32_t frameLength = bodyLength + kFrameOverhead;
    if (decodedLength < frameLength) {
        return 0;
    }
    return frameLength;
}
