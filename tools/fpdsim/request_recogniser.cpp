/*
 * Matches a datagram against the one fixed request frame, bare or behind a generation-5 header,
 * and extracts the sequence byte that the reply echoes.
 */
#include "fpdsim/request_recogniser.h"

#include "fpdsim/wire_format.h"

namespace fpdsim {
namespace {

constexpr uint8_t kRequestFrame[kRequestSize] = {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x05,
                                                 0x00, 0x00, 0x60, 0x01, 0x00, 0x00, 0xAA};

// Reads 14 bytes unchecked, so the caller must compare the size first.
bool IsRequestFrame(const uint8_t* frame) {
    for (size_t i = 0; i < kRequestSize; ++i) {
        if (i != kRequestSequence && frame[i] != kRequestFrame[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<DiscoveryRequest> RecogniseRequest(const uint8_t* data, size_t size) {
    if (data == nullptr) return std::nullopt;
    if (size == kRequestSize && IsRequestFrame(data)) {
        return DiscoveryRequest{4, data[kRequestSequence]};
    }
    // Exactly 24 + 14 = 38 bytes. The mark is compared byte by byte, lowest first, which works on
    // any host byte order.
    if (size == kGen5HeaderSize + kRequestSize) {
        for (size_t i = 0; i < 4; ++i) {
            if (data[i] != static_cast<uint8_t>(kGen5Mark >> (8 * i))) return std::nullopt;
        }
        const uint8_t* frame = data + kGen5HeaderSize;
        if (data[kHeaderKind] == kKindFrame && IsRequestFrame(frame)) {
            return DiscoveryRequest{5, frame[kRequestSequence]};
        }
    }
    return std::nullopt;
}

}  // namespace fpdsim
