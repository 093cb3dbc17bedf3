// Builds the datagrams a detector sends: discovery replies of every variant, in either
// generation, good or deliberately malformed. Tests use it to craft replies byte for byte.
#ifndef FPDSIM_REPLY_BUILDER_H
#define FPDSIM_REPLY_BUILDER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fpdsim/malformation.h"
#include "fpdsim/wire_format.h"

namespace fpdsim {

// The reply variants. Serial replies carry the product code and the serial number in the
// payload; configuration replies carry a 256- or 512-byte configuration block.
enum class Variant { Serial13, Serial19, Config256, Config512 };

// The command-line name of a variant: "serial13", "serial19", "config256", "config512".
const char* VariantName(Variant variant);

// The variant of a command-line name, or nothing.
std::optional<Variant> ParseVariant(const std::string& name);

// Everything that decides the bytes of one reply.
struct ReplyConfig {
    int generation = 4;  // 4: the bare frame; 5: behind the 24-byte header
    Variant variant = Variant::Serial13;
    uint8_t layout = kShortLayout;  // kShortLayout, or any other value for the long layout
    uint16_t productCode = 229;
    // Serial replies write exactly 13 (Serial13) or 19 (Serial19) characters: a shorter text
    // is padded with zero bytes, a longer one cut. Configuration replies store a 19-character
    // text in the 19-character form (block byte 216 = 1) and anything else as 13 characters;
    // in a 256-byte block the first six of 19 characters have no room and are left out.
    std::string serial = "ABCDEFGHIJKLM";
    uint8_t configByte = 0;   // configuration block byte 226
    uint8_t sequence = 0;     // frame byte 7; the simulator echoes the request's
    bool ackRequest = false;  // generation 5: header byte 5
    uint32_t frameId = 0;     // generation 5: header bytes 16..19
    Malformation malformation = Malformation::None;
};

// The configuration block of a configuration reply: 256 bytes for Config256, 512 otherwise;
// product code at 0..1 (little-endian), serial format at 216, config byte at 226, the serial
// number stored backwards at 243..255 and, for 19 characters, 284..289.
std::vector<uint8_t> BuildConfigBlock(const ReplyConfig& config);

// The reply payload: the variant byte followed by product code and serial, or by the block.
// Malformations are not applied.
std::vector<uint8_t> BuildReplyPayload(const ReplyConfig& config);

// The reply as a broadcast frame, with the malformations that concern the frame applied
// (all but BadMark, HeaderOnly, Empty and Oversized).
std::vector<uint8_t> BuildReplyFrame(const ReplyConfig& config);

// The 24-byte generation-5 header: mark, kind 1, ackRequest, frameId; all else zero.
std::vector<uint8_t> BuildGen5Header(bool ackRequest, uint32_t frameId);

// The reply exactly as it goes on the wire: the frame for generation 4, header and frame for
// generation 5, with every malformation applied. Never longer than kMaxDatagram.
std::vector<uint8_t> BuildReplyDatagram(const ReplyConfig& config);

}  // namespace fpdsim

#endif
