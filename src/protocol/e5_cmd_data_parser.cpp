#include <cstring>
#include <limits>

#include "protocol/cmd_data_parser.h"
#include "protocol/e5_header.h"

void E5CmdDataParser::Encode(const unsigned char* source, int32_t length,
                             unsigned char* destination, int32_t* outLength) {
    // A negative length, or one whose datagram size does not fit the count, has no datagram
    // form; copying it would run over both buffers.
    if (source == nullptr || destination == nullptr || outLength == nullptr || length < 0 ||
        length > std::numeric_limits<int32_t>::max() - kE5HeaderSize) {
        return;
    }
    *outLength = length + kE5HeaderSize;
    std::memset(destination, 0, static_cast<std::size_t>(kE5HeaderSize));
    destination[kE5FrameMarkOffset + 0] = static_cast<unsigned char>(kE5FrameMark);
    destination[kE5FrameMarkOffset + 1] = static_cast<unsigned char>(kE5FrameMark >> 8);
    destination[kE5FrameMarkOffset + 2] = static_cast<unsigned char>(kE5FrameMark >> 16);
    destination[kE5FrameMarkOffset + 3] = static_cast<unsigned char>(kE5FrameMark >> 24);
    destination[kE5KindOffset] = kE5KindFrame;
    if (length > 0) {
        std::memcpy(destination + kE5HeaderSize, source, static_cast<std::size_t>(length));
    }
}

void E5CmdDataParser::Decode(const unsigned char* source, int32_t length,
                             unsigned char* destination, int32_t* outLength) {
    if (source == nullptr || destination == nullptr || outLength == nullptr ||
        length <= kE5HeaderSize) {
        return;
    }
    // The header is skipped unread; the caller judges the result by the frame's prefix.
    *outLength = length - kE5HeaderSize;
    std::memcpy(destination, source + kE5HeaderSize,
                static_cast<std::size_t>(length - kE5HeaderSize));
}
