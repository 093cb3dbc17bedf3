/*
 * Fills a caller-supplied area with a discovery frame and steps the one-byte sequence number it
 * carries.
 */
#include "protocol/discovery_request.h"

#include <cstring>

#include "protocol/broadcast_frame.h"

namespace {

constexpr unsigned char kRequestBodyLength = 5;
constexpr uint8_t kFirstSequenceAfterWrap = 2;

}  // namespace

void BuildDiscoveryRequest(uint8_t sequence, unsigned char* workArea) {
    if (workArea == nullptr) {
        return;
    }
    // Bytes 2, 3, 8, 11 and 12 of the request are not written below and get their zero here.
    std::memset(workArea, 0, kRequestWorkAreaSize);
    workArea[0] = kFramePrefixByte0;
    workArea[1] = kFramePrefixByte1;
    workArea[kFrameMarkerOffset] = kFrameMarker;
    workArea[kFrameBodyLengthOffset] = 0;
    // 5 body bytes plus kFrameOverhead (9) make the 14 of kDiscoveryRequestSize, so these change
    // together.
    workArea[kFrameBodyLengthOffset + 1] = kRequestBodyLength;
    workArea[kFrameSequenceOffset] = sequence;
    workArea[9] = kDiscoveryCommand;
    workArea[10] = 0x01;
    workArea[kDiscoveryRequestSize - 1] = kFrameEndByte;
}

uint8_t NextSequence(uint8_t current) {
    return current == 255 ? kFirstSequenceAfterWrap : static_cast<uint8_t>(current + 1);
}
