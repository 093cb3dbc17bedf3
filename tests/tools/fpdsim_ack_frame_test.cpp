/*
 * Checks the building and parsing of a 24-byte acknowledgement frame against one literal frame.
 * The builder must reproduce it byte for byte; the parser must return the id it carries and refuse
 * copies with another length or a changed byte before the id.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "fpdsim/ack_frame.h"

namespace fpdsim {
namespace {

using Bytes = std::vector<uint8_t>;

// The id 0x04030201 fills the last four bytes, low byte first, so it is stored as 01 02 03 04.
const Bytes kAck01020304 = {0x70, 0x5F, 0xAB, 0x9D, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};

// Works on a copy, so the shared frame stays intact between cases.
Bytes With(Bytes bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

TEST(AckFrame, BuildsTheExactBytes) {
    EXPECT_EQ(BuildAckFrame(0x04030201), kAck01020304);
    const Bytes big = BuildAckFrame(0xDEADBEEF);
    EXPECT_EQ(Bytes(big.begin() + 20, big.end()), (Bytes{0xEF, 0xBE, 0xAD, 0xDE}));
}

TEST(AckFrame, AcceptsOnlyTheExactForm) {
    Bytes longer = kAck01020304;
    longer.push_back(0);
    const struct {
        const char* name;
        Bytes datagram;
        std::optional<uint32_t> ackedId;
    } cases[] = {
        {"good", kAck01020304, 0x04030201},
        {"acked id bytes 00 02 03 04", With(kAck01020304, 20, 0x00), 0x04030200},
        {"23 bytes", Bytes(kAck01020304.begin(), kAck01020304.end() - 1), std::nullopt},
        {"25 bytes", longer, std::nullopt},
        {"mark 71 5F AB 9D", With(kAck01020304, 0, 0x71), std::nullopt},
        {"kind 1", With(kAck01020304, 4, 0x01), std::nullopt},
        {"byte 5 set", With(kAck01020304, 5, 0x01), std::nullopt},
        {"a reserved byte set", With(kAck01020304, 10, 0x01), std::nullopt},
        {"an id at 16..19 as well", With(kAck01020304, 16, 0x01), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseAckFrame(c.datagram.data(), c.datagram.size()), c.ackedId) << c.name;
    }
    // The length is right, so the null pointer itself must lead to the refusal.
    EXPECT_EQ(ParseAckFrame(nullptr, 24), std::nullopt);
}

}  // namespace
}  // namespace fpdsim
