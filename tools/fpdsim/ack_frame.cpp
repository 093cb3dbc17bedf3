/*
 * Builds acknowledgements and recognises them by rebuilding: ParseAckFrame reads the id, has
 * BuildAckFrame make the frame for it and compares every byte, so the layout is written down once.
 */
#include "fpdsim/ack_frame.h"

#include <algorithm>

#include "fpdsim/wire_format.h"

namespace fpdsim {

std::vector<uint8_t> BuildAckFrame(uint32_t frameId) {
    std::vector<uint8_t> ack(kGen5HeaderSize, 0);
    // Shifting puts the low byte first on any host: id 0x04030201 is stored as 01 02 03 04.
    for (size_t i = 0; i < 4; ++i) {
        ack[i] = static_cast<uint8_t>(kGen5Mark >> (8 * i));
        ack[kHeaderAckedId + i] = static_cast<uint8_t>(frameId >> (8 * i));
    }
    ack[kHeaderKind] = kKindAck;
    return ack;
}

std::optional<uint32_t> ParseAckFrame(const uint8_t* data, size_t size) {
    if (data == nullptr || size != kGen5HeaderSize) return std::nullopt;
    uint32_t ackedId = 0;
    for (size_t i = 0; i < 4; ++i)
        ackedId |= static_cast<uint32_t>(data[kHeaderAckedId + i]) << (8 * i);
    const std::vector<uint8_t> expected = BuildAckFrame(ackedId);
    if (!std::equal(expected.begin(), expected.end(), data)) return std::nullopt;
    return ackedId;
}

}  // namespace fpdsim
