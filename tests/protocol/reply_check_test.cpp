#include "protocol/reply_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// 55 AB <layout> 00 55 <L> followed by filler up to `size` bytes.
Bytes Decoded(int bodyLength, std::size_t size, unsigned char layout = 0xA5) {
    Bytes b = {0x55, 0xAB, layout, 0x00, 0x55, static_cast<unsigned char>(bodyLength >> 8),
               static_cast<unsigned char>(bodyLength)};
    while (b.size() < size) {
        b.push_back(0x11);
    }
    b.resize(size);
    return b;
}

Bytes With(Bytes b, std::size_t offset, unsigned char value) {
    b.at(offset) = value;
    return b;
}

struct CheckCase {
    std::string name;
    Bytes decoded;
    int32_t expected;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckReplyFrameTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckReplyFrameTest, YieldsFrameLengthOrRejects) {
    const CheckCase& c = GetParam();
    // An exact-size copy, so that a read past the decoded bytes shows under the sanitizer.
    const Bytes copy = c.decoded;
    EXPECT_EQ(CheckReplyFrame(copy.empty() ? nullptr : copy.data(),
                              static_cast<int32_t>(copy.size())),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckReplyFrameTest,
    testing::Values(
        CheckCase{"Empty", {}, 0},
        CheckCase{"OneByte", {0x55}, 0},
        CheckCase{"PrefixOnly", {0x55, 0xAB}, 0},
        CheckCase{"ElevenBytes", Decoded(2, 11), 0},
        CheckCase{"TwelveBytesShortestFrame", Decoded(3, 12), 12},
        CheckCase{"WrongFirstPrefixByte", With(Decoded(3, 12), 0, 0x56), 0},
        CheckCase{"WrongSecondPrefixByte", With(Decoded(3, 12), 1, 0xAC), 0},
        CheckCase{"SwappedPrefix", With(With(Decoded(3, 12), 0, 0xAB), 1, 0x55), 0},
        CheckCase{"WrongMarker", With(Decoded(3, 12), 4, 0x54), 0},
        CheckCase{"OneByteShorterThanFrame", Decoded(19, 27), 0},
        CheckCase{"ExactFrame", Decoded(19, 28), 28},
        CheckCase{"BytesAfterFrameIgnored", Decoded(19, 40), 28},
        // A body length below the header's own bytes still yields L + 9; the parser
        // judges such a frame.
        CheckCase{"ZeroBodyLength", Decoded(0, 12), 9},
        CheckCase{"HighLengthByteCounts", Decoded(0x0100, 264), 0},
        CheckCase{"HighLengthByteFrame", Decoded(0x0100, 265), 265},
        CheckCase{"LargestBodyLength", Decoded(0xFFFF, 1024), 0},
        // Layout byte and closing bytes are not looked at.
        CheckCase{"AnyLayoutByte", Decoded(3, 12, 0x00), 12},
        CheckCase{"NoEndByte", With(Decoded(3, 12), 11, 0x00), 12}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST(CheckReplyFrameNullTest, NullBytesAreRejected) {
    EXPECT_EQ(CheckReplyFrame(nullptr, 28), 0);
}

}  // namespace
