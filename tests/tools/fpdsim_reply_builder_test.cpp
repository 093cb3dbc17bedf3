/*
 * Compares the output of BuildReplyDatagram and BuildConfigBlock with expected bytes. Config fills
 * a ReplyConfig with the common settings, and Cat, Text, Zeros and Block put the expected bytes
 * together. The tests build on one another: the contents of the config block are checked by
 * themselves, then BuildConfigBlock supplies the block for the test of the frame around it.
 * Malformed sets a malformation on a good config to show which bytes it changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fpdsim/reply_builder.h"

namespace fpdsim {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Zeros(size_t n) { return Bytes(n, 0); }

// The remaining fields keep their ReplyConfig defaults; a test sets configByte, ackRequest,
// frameId or malformation itself where it matters.
ReplyConfig Config(int generation, Variant variant, uint8_t layout, uint16_t product,
                   const std::string& serial, uint8_t sequence) {
    ReplyConfig c;
    c.generation = generation;
    c.variant = variant;
    c.layout = layout;
    c.productCode = product;
    c.serial = serial;
    c.sequence = sequence;
    return c;
}

struct DatagramCase {
    const char* name;
    ReplyConfig config;
    Bytes expected;
};

TEST(ReplyBuilder, SerialRepliesAreExactBytes) {
    ReplyConfig gen5 = Config(5, Variant::Serial13, kShortLayout, 229, "ABCDEFGHIJKLM", 2);
    gen5.ackRequest = true;
    gen5.frameId = 0x04030201;
    ReplyConfig gen5NoAck = gen5;
    gen5NoAck.ackRequest = false;
    // The id is written even when no acknowledgement is asked for, low byte first: 0xDEADBEEF
    // becomes EF BE AD DE at bytes 16..19.
    gen5NoAck.frameId = 0xDEADBEEF;

    // L, at bytes 5 and 6 of the frame with the high byte first, counts from the sequence up to
    // the closing 0x00 0xAA. In the short layout that is the payload + 3: the variant byte, 2
    // product bytes and 13 serial characters make 16, so L is 19. The long layout has two more
    // bytes before the payload, so L is 21. The product code goes the other way, low byte first:
    // 0x1234 becomes 34 12.
    const DatagramCase cases[] = {
        {"serial13 short, L = 19",
         Config(4, Variant::Serial13, kShortLayout, 229, "ABCDEFGHIJKLM", 1),
         Cat({{0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x01, 0x00, 0x60, 0x00, 0xE5, 0x00},
              Text("ABCDEFGHIJKLM"),
              {0x00, 0xAA}})},
        {"serial19 short, L = 25",
         Config(4, Variant::Serial19, kShortLayout, 0x1234, "ABCDEFGHIJKLMNOPQRS", 7),
         Cat({{0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x19, 0x07, 0x00, 0x60, 0x80, 0x34, 0x12},
              Text("ABCDEFGHIJKLMNOPQRS"),
              {0x00, 0xAA}})},
        {"serial13 long: flag at 9, command at 10, payload at 12, L = 21",
         Config(4, Variant::Serial13, kLongLayout, 0xFFFF, "ABCDEFGHIJKLM", 0x20),
         Cat({{0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x15, 0x20, 0x00, 0x80, 0x60, 0x00, 0x00, 0xFF,
               0xFF},
              Text("ABCDEFGHIJKLM"),
              {0x00, 0xAA}})},
        {"short serial text padded with zeros",
         Config(4, Variant::Serial13, kShortLayout, 1, "ABC", 1),
         Cat({{0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x01, 0x00, 0x60, 0x00, 0x01, 0x00},
              Text("ABC"),
              Zeros(10),
              {0x00, 0xAA}})},
        {"long serial text cut",
         Config(4, Variant::Serial13, kShortLayout, 1, "ABCDEFGHIJKLMNOPQRS", 1),
         Cat({{0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x01, 0x00, 0x60, 0x00, 0x01, 0x00},
              Text("ABCDEFGHIJKLM"),
              {0x00, 0xAA}})},
        {"generation 5 asking for an acknowledgement", gen5,
         Cat({{0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x01},
              Zeros(10),
              {0x01, 0x02, 0x03, 0x04},
              Zeros(4),
              {0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x02, 0x00, 0x60, 0x00, 0xE5, 0x00},
              Text("ABCDEFGHIJKLM"),
              {0x00, 0xAA}})},
        {"generation 5 without acknowledgement", gen5NoAck,
         Cat({{0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x00},
              Zeros(10),
              {0xEF, 0xBE, 0xAD, 0xDE},
              Zeros(4),
              {0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x02, 0x00, 0x60, 0x00, 0xE5, 0x00},
              Text("ABCDEFGHIJKLM"),
              {0x00, 0xAA}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildReplyDatagram(c.config), c.expected) << c.name;
    }
}

// A zero block with the given byte runs written at their offsets.
Bytes Block(size_t size, std::initializer_list<std::pair<size_t, Bytes>> runs) {
    Bytes block(size, 0);
    for (const auto& run : runs) {
        // The run must fit: offset + length may not exceed size, as copy does not check it. Where
        // runs overlap, the later one wins.
        std::copy(run.second.begin(), run.second.end(), block.begin() + run.first);
    }
    return block;
}

TEST(ReplyBuilder, ConfigBlockStoresTheSerialBackwards) {
    // The serial is stored from its last character on, starting at 243. Thirteen characters end at
    // 255, the last byte of the small block.
    ReplyConfig c13 = Config(4, Variant::Config256, kShortLayout, 229, "SN1234567890A", 0);
    c13.configByte = 7;
    ReplyConfig c13Big = c13;
    c13Big.variant = Variant::Config512;
    // With 19 characters the last thirteen, G to S, stand reversed at 243..255 and the first six,
    // A to F, reversed at 284..289, which a 256-byte block does not have. Byte 216 is 1 for this
    // form and 0 for the 13-character one.
    ReplyConfig c19 = Config(4, Variant::Config512, kShortLayout, 0xBEEF, "ABCDEFGHIJKLMNOPQRS", 0);
    c19.configByte = 0xFF;
    ReplyConfig c19Small = c19;
    c19Small.variant = Variant::Config256;

    const struct {
        const char* name;
        ReplyConfig config;
        Bytes expected;
    } cases[] = {
        {"13 characters, 256 bytes", c13,
         Block(256, {{0, {0xE5, 0x00}}, {226, {7}}, {243, Text("A0987654321NS")}})},
        {"13 characters, 512 bytes", c13Big,
         Block(512, {{0, {0xE5, 0x00}}, {226, {7}}, {243, Text("A0987654321NS")}})},
        {"19 characters: format byte, first six at 284..289", c19,
         Block(512, {{0, {0xEF, 0xBE}},
                     {216, {1}},
                     {226, {0xFF}},
                     {243, Text("SRQPONMLKJIHG")},
                     {284, Text("FEDCBA")}})},
        {"19 characters in 256 bytes: the first six have no room", c19Small,
         Block(256, {{0, {0xEF, 0xBE}}, {216, {1}}, {226, {0xFF}}, {243, Text("SRQPONMLKJIHG")}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildConfigBlock(c.config), c.expected) << c.name;
    }
}

TEST(ReplyBuilder, ConfigRepliesFrameTheBlock) {
    // The payload is the variant byte and the block: 1 + 256 = 257, and 3 more give L = 260 =
    // 0x0104. In the long layout 513 + 5 = 518 = 0x0206. Both sizes have 0x75 as variant byte, so
    // it does not tell them apart; the length does.
    ReplyConfig shortLayout = Config(4, Variant::Config256, kShortLayout, 229, "SN1234567890A", 3);
    ReplyConfig longLayout = Config(5, Variant::Config512, kLongLayout, 229, "SN1234567890A", 4);
    longLayout.frameId = 0x11223344;
    longLayout.ackRequest = true;

    const struct {
        const char* name;
        ReplyConfig config;
        Bytes head;  // everything before the block
    } cases[] = {
        {"256-byte block, short layout: payload 257, L = 260",
         shortLayout,
         {0x55, 0xAB, 0xA5, 0x00, 0x55, 0x01, 0x04, 0x03, 0x00, 0x60, 0x75}},
        {"512-byte block, long layout, generation 5: payload 513, L = 518", longLayout,
         Cat({{0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x01},
              Zeros(10),
              {0x44, 0x33, 0x22, 0x11},
              Zeros(4),
              {0x55, 0xAB, 0x00, 0x00, 0x55, 0x02, 0x06, 0x04, 0x00, 0x80, 0x60, 0x00, 0x75}})},
    };
    for (const auto& c : cases) {
        // The block comes from the builder itself, since the test above checks its contents; this
        // one covers the bytes around it.
        const Bytes expected = Cat({c.head, BuildConfigBlock(c.config), {0x00, 0xAA}});
        EXPECT_EQ(BuildReplyDatagram(c.config), expected) << c.name;
    }
}

// base is a copy, so one good config can serve several cases unchanged.
ReplyConfig Malformed(ReplyConfig base, Malformation kind) {
    base.malformation = kind;
    return base;
}

TEST(ReplyBuilder, MalformationsChangeExactlyTheirBytes) {
    const ReplyConfig s = Config(4, Variant::Serial13, kShortLayout, 229, "ABCDEFGHIJKLM", 1);
    // no-flag clears byte 9, which holds 0x80 in the long layout but the command in the short one,
    // so it needs a long base.
    const ReplyConfig l = Config(4, Variant::Serial13, kLongLayout, 229, "ABCDEFGHIJKLM", 1);
    ReplyConfig g5 = s;
    g5.generation = 5;
    g5.ackRequest = true;
    g5.frameId = 0x04030201;
    const Bytes serial = Text("ABCDEFGHIJKLM");
    const Bytes header =
        Cat({{0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x01}, Zeros(10), {0x01, 0x02, 0x03, 0x04}, Zeros(4)});
    // The frame that s gives without a malformation; bad-mark and oversized leave it whole.
    const Bytes goodShort =
        Cat({{0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x01, 0x00, 0x60, 0x00, 0xE5, 0x00},
             serial,
             {0x00, 0xAA}});

    // truncated-payload drops the last serial character and lowers L to 18, so the length still
    // matches the frame; short-frame stops after 11 bytes while L still claims 19. short-length
    // raises L to 20 and leaves the rest alone. oversized appends zeros after the closing bytes up
    // to 1472 in all, header included: 1444 for generation 4, 1420 for generation 5. empty drops
    // the generation 5 header too.
    const DatagramCase cases[] = {
        {"bad-prefix", Malformed(s, Malformation::BadPrefix),
         Cat({{0x55, 0xAC, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x01, 0x00, 0x60, 0x00, 0xE5, 0x00},
              serial,
              {0x00, 0xAA}})},
        {"bad-marker", Malformed(s, Malformation::BadMarker),
         Cat({{0x55, 0xAB, 0xA5, 0x00, 0x56, 0x00, 0x13, 0x01, 0x00, 0x60, 0x00, 0xE5, 0x00},
              serial,
              {0x00, 0xAA}})},
        {"short-length: L 20 for a 28-byte frame", Malformed(s, Malformation::ShortLength),
         Cat({{0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x14, 0x01, 0x00, 0x60, 0x00, 0xE5, 0x00},
              serial,
              {0x00, 0xAA}})},
        {"wrong-command, short layout", Malformed(s, Malformation::WrongCommand),
         Cat({{0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x01, 0x00, 0x61, 0x00, 0xE5, 0x00},
              serial,
              {0x00, 0xAA}})},
        {"wrong-command, long layout", Malformed(l, Malformation::WrongCommand),
         Cat({{0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x15, 0x01, 0x00, 0x80, 0x61, 0x00, 0x00, 0xE5,
               0x00},
              serial,
              {0x00, 0xAA}})},
        {"unknown-variant", Malformed(s, Malformation::UnknownVariant),
         Cat({{0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x01, 0x00, 0x60, 0x01, 0xE5, 0x00},
              serial,
              {0x00, 0xAA}})},
        {"no-flag", Malformed(l, Malformation::NoFlag),
         Cat({{0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x15, 0x01, 0x00, 0x00, 0x60, 0x00, 0x00, 0xE5,
               0x00},
              serial,
              {0x00, 0xAA}})},
        {"truncated-payload: 15 payload bytes, L = 18",
         Malformed(s, Malformation::TruncatedPayload),
         Cat({{0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x12, 0x01, 0x00, 0x60, 0x00, 0xE5, 0x00},
              Text("ABCDEFGHIJKL"),
              {0x00, 0xAA}})},
        {"short-frame",
         Malformed(s, Malformation::ShortFrame),
         {0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x01, 0x00, 0x60, 0x00}},
        {"short-frame, generation 5", Malformed(g5, Malformation::ShortFrame),
         Cat({header, {0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x01, 0x00, 0x60, 0x00}})},
        {"bad-mark", Malformed(g5, Malformation::BadMark),
         Cat({{0x71, 0x5F, 0xAB, 0x9D, 0x01, 0x01},
              Zeros(10),
              {0x01, 0x02, 0x03, 0x04},
              Zeros(4),
              goodShort})},
        {"header-only", Malformed(g5, Malformation::HeaderOnly), header},
        {"empty", Malformed(s, Malformation::Empty), {}},
        {"empty, generation 5", Malformed(g5, Malformation::Empty), {}},
        {"oversized", Malformed(s, Malformation::Oversized), Cat({goodShort, Zeros(1472 - 28)})},
        {"oversized, generation 5", Malformed(g5, Malformation::Oversized),
         Cat({header, goodShort, Zeros(1472 - 24 - 28)})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildReplyDatagram(c.config), c.expected) << c.name;
    }
}

TEST(ReplyBuilder, TruncatedConfigPayloadIsOneByteShortOfTheSmallestBlock) {
    // Both variants end up with 255 block bytes, one less than the smaller block, so the 512-byte
    // one loses 257.
    for (const Variant variant : {Variant::Config256, Variant::Config512}) {
        ReplyConfig c = Config(4, variant, kShortLayout, 229, "SN1234567890A", 1);
        const Bytes good = BuildReplyDatagram(c);
        c.malformation = Malformation::TruncatedPayload;
        const Bytes bad = BuildReplyDatagram(c);
        // 10 head bytes, the variant byte and 255 block bytes, then the two closing bytes.
        ASSERT_EQ(bad.size(), 10u + 256u + 2u) << VariantName(variant);
        // 259 = 256 payload bytes + 3, so L matches the cut frame of 259 + 9 = 268 bytes.
        EXPECT_EQ(bad[5], 0x01) << VariantName(variant);  // L = 259
        EXPECT_EQ(bad[6], 0x03) << VariantName(variant);
        // From byte 7 on, past the changed L, the bytes up to the closing pair equal those of the
        // good frame, which is longer, so the comparison stays inside it.
        EXPECT_TRUE(std::equal(bad.begin() + 7, bad.end() - 2, good.begin() + 7))
            << VariantName(variant);
        EXPECT_EQ(Bytes(bad.end() - 2, bad.end()), (Bytes{0x00, 0xAA})) << VariantName(variant);
    }
}

}  // namespace
}  // namespace fpdsim
