/*
 * Encodes and decodes generation 4 through one guarded copy, so both directions treat null
 * pointers and lengths alike.
 */
#include "protocol/cmd_data_parser.h"

#include <cstring>

namespace {

void CopyFrame(const unsigned char* source, int32_t length, unsigned char* destination,
               int32_t* outLength) {
    // A negative length must stop here, because the cast to size_t below would turn it into a huge
    // count.
    if (source == nullptr || destination == nullptr || outLength == nullptr || length <= 0) {
        return;
    }
    *outLength = length;
    // memcpy needs buffers that do not overlap.
    std::memcpy(destination, source, static_cast<std::size_t>(length));
}

}  // namespace

void E4CmdDataParser::Encode(const unsigned char* source, int32_t length,
                             unsigned char* destination, int32_t* outLength) {
    CopyFrame(source, length, destination, outLength);
}

void E4CmdDataParser::Decode(const unsigned char* source, int32_t length,
                             unsigned char* destination, int32_t* outLength) {
    CopyFrame(source, length, destination, outLength);
}
