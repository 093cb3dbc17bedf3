/*
 * Checks the E4 and E5 codecs byte for byte: E4 passes a frame through unchanged, while E5 puts a
 * 24-byte header in front on encoding and drops it on decoding. The table tests and the round trip
 * go through RunCodec, which fills the destination and the length with marker values before the
 * call. One table covers calls that must produce output, the other covers calls that must leave
 * both markers alone. The round trip then feeds encoded output back into the decoder.
 */
#include "protocol/cmd_data_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The body length 5 at offsets 5 and 6 plus 9 framing bytes gives the 14 bytes of this frame.
const Bytes kRequest = {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x05,
                        0x01, 0x00, 0x60, 0x01, 0x00, 0x00, 0xAA};

// The first argument is taken by value, so the shared constants are not modified when the second
// is appended.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// These are 24 bytes, so the 14-byte request becomes a datagram of 24 + 14 = 38 bytes in E5 form.
const Bytes kE5Header = {0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x00, 0, 0, 0, 0, 0, 0,
                         0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0};

enum class Codec { kE4, kE5 };
enum class Direction { kEncode, kDecode };

// A non-zero filler lets the tests tell a zero written by the codec from a byte it never touched.
constexpr unsigned char kUntouched = 0xEE;
// A negative marker cannot be mistaken for a produced length, and it also exposes a codec that
// sets the length to 0 when it should do nothing.
constexpr int32_t kSentinelLength = -7;
// This must hold the largest output in the tests: 24 header bytes plus the 100-byte round-trip
// frame, 124 in total. Raise it before adding longer frames.
constexpr std::size_t kDestinationSize = 128;

struct Output {
    Bytes destination;
    int32_t length;
};

// Even with nullDestination set, the filled buffer is returned, so a caller can run the same
// comparison for null and non-null destinations.
Output RunCodec(Codec codec, Direction direction, const unsigned char* source, int32_t length,
           bool nullDestination = false) {
    E4CmdDataParser e4;
    E5CmdDataParser e5;
    // The cast gives both branches the common base type, so the reference binds to one of the two
    // local parsers and the calls dispatch virtually.
    iCmdDataParser& parser = codec == Codec::kE4 ? static_cast<iCmdDataParser&>(e4) : e5;
    Output out{Bytes(kDestinationSize, kUntouched), kSentinelLength};
    unsigned char* destination = nullDestination ? nullptr : out.destination.data();
    if (direction == Direction::kEncode) {
        parser.Encode(source, length, destination, &out.length);
    } else {
        parser.Decode(source, length, destination, &out.length);
    }
    return out;
}

struct WritingCase {
    std::string name;
    Codec codec;
    Direction direction;
    Bytes input;
    Bytes expected;
};

void PrintTo(const WritingCase& c, std::ostream* os) { *os << c.name; }

class CodecWritesTest : public testing::TestWithParam<WritingCase> {};

TEST_P(CodecWritesTest, ProducesExactBytesAndLength) {
    const WritingCase& c = GetParam();
    // An empty input still needs a real pointer: a null source is a different case.
    const unsigned char none = 0;
    const Output out = RunCodec(c.codec, c.direction, c.input.empty() ? &none : c.input.data(),
                                static_cast<int32_t>(c.input.size()));
    // This has to be an ASSERT: the lines below use the length as an iterator offset, and a
    // leftover -7 would point before the buffer.
    ASSERT_EQ(out.length, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(Bytes(out.destination.begin(), out.destination.begin() + out.length), c.expected);
    // Nothing beyond the produced form is written.
    EXPECT_EQ(Bytes(out.destination.begin() + out.length, out.destination.end()),
              Bytes(kDestinationSize - c.expected.size(), kUntouched));
}

// The fill value covers the 18 bytes after the first six, so a test can vary the whole header and
// show that decoding does not depend on it.
Bytes Header(unsigned char kind, unsigned char ackRequest, unsigned char fill) {
    Bytes h(24, fill);
    h[0] = 0x12;
    h[1] = 0x34;
    h[2] = 0x56;
    h[3] = 0x78;
    h[4] = kind;
    h[5] = ackRequest;
    return h;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodecWritesTest,
    testing::Values(
        WritingCase{"E4EncodeRequestUnchanged", Codec::kE4, Direction::kEncode, kRequest,
                    kRequest},
        WritingCase{"E4DecodeRequestUnchanged", Codec::kE4, Direction::kDecode, kRequest,
                    kRequest},
        WritingCase{"E4DecodeOneByte", Codec::kE4, Direction::kDecode, {0x42}, {0x42}},
        WritingCase{"E5EncodeRequestBehindHeader", Codec::kE5, Direction::kEncode, kRequest,
                    Concat(kE5Header, kRequest)},
        WritingCase{"E5EncodeEmptyFrameIsHeaderOnly", Codec::kE5, Direction::kEncode, {},
                    kE5Header},
        WritingCase{"E5DecodeRequest", Codec::kE5, Direction::kDecode,
                    Concat(kE5Header, kRequest), kRequest},
        // The header is skipped unread: mark, kind and identifiers do not matter.
        WritingCase{"E5DecodeIgnoresForeignHeader", Codec::kE5, Direction::kDecode,
                    Concat(Header(2, 1, 0xFF), kRequest), kRequest},
        WritingCase{"E5DecodeOneFrameByte", Codec::kE5, Direction::kDecode,
                    Concat(Header(1, 0, 0x00), {0x99}), {0x99}}),
    [](const testing::TestParamInfo<WritingCase>& info) { return info.param.name; });

// Each row states the pointers and the length separately, so a length can be passed that does not
// match the 38 bytes of the source.
struct NoOpCase {
    std::string name;
    Codec codec;
    Direction direction;
    bool nullSource;
    bool nullDestination;
    int32_t length;
};

void PrintTo(const NoOpCase& c, std::ostream* os) { *os << c.name; }

class CodecNoOpTest : public testing::TestWithParam<NoOpCase> {};

TEST_P(CodecNoOpTest, LeavesLengthAndDestinationAlone) {
    const NoOpCase& c = GetParam();
    const Bytes source = Concat(kE5Header, kRequest);  // 38 readable bytes
    const Output out =
        RunCodec(c.codec, c.direction, c.nullSource ? nullptr : source.data(), c.length,
            c.nullDestination);
    EXPECT_EQ(out.length, kSentinelLength);
    EXPECT_EQ(out.destination, Bytes(kDestinationSize, kUntouched));
}

// The null-pointer rows use lengths that would otherwise be valid, 14 or 38, so the null alone has
// to cause the no-op. For E5 decoding, 24 is the largest length that yields nothing; the writing
// table covers 25, which yields one byte. Encoding zero bytes in E5 is absent here because it
// produces a bare header.
INSTANTIATE_TEST_SUITE_P(
    Table, CodecNoOpTest,
    testing::Values(
        NoOpCase{"E4EncodeNullSource", Codec::kE4, Direction::kEncode, true, false, 14},
        NoOpCase{"E4DecodeNullSource", Codec::kE4, Direction::kDecode, true, false, 14},
        NoOpCase{"E4EncodeNullDestination", Codec::kE4, Direction::kEncode, false, true, 14},
        NoOpCase{"E4DecodeZeroLength", Codec::kE4, Direction::kDecode, false, false, 0},
        NoOpCase{"E4EncodeNegativeLength", Codec::kE4, Direction::kEncode, false, false, -1},
        NoOpCase{"E5EncodeNullSource", Codec::kE5, Direction::kEncode, true, false, 14},
        NoOpCase{"E5EncodeNullDestination", Codec::kE5, Direction::kEncode, false, true, 14},
        // A negative length has no datagram form; copying it would run over both buffers.
        NoOpCase{"E5EncodeNegativeLength", Codec::kE5, Direction::kEncode, false, false, -1},
        NoOpCase{"E5EncodeMostNegativeLength", Codec::kE5, Direction::kEncode, false, false,
                 INT32_MIN},
        NoOpCase{"E5DecodeNullSource", Codec::kE5, Direction::kDecode, true, false, 38},
        NoOpCase{"E5DecodeNullDestination", Codec::kE5, Direction::kDecode, false, true, 38},
        NoOpCase{"E5DecodeHeaderOnly", Codec::kE5, Direction::kDecode, false, false, 24},
        NoOpCase{"E5DecodeShorterThanHeader", Codec::kE5, Direction::kDecode, false, false, 23},
        NoOpCase{"E5DecodeZeroLength", Codec::kE5, Direction::kDecode, false, false, 0},
        NoOpCase{"E5DecodeNegativeLength", Codec::kE5, Direction::kDecode, false, false, -1}),
    [](const testing::TestParamInfo<NoOpCase>& info) { return info.param.name; });

TEST(CodecRoundTripTest, DecodeRestoresEveryEncodedFrame) {
    Bytes frame;
    for (int i = 0; i < 100; ++i) {
        // Since 37 is odd, the 100 values are all different modulo 256, so a shifted or repeated
        // byte cannot go unnoticed. For example, i = 7 gives 270, stored as 14.
        frame.push_back(static_cast<unsigned char>(i * 37 + 11));
    }
    for (const Codec codec : {Codec::kE4, Codec::kE5}) {
        // Sizes start at 1 because an empty frame does not survive the trip: E5 encodes it to 24
        // bytes, which decoding treats as a no-op.
        for (const std::size_t size : {std::size_t{1}, std::size_t{14}, frame.size()}) {
            const Output encoded = RunCodec(codec, Direction::kEncode, frame.data(),
                                       static_cast<int32_t>(size));
            // If encoding wrote nothing, its length of -7 goes into the decoder, which leaves its
            // own marker in place, and the length check below fails.
            const Output decoded =
                RunCodec(codec, Direction::kDecode, encoded.destination.data(), encoded.length);
            ASSERT_EQ(decoded.length, static_cast<int32_t>(size));
            EXPECT_EQ(Bytes(decoded.destination.begin(), decoded.destination.begin() + size),
                      Bytes(frame.begin(), frame.begin() + size));
        }
    }
}

}  // namespace
