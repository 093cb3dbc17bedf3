/*
 * Checks how CBCResponse interprets a received frame: field values in two layouts, payload reads
 * in steps, and refusal of frames that cannot be read. A test attaches a byte vector and then
 * calls the getters, which work on the attached bytes at the time of the call. The layout byte at
 * offset 2 decides where the command and the payload start. ReadData also keeps a position in the
 * payload, which moves on success and returns to 0 on a new attach.
 */
#include "protocol/bc_response.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A copied getter would still answer for the object it was bound to, so a copied response could
// report another object's frame. Both checks stop the build if copying becomes possible.
static_assert(!std::is_copy_constructible<CBCResponse>::value,
              "getters are bound to the object itself");
static_assert(!std::is_copy_assignable<CBCResponse>::value,
              "getters are bound to the object itself");

// The response refers to the vector's own buffer, so the vector must outlive its use and must not
// reallocate meanwhile. The cast keeps the low 16 bits of the size, so frames here must stay
// within 65535 bytes.
CBCResponse* View(CBCResponse& response, const Bytes& frame) {
    response.Attach(frame.data(), static_cast<uint16_t>(frame.size()));
    return &response;
}

struct FieldsCase {
    std::string name;
    Bytes frame;
    // The prefix is read low byte first, so 55 AB gives 0xAB55, while length is read high byte
    // first from offsets 5 and 6. dataLength is length minus 3 for layout 0xA5 and minus 5 for the
    // other layouts used here, with 0 as the floor: 6 - 3 = 3, 7 - 5 = 2, and 2 - 3 yields 0.
    int prefix, layout, length, dataLength, sequence, byte8, byte9, command, byte11;
};

// gtest finds this overload through the argument's namespace and prints the case name in place of
// a raw byte dump.
void PrintTo(const FieldsCase& c, std::ostream* os) { *os << c.name; }

class CBCResponseFieldsTest : public testing::TestWithParam<FieldsCase> {};

TEST_P(CBCResponseFieldsTest, ComputesEachField) {
    const FieldsCase& c = GetParam();
    CBCResponse response(c.frame.data(), static_cast<uint16_t>(c.frame.size()));
    EXPECT_EQ(response.prefix(), c.prefix);
    EXPECT_EQ(response.layout(), c.layout);
    EXPECT_EQ(response.length(), c.length);
    EXPECT_EQ(response.dataLength(), c.dataLength);
    EXPECT_EQ(response.sequence(), c.sequence);
    EXPECT_EQ(response.byte8(), c.byte8);
    EXPECT_EQ(response.byte9(), c.byte9);
    EXPECT_EQ(response.command(), c.command);
    EXPECT_EQ(response.byte11(), c.byte11);
}

// The command comes from offset 9 in the short layout and offset 10 in the long one.
// BigEndianBodyLength expects a payload of 258 - 5 = 253 from a 12-byte frame, so dataLength
// follows the length field and is not cut to the bytes present.
INSTANTIATE_TEST_SUITE_P(
    Table, CBCResponseFieldsTest,
    testing::Values(
        FieldsCase{"ShortLayout",
                   {0x55, 0xAB, 0xA5, 0x01, 0x55, 0x00, 0x06, 0x21, 0x22, 0x60, 0x31, 0x32,
                    0x33, 0x00, 0xAA},
                   0xAB55, 0xA5, 6, 3, 0x21, 0x22, 0x60, 0x60, 0x32},
        FieldsCase{"LongLayout",
                   {0x55, 0xAB, 0x00, 0x01, 0x55, 0x00, 0x07, 0x21, 0x22, 0x80, 0x60, 0x41,
                    0x31, 0x32, 0x00, 0xAA},
                   0xAB55, 0x00, 7, 2, 0x21, 0x22, 0x80, 0x60, 0x41},
        FieldsCase{"BigEndianBodyLength",
                   {0xAB, 0x55, 0x11, 0x00, 0x00, 0x01, 0x02, 0, 0, 0, 0x60, 0},
                   0x55AB, 0x11, 0x0102, 0x0102 - 5, 0, 0, 0, 0x60, 0},
        // A body shorter than its layout's fixed part has no payload.
        FieldsCase{"ShortLayoutBodyBelowFixedPart",
                   {0x55, 0xAB, 0xA5, 0, 0x55, 0x00, 0x02, 0, 0, 0x60, 0, 0xAA},
                   0xAB55, 0xA5, 2, 0, 0, 0, 0x60, 0x60, 0xAA},
        FieldsCase{"LongLayoutBodyBelowFixedPart",
                   {0x55, 0xAB, 0x00, 0, 0x55, 0x00, 0x04, 0, 0, 0x80, 0x60, 0, 0xAA},
                   0xAB55, 0x00, 4, 0, 0, 0, 0x80, 0x60, 0},
        // Bytes outside the frame read as 0.
        FieldsCase{"TruncatedFrame", {0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00}, 0xAB55, 0xA5, 0, 0, 0,
                   0, 0, 0, 0},
        FieldsCase{"NoFrame", {}, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<FieldsCase>& info) { return info.param.name; });

TEST(CBCResponseTest, ByteFieldsReferToTheFrameAndAreNotCached) {
    Bytes frame = {0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x06, 0x21, 0x22,
                   0x60, 0x31, 0x32, 0x33, 0x00, 0xAA};
    CBCResponse response;
    View(response, frame);
    // Addresses are compared because equal values would also pass for a getter that returns a
    // copy.
    EXPECT_EQ(&response.layout(), &frame[2]);
    EXPECT_EQ(&response.sequence(), &frame[7]);
    EXPECT_EQ(&response.command(), &frame[9]);
    frame[2] = 0x00;  // now the long layout: command at 10, payload 6 - 5
    frame[6] = 0x09;
    EXPECT_EQ(&response.command(), &frame[10]);
    // Both lengths follow the edited bytes: 9 - 5 = 4, where the first version of the frame gave 6
    // - 3 = 3.
    EXPECT_EQ(response.length(), 9);
    EXPECT_EQ(response.dataLength(), 4);
}

TEST(CBCResponseReadDataTest, ReadsThePayloadInSteps) {
    // Both frames carry the same four payload bytes, at offset 10 with 7 - 3 and at offset 12 with
    // 9 - 5, so one series of reads fits both layouts.
    const Bytes shortFrame = {0x55, 0xAB, 0xA5, 0, 0x55, 0x00, 0x07, 0, 0, 0x60,
                              0x10, 0x11, 0x12, 0x13, 0x00, 0xAA};
    const Bytes longFrame = {0x55, 0xAB, 0x01, 0, 0x55, 0x00, 0x09, 0, 0, 0x80, 0x60, 0x00,
                             0x10, 0x11, 0x12, 0x13, 0x00, 0xAA};
    for (const Bytes* frame : {&shortFrame, &longFrame}) {
        CBCResponse response;
        View(response, *frame);
        ASSERT_EQ(response.dataLength(), 4);
        unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        ASSERT_TRUE(response.ReadData(out, 3));
        EXPECT_EQ(Bytes(out, out + 4), Bytes({0x10, 0x11, 0x12, 0xEE}));
        // The position counts payload bytes, not frame offsets, so it is 3 in both layouts.
        EXPECT_EQ(response.ReadPos(), 3);
        // One byte remains: asking for two fails and changes nothing.
        EXPECT_FALSE(response.ReadData(out, 2));
        EXPECT_EQ(response.ReadPos(), 3);
        EXPECT_EQ(Bytes(out, out + 4), Bytes({0x10, 0x11, 0x12, 0xEE}));
        ASSERT_TRUE(response.ReadData(out + 3, 1));
        EXPECT_EQ(Bytes(out, out + 4), Bytes({0x10, 0x11, 0x12, 0x13}));
        // With all four bytes consumed, a read of zero bytes still succeeds because it needs
        // nothing more.
        EXPECT_TRUE(response.ReadData(out, 0));
        EXPECT_FALSE(response.ReadData(out, 1));
        // Attaching again rewinds.
        View(response, *frame);
        EXPECT_EQ(response.ReadPos(), 0);
    }
}

// The NoFrame case asks for zero bytes and is still refused, unlike the same request at the end of
// a valid payload.
TEST(CBCResponseReadDataTest, RefusesWithoutPrefixOrBeyondTheFrame) {
    const struct {
        const char* name;
        Bytes frame;
        unsigned short count;
    } cases[] = {
        {"WrongPrefix", {0x55, 0xAC, 0xA5, 0, 0x55, 0x00, 0x04, 0, 0, 0x60, 0x10, 0, 0xAA}, 1},
        {"NoFrame", {}, 0},
        // L promises 8 payload bytes; the frame holds 2 of them.
        {"BodyLongerThanFrame", {0x55, 0xAB, 0xA5, 0, 0x55, 0x00, 0x0B, 0, 0, 0x60, 0x10, 0x11},
         3},
        {"BodyBelowFixedPart", {0x55, 0xAB, 0xA5, 0, 0x55, 0x00, 0x02, 0, 0, 0x60, 0x10, 0xAA},
         1},
    };
    for (const auto& c : cases) {
        const Bytes copy = c.frame;  // exact size, so an over-read shows under the sanitizer
        CBCResponse response;
        View(response, copy);
        unsigned char out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_FALSE(response.ReadData(out, c.count)) << c.name;
        // The refusal has to come before any copying; a partial copy would show up as a changed
        // filler byte.
        EXPECT_EQ(Bytes(out, out + 8), Bytes(8, 0xEE)) << c.name;
        EXPECT_EQ(response.ReadPos(), 0) << c.name;
    }
}

}  // namespace
