// A fixed buffer for one frame in its decoded or encoded form.
#ifndef FPDSCAN_PROTOCOL_FRAME_BUFFER_H
#define FPDSCAN_PROTOCOL_FRAME_BUFFER_H

#include <cstdint>

constexpr int32_t kFrameBufferCapacity = 1024;

// 1024 data bytes followed by the number of valid bytes. A codec writes both; a reader trusts
// `length` only up to kFrameBufferCapacity.
struct FrameBuffer {
    unsigned char data[kFrameBufferCapacity];
    int32_t length;
};

static_assert(sizeof(FrameBuffer) == 1028, "1024 data bytes then a 32-bit length");

#endif  // FPDSCAN_PROTOCOL_FRAME_BUFFER_H
