// The 24-byte generation-5 acknowledgement: 70 5F AB 9D 02 00, fourteen zero bytes, then the
// acknowledged frame id (little-endian).
#ifndef FPDSIM_ACK_FRAME_H
#define FPDSIM_ACK_FRAME_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace fpdsim {

// The acknowledgement of the frame `frameId`.
std::vector<uint8_t> BuildAckFrame(uint32_t frameId);

// The acknowledged frame id when `data` is exactly an acknowledgement as BuildAckFrame makes
// it (every byte but the id checked); nothing otherwise.
std::optional<uint32_t> ParseAckFrame(const uint8_t* data, size_t size);

}  // namespace fpdsim

#endif
