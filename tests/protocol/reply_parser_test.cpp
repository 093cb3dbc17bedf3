/*
 * Checks that reply frames become exactly the expected 652 record bytes, or no record at all.
 * Builder functions assemble frames from payloads and configuration blocks, the tests decode them
 * into records pre-filled with junk, and the result is compared byte by byte with an image laid
 * out by offset. One table holds the accepted variants and another the refused frames; the
 * accepted table serves again to show that a record decoded in place keeps nothing from earlier
 * frames. The remaining tests cover length limits, the sender text, the block reader alone, and
 * the path from datagram through TryDecode and CheckReplyFrame to DecodeReply.
 */
#include "protocol/reply_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "protocol/cmd_data_parser_registry.h"
#include "protocol/frame_buffer.h"
#include "protocol/reply_check.h"

namespace {

using Bytes = std::vector<unsigned char>;
using RecordImage = std::array<unsigned char, 652>;

const char kSender[] = "10.77.3.21";

// The expected record, laid out by offset rather than through the struct, so that a layout
// fault shows as well as a content fault.
struct Expected {
    int32_t productCode = 0;
    int32_t configByte = 0;
    Bytes serial;  // the raw bytes of the serial field, up to 64
    std::string ip = kSender;
    Bytes block;  // 512 bytes or empty

    // Starts from zeros, so whatever no field writes is expected to be zero: the tail of a short
    // serial, the end of the sender text, an absent block and bytes 648 to 651. The copies are not
    // bounded, so a serial or ip over 64 bytes would spill into the next field.
    RecordImage Image() const {
        RecordImage image{};
        auto put32 = [&](std::size_t offset, int32_t value) {
            for (int i = 0; i < 4; ++i) {
                // Low byte first whatever the host's order: 0x0321 becomes 21 03 00 00. The cast
                // to unsigned keeps a negative value from being shifted with its sign.
                image[offset + i] = static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i));
            }
        };
        put32(0, productCode);
        put32(4, configByte);
        std::copy(serial.begin(), serial.end(), image.begin() + 8);
        std::copy(ip.begin(), ip.end(), image.begin() + 72);
        std::copy(block.begin(), block.end(), image.begin() + 136);
        return image;
    }
};

// Takes the whole object as raw bytes, so a stale byte behind a serial's end counts as a
// difference too. The size assertion guarantees that the copy fills the uninitialised image
// completely and does not overrun it.
RecordImage ImageOf(const NetDeviceRecord& record) {
    static_assert(sizeof record == 652, "record size");
    RecordImage image;
    std::memcpy(image.data(), &record, sizeof record);
    return image;
}

::testing::AssertionResult SameImage(const RecordImage& actual, const RecordImage& expected) {
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            // The offset goes out before std::hex and so stays decimal, ready to be matched with
            // the field offsets in Expected::Image: 72, for instance, is the first sender
            // character. Without int() the bytes would print as characters.
            return ::testing::AssertionFailure()
                   << "first difference at record offset " << i << ": 0x" << std::hex
                   << int(actual[i]) << " instead of 0x" << int(expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

// Neighbouring letters all differ, so a serial that is shifted, reversed or cut short cannot
// compare equal by accident.
Bytes Letters(char first, int count) {
    Bytes b;
    for (int i = 0; i < count; ++i) {
        b.push_back(static_cast<unsigned char>(first + i));
    }
    return b;
}

// The first argument is taken by value and extended, which leaves shared constants passed in
// unchanged.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Short layout: 55 AB A5 00 55 <L> <seq> 00 <command> payload 00 AA, L = payload + 3.
Bytes ShortFrame(const Bytes& payload, unsigned char command = 0x60) {
    // The three extra bytes that L counts are 07, 00 and the command. A 16-byte payload gives L =
    // 19 and a frame of 28 bytes, that is L + 9: seven bytes up to the end of L and the closing 00
    // AA.
    const std::size_t bodyLength = payload.size() + 3;
    // L is stored high byte first, unlike the product code in the payload. With a 513-byte payload
    // L is 516 and is written as 02 04.
    Bytes f = {0x55, 0xAB, 0xA5, 0x00, 0x55, static_cast<unsigned char>(bodyLength >> 8),
               static_cast<unsigned char>(bodyLength), 0x07, 0x00, command};
    f = Concat(f, payload);
    f.push_back(0x00);
    f.push_back(0xAA);
    return f;
}

// Long layout: 55 AB <layout> 00 55 <L> <seq> 00 <flag> <command> 00 payload 00 AA,
// L = payload + 5.
Bytes LongFrame(const Bytes& payload, unsigned char flag = 0x80, unsigned char command = 0x60,
                unsigned char layout = 0x5A) {
    // The flag and the 00 after the command count as well, so the payload starts at offset 12
    // instead of 10. A 513-byte payload gives L = 518 and a frame of 527 bytes; the rule of L + 9
    // holds here too.
    const std::size_t bodyLength = payload.size() + 5;
    Bytes f = {0x55, 0xAB, layout, 0x00, 0x55, static_cast<unsigned char>(bodyLength >> 8),
               static_cast<unsigned char>(bodyLength), 0x07, 0x00, flag, command, 0x00};
    f = Concat(f, payload);
    f.push_back(0x00);
    f.push_back(0xAA);
    return f;
}

// A configuration block of `size` bytes (256 or 512) with product code 0x0321, config byte
// 0x5A, serial format `format`, the 13 letters A..M stored backwards from 255, and when it
// has them, the 6 letters n..s stored backwards from 289. Other bytes carry a pattern that
// avoids the fields.
Bytes Block(std::size_t size, unsigned char format) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Gives values from 0x80 to 0xE0, which never equal a serial letter or the 0xEE of
        // DirtyRecord. The period of 97 does not divide 256, so a half copied from the wrong
        // offset differs as well.
        b[i] = static_cast<unsigned char>(0x80 | (i % 97));
    }
    b[0] = 0x21;
    b[1] = 0x03;
    b[216] = format;
    b[226] = 0x5A;
    for (int i = 0; i < 13; ++i) {
        b[255 - i] = static_cast<unsigned char>('A' + i);
    }
    // The 6 letters occupy offsets 289 down to 284, which only the 512-byte form has; without this
    // condition the 256-byte form would be written past its end.
    if (size > 289) {
        for (int i = 0; i < 6; ++i) {
            b[289 - i] = static_cast<unsigned char>('n' + i);
        }
    }
    return b;
}

// Mirrors what the record must hold after a 256-byte block: the bytes sent, then 256 zeros. A
// 512-byte block passes through unchanged.
Bytes PadTo512(Bytes block) {
    block.resize(512, 0x00);
    return block;
}

Bytes ConfigPayload(const Bytes& block, std::size_t extra = 0) {
    // The block follows the variant byte 0x75, so a 256-byte block needs a payload of at least 257
    // bytes and a 512-byte block at least 513. The extra bytes are nonzero, so one that strayed
    // into the zero-filled half of the record would show.
    Bytes p = Concat({0x75}, block);
    for (std::size_t i = 0; i < extra; ++i) {
        p.push_back(0xE0);
    }
    return p;
}

// Every byte starts as 0xEE, so a field the parser forgets to write or to clear fails the image
// comparison instead of passing on memory that happened to be zero.
NetDeviceRecord DirtyRecord() {
    NetDeviceRecord record;
    std::memset(&record, 0xEE, sizeof record);
    return record;
}

bool Decode(const Bytes& frame, NetDeviceRecord* record, const char* sender = kSender) {
    // An exact-size heap copy: a read outside the frame shows under the sanitizer.
    const Bytes copy = frame;
    return DecodeReply(copy.data(), static_cast<int32_t>(copy.size()), sender, record);
}

struct VariantCase {
    std::string name;
    Bytes frame;
    Expected expected;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages;
// otherwise it would dump the bytes of the struct.
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class DecodeReplyVariantTest : public testing::TestWithParam<VariantCase> {};

TEST_P(DecodeReplyVariantTest, FillsTheExactRecord) {
    const VariantCase& c = GetParam();
    // Establishes first that the table's frame passes the reply checks and that its length agrees
    // with its L. A failure further down then points at the parser and not at a badly built frame.
    ASSERT_EQ(CheckReplyFrame(c.frame.data(), static_cast<int32_t>(c.frame.size())),
              static_cast<int32_t>(c.frame.size()));
    NetDeviceRecord record = DirtyRecord();
    ASSERT_TRUE(Decode(c.frame, &record));
    EXPECT_TRUE(SameImage(ImageOf(record), c.expected.Image()));
}

// Leaves configByte at 0 and the block empty, so a serial reply is also required to clear those
// parts of the record.
Expected Serial(int32_t productCode, Bytes serial) {
    Expected e;
    e.productCode = productCode;
    e.serial = std::move(serial);
    return e;
}

// The product code and config byte are the constants that Block writes at offsets 0, 1 and 226, so
// the two functions must be changed together.
Expected Config(Bytes block, Bytes serial) {
    Expected e;
    e.productCode = 0x0321;
    e.configByte = 0x5A;
    e.serial = std::move(serial);
    e.block = PadTo512(std::move(block));
    return e;
}

const Bytes kSerial13Backwards = Letters('A', 13);  // block 255..243 holds A..M
// The longer serial is read in two runs, each from high to low offset: 289 to 284 gives n..s, then
// 255 to 243 gives A..M.
const Bytes kSerial19Backwards = Concat(Letters('n', 6), Letters('A', 13));

// The first payload byte picks the variant: 0x00 carries 13 serial characters, 0x80 carries 19 and
// 0x75 a block. In the first two a product code follows, low byte first: 34 12 is 0x1234, and FF
// FF must give 65535, not a negative number. Within a block, format 1 means 19 characters, while 0
// and 2 mean 13.
std::vector<VariantCase> VariantCases() {
    return {
        VariantCase{"ShortSerial", ShortFrame(Concat({0x00, 0xE5, 0x00}, Letters('A', 13))),
                    Serial(229, Letters('A', 13))},
        VariantCase{"ShortSerialExtraPayloadIgnored",
                    ShortFrame(Concat(Concat({0x00, 0x34, 0x12}, Letters('a', 13)), {1, 2, 3})),
                    Serial(0x1234, Letters('a', 13))},
        VariantCase{"LongSerial", ShortFrame(Concat({0x80, 0xFF, 0xFF}, Letters('A', 19))),
                    Serial(65535, Letters('A', 19))},
        // Serial bytes are copied as they are; a zero among them does not end the copy.
        VariantCase{"SerialWithZeroByte",
                    ShortFrame({0x00, 0x01, 0x00, 'A', 'B', 0, 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                'K', 'L', 'M'}),
                    Serial(1, {'A', 'B', 0, 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M'})},
        VariantCase{"Config256ShortSerialFormat", ShortFrame(ConfigPayload(Block(256, 0))),
                    Config(Block(256, 0), kSerial13Backwards)},
        // The 6 leading characters lie in the half that was not sent: they read as zero.
        VariantCase{"Config256LongSerialFormat", ShortFrame(ConfigPayload(Block(256, 1))),
                    Config(Block(256, 1), Concat(Bytes(6, 0), kSerial13Backwards))},
        VariantCase{"Config512ShortSerialFormat", ShortFrame(ConfigPayload(Block(512, 2))),
                    Config(Block(512, 2), kSerial13Backwards)},
        VariantCase{"Config512LongSerialFormat", ShortFrame(ConfigPayload(Block(512, 1))),
                    Config(Block(512, 1), kSerial19Backwards)},
        VariantCase{"Config512ExtraPayloadIgnored",
                    ShortFrame(ConfigPayload(Block(512, 1), 40)),
                    Config(Block(512, 1), kSerial19Backwards)},
        // A payload of 258 to 512 bytes still carries a 256-byte block.
        VariantCase{"Config256WithTrailingPayload",
                    ShortFrame(ConfigPayload(Block(256, 0), 255)),
                    Config(Block(256, 0), kSerial13Backwards)},
        VariantCase{"LongLayoutConfig", LongFrame(ConfigPayload(Block(512, 1))),
                    Config(Block(512, 1), kSerial19Backwards)},
        VariantCase{"LongLayoutConfig256", LongFrame(ConfigPayload(Block(256, 0))),
                    Config(Block(256, 0), kSerial13Backwards)}};
}

// GoogleTest builds the test names from these strings, so each must be unique within the table and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeReplyVariantTest, testing::ValuesIn(VariantCases()),
    [](const testing::TestParamInfo<VariantCase>& info) { return info.param.name; });

// The drain's record is rewritten in place: whatever came before (a longer serial, a block,
// a longer sender text, a frame that was dropped), each record reads exactly as a fresh one.
TEST(ReusedReplyRecordTest, EachRecordReadsAsAFreshOneWhateverCameBefore) {
    const std::vector<VariantCase> cases = VariantCases();
    // Fills the sender field to its limit of 63 characters. The 10 characters of kSender come
    // next, so any nines left behind them would show.
    const std::string longSender(63, '9');
    const Bytes dropped = ShortFrame(Concat({0x42, 0x01, 0x00}, Letters('z', 13)));
    // Runs all ordered pairs of the 12 cases, 144 in total and each with a new ReusedReplyRecord,
    // so that every variant follows every other and also itself.
    for (const VariantCase& before : cases) {
        for (const VariantCase& now : cases) {
            SCOPED_TRACE(before.name + " then " + now.name);
            ReusedReplyRecord reply;
            ASSERT_TRUE(reply.Decode(before.frame.data(), static_cast<int32_t>(before.frame.size()),
                                     longSender.c_str()));
            // Copied out because the next Decode works on the same record; a reference would only
            // compare the record with itself.
            const RecordImage kept = ImageOf(reply.Record());
            // The variant byte 0x42 is unknown. A refused frame must leave the previous record as
            // it was, whereas DecodeReply clears the record it is given.
            EXPECT_FALSE(reply.Decode(dropped.data(), static_cast<int32_t>(dropped.size()), kSender));
            EXPECT_TRUE(SameImage(ImageOf(reply.Record()), kept));
            ASSERT_TRUE(reply.Decode(now.frame.data(), static_cast<int32_t>(now.frame.size()),
                                     kSender));
            EXPECT_TRUE(SameImage(ImageOf(reply.Record()), now.expected.Image()));
        }
    }
}

struct DropCase {
    std::string name;
    Bytes frame;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DecodeReplyDropTest : public testing::TestWithParam<DropCase> {};

TEST_P(DecodeReplyDropTest, ProducesNoRecord) {
    NetDeviceRecord record = DirtyRecord();
    EXPECT_FALSE(Decode(GetParam().frame, &record));
    // A refusal does not leave the record alone: all 652 bytes must have gone from 0xEE to zero.
    EXPECT_TRUE(SameImage(ImageOf(record), RecordImage{}));
}

Bytes WithByte(Bytes b, std::size_t offset, unsigned char value) {
    b.at(offset) = value;
    return b;
}

const Bytes kShortSerialPayload = Concat({0x00, 0xE5, 0x00}, Letters('A', 13));

// Each entry departs from an acceptable frame in one respect. The length cases sit one byte below
// the limit: 15 payload bytes where a 13-character serial needs 16, 21 where a 19-character one
// needs 22, and 256 where the smaller block needs 257.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeReplyDropTest,
    testing::Values(
        DropCase{"WrongPrefix", WithByte(ShortFrame(kShortSerialPayload), 1, 0xAC)},
        DropCase{"ShortLayoutCommand61", ShortFrame(kShortSerialPayload, 0x61)},
        DropCase{"LongLayoutCommand61", LongFrame(ConfigPayload(Block(512, 0)), 0x80, 0x61)},
        DropCase{"ShortLayoutUnknownVariant",
                 ShortFrame(Concat({0x01, 0xE5, 0x00}, Letters('A', 13)))},
        DropCase{"LongLayoutWithoutConfigFlag", LongFrame(ConfigPayload(Block(512, 0)), 0x7F)},
        DropCase{"LongLayoutSerialVariant",
                 LongFrame(Concat({0x00, 0xE5, 0x00}, Letters('A', 13)))},
        // The layout byte 0xA5 alone selects the short layout; a flag byte does not.
        DropCase{"LongLayoutFlagInShortLayout",
                 LongFrame(ConfigPayload(Block(512, 0)), 0x80, 0x60, 0xA5)},
        // Bodies without room for their layout's fixed part.
        DropCase{"ShortLayoutBodyTwo",
                 {0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x02, 0x07, 0x00, 0x60, 0x75, 0xAA}},
        DropCase{"ShortLayoutEmptyPayload", ShortFrame({})},
        DropCase{"LongLayoutBodyFour",
                 {0x55, 0xAB, 0x5A, 0x00, 0x55, 0x00, 0x04, 0x07, 0x00, 0x80, 0x60, 0x75,
                  0xAA}},
        DropCase{"LongLayoutEmptyPayload", LongFrame({})},
        // Payloads too short for their variant.
        DropCase{"ShortSerialPayload15", ShortFrame(Concat({0x00, 0xE5, 0x00}, Letters('A', 12)))},
        DropCase{"LongSerialPayload21", ShortFrame(Concat({0x80, 0xE5, 0x00}, Letters('A', 18)))},
        DropCase{"SerialVariantByteOnly", ShortFrame({0x00})},
        DropCase{"ConfigPayload256", ShortFrame(ConfigPayload(Bytes(255, 0x30)))},
        DropCase{"ConfigVariantByteOnly", ShortFrame({0x75})},
        DropCase{"LongLayoutConfigPayload256", LongFrame(ConfigPayload(Bytes(255, 0x30)))}),
    [](const testing::TestParamInfo<DropCase>& info) { return info.param.name; });

TEST(DecodeReplyBoundsTest, FrameShorterThanItsBodyLengthIsNotRead) {
    // The caller's length cuts the frame: the payload that L announces is not all there.
    const Bytes frame = ShortFrame(kShortSerialPayload);
    // The whole frame has 28 bytes. The last cut keeps 27, which includes the complete payload and
    // lacks only the end byte, and must be refused all the same.
    for (const std::size_t cut : {std::size_t{11}, std::size_t{12}, std::size_t{20},
                                  frame.size() - 1}) {
        const Bytes shorter(frame.begin(), frame.begin() + cut);
        NetDeviceRecord record = DirtyRecord();
        EXPECT_FALSE(Decode(shorter, &record)) << "cut at " << cut;
        EXPECT_TRUE(SameImage(ImageOf(record), RecordImage{}));
    }
}

TEST(DecodeReplyBoundsTest, FrameLongerThanAFrameBufferIsNotRead) {
    // 1015 is the largest L that fits, since L + 9 is then 1024. Taking off the 513 bytes of
    // variant and block and the 3 other counted bytes leaves 499 extra; one more makes a frame of
    // 1025 bytes.
    const Bytes frame = ShortFrame(ConfigPayload(Block(512, 1), 1015 - 513 - 3 + 1));
    ASSERT_EQ(frame.size(), std::size_t{kFrameBufferCapacity + 1});
    NetDeviceRecord record = DirtyRecord();
    EXPECT_FALSE(Decode(frame, &record));
    const Bytes fitting = ShortFrame(ConfigPayload(Block(512, 1), 1015 - 513 - 3));
    ASSERT_EQ(fitting.size(), std::size_t{kFrameBufferCapacity});
    EXPECT_TRUE(Decode(fitting, &record));
}

TEST(DecodeReplyAddressTest, SenderTextIsCutTo63Characters) {
    const Bytes frame = ShortFrame(kShortSerialPayload);
    const std::string longText(70, '7');
    const struct {
        const char* sender;
        std::string expected;
    } cases[] = {
        {"192.0.2.200", "192.0.2.200"},
        {"", ""},
        {nullptr, ""},
        {longText.c_str(), std::string(63, '7')},
    };
    // An empty or null sender does not cause a refusal; the record is filled and its ip text is
    // empty. Of the 70 sevens 63 are kept, which leaves the last byte of the 64-byte field as the
    // terminating zero.
    for (const auto& c : cases) {
        NetDeviceRecord record = DirtyRecord();
        ASSERT_TRUE(Decode(frame, &record, c.sender));
        Expected e = Serial(229, Letters('A', 13));
        e.ip = c.expected;
        EXPECT_TRUE(SameImage(ImageOf(record), e.Image())) << (c.sender ? c.sender : "null");
    }
}

TEST(FillFromConfigBlockTest, ReadsSerialBackwardsAndClearsTheRestOfTheField) {
    NetDeviceRecord record = DirtyRecord();
    const Bytes block = Block(512, 0);
    FillFromConfigBlock(block.data(), &record);
    // Starting from the junk image means that the bytes not overwritten below, 72 to 135 and 648
    // to 651, must still read 0xEE after the call.
    RecordImage expected = ImageOf(DirtyRecord());
    const RecordImage filled = Config(block, kSerial13Backwards).Image();
    // productCode, configByte, serialNumber and configBlock come from the block; the other
    // fields are not touched.
    std::copy(filled.begin(), filled.begin() + 72, expected.begin());
    std::copy(filled.begin() + 136, filled.begin() + 648, expected.begin() + 136);
    EXPECT_TRUE(SameImage(ImageOf(record), expected));
}

// The whole way from a datagram of either generation to the record.
TEST(ReplyPipelineTest, BothGenerationsGiveTheSameRecord) {
    const Bytes frame = ShortFrame(Concat({0x80, 0xE5, 0x00}, Letters('A', 19)));
    Bytes e5 = {0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x01};
    // The frame has to begin at offset 24 of the datagram, so the header is padded with zeros to
    // exactly that size.
    e5.resize(24, 0x00);
    for (const Bytes& datagram : {frame, Concat(e5, frame)}) {
        FrameBuffer buffer{};
        TryDecode(&buffer, datagram.data(), static_cast<int32_t>(datagram.size()));
        // The length handed on is the one the check derives from the frame, so DecodeReply must
        // not be called before it.
        const int32_t frameLength = CheckReplyFrame(buffer.data, buffer.length);
        ASSERT_EQ(frameLength, static_cast<int32_t>(frame.size()));
        NetDeviceRecord record = DirtyRecord();
        ASSERT_TRUE(DecodeReply(buffer.data, frameLength, kSender, &record));
        EXPECT_TRUE(SameImage(ImageOf(record), Serial(229, Letters('A', 19)).Image()));
    }
}

}  // namespace
