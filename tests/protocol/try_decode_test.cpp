/*
 * Shows what TryDecode leaves in a FrameBuffer for datagrams of two generations: a bare frame, or
 * a frame behind a 24-byte header. The fixture fills the buffer and the guards around it with a
 * stale byte before each test, so that output, untouched rest and guards can be checked separately
 * afterwards. Accepted datagrams come first, then header-only, unrecognised and absent input, and
 * last datagrams larger than the buffer. Several tests pass the result on to CheckReplyFrame to
 * show what the next step makes of it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/cmd_data_parser_registry.h"
#include "protocol/frame_buffer.h"
#include "protocol/reply_check.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kStale = 0xCC;
// No decode can produce a negative length, so a call that fails to set it is noticed: Output then
// returns nothing.
constexpr int32_t kStaleLength = -3;

// A decode buffer with guards on both sides, to show that nothing is written outside it.
struct GuardedBuffer {
    unsigned char before[32];
    FrameBuffer buffer;
    // Larger than the worst overrun: copying a whole 1472-byte datagram into the 1024-byte buffer
    // would go 448 bytes too far and still land inside this guard.
    unsigned char after[512];
};

class TryDecodeTest : public testing::Test {
protected:
    void SetUp() override {
        std::memset(&m_guarded, kStale, sizeof m_guarded);
        m_guarded.buffer.length = kStaleLength;
    }

    void Decode(const Bytes& datagram) {
        TryDecode(&m_guarded.buffer, datagram.data(), static_cast<int32_t>(datagram.size()));
    }

    Bytes Output() const {
        const int32_t length = m_guarded.buffer.length;
        // A length outside the buffer, the stale one included, yields an empty result, so a faulty
        // decode fails the comparison and does not make the test itself read out of bounds.
        if (length < 0 || length > kFrameBufferCapacity) {
            return {};
        }
        return Bytes(m_guarded.buffer.data, m_guarded.buffer.data + length);
    }

    // The buffer bytes from `from` to its end, beyond what the decode produced.
    Bytes Rest(int32_t from) const {
        // The start must lie between 0 and the capacity; at the capacity the result is empty.
        return Bytes(m_guarded.buffer.data + from, m_guarded.buffer.data + kFrameBufferCapacity);
    }

    void ExpectGuardsIntact() const {
        EXPECT_EQ(Bytes(std::begin(m_guarded.before), std::end(m_guarded.before)),
                  Bytes(sizeof m_guarded.before, kStale));
        EXPECT_EQ(Bytes(std::begin(m_guarded.after), std::end(m_guarded.after)),
                  Bytes(sizeof m_guarded.after, kStale));
    }

    GuardedBuffer m_guarded;
};

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kMarkHeader = {0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x01, 0, 0, 0, 0, 0, 0,
                           0,    0,    0,    0,    0x2A, 0,    0, 0, 0, 0, 0, 0};

// A frame whose body is `bodyLength` bytes of a counting pattern, end byte AA.
Bytes Frame(int bodyLength, unsigned char endByte = 0xAA) {
    Bytes f = {0x55, 0xAB, 0xA5, 0x00, 0x55, static_cast<unsigned char>(bodyLength >> 8),
               static_cast<unsigned char>(bodyLength)};
    // The pattern wraps after 255. The whole frame has L + 9 bytes, so Frame(5) is 14 bytes long.
    for (int i = 0; i < bodyLength; ++i) {
        f.push_back(static_cast<unsigned char>(i));
    }
    f.push_back(0x00);
    f.push_back(endByte);
    return f;
}

struct AcceptCase {
    std::string name;
    Bytes datagram;
    Bytes expected;
};

void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

// Takes the parameter through WithParamInterface because TryDecodeTest already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class TryDecodeAcceptTest : public TryDecodeTest,
                            public testing::WithParamInterface<AcceptCase> {};

TEST_P(TryDecodeAcceptTest, DecodesFrameAndSetsEndByte) {
    const AcceptCase& c = GetParam();
    Decode(c.datagram);
    EXPECT_EQ(Output(), c.expected);
    // Neither try writes beyond the datagram's own size.
    EXPECT_EQ(Rest(static_cast<int32_t>(c.datagram.size())),
              Bytes(kFrameBufferCapacity - c.datagram.size(), kStale));
    ExpectGuardsIntact();
}

// Acceptance rests on the prefix 55 AB at the start or after 24 bytes. The last byte is then set
// to AA whatever it was, so a frame ending in 0x13 comes out as Frame(5), and the three bytes 55
// AB 01 come out as 55 AB AA.
INSTANTIATE_TEST_SUITE_P(
    Table, TryDecodeAcceptTest,
    testing::Values(
        AcceptCase{"Generation4Frame", Frame(5), Frame(5)},
        AcceptCase{"Generation4FrameWithoutEndByte", Frame(5, 0x13), Frame(5)},
        AcceptCase{"Generation4AnyBytesAfterPrefix", {0x55, 0xAB, 0x01}, {0x55, 0xAB, 0xAA}},
        AcceptCase{"Generation5Frame", Concat(kMarkHeader, Frame(5)), Frame(5)},
        AcceptCase{"Generation5FrameWithoutEndByte", Concat(kMarkHeader, Frame(5, 0x00)),
                   Frame(5)},
        // The header is not looked at.
        AcceptCase{"Generation5ForeignHeader", Concat(Bytes(24, 0xFF), Frame(5)), Frame(5)},
        AcceptCase{"Generation5ZeroHeader", Concat(Bytes(24, 0x00), Frame(5)), Frame(5)}),
    [](const testing::TestParamInfo<AcceptCase>& info) { return info.param.name; });

TEST_F(TryDecodeTest, HeaderOnlyDatagramKeepsTheFirstTrysCopy) {
    Decode(kMarkHeader);
    // Generation 4 copied it; generation 5 had nothing to decode.
    EXPECT_EQ(Output(), kMarkHeader);
    // A result of 0 means that the checks found no frame; this is where a leftover copy is turned
    // away, since TryDecode itself reports nothing.
    EXPECT_EQ(CheckReplyFrame(m_guarded.buffer.data, m_guarded.buffer.length), 0);
    ExpectGuardsIntact();
}

TEST_F(TryDecodeTest, UnrecognisedDatagramHoldsTheLastDecodeThatWrote) {
    Bytes datagram;
    for (int i = 0; i < 30; ++i) {
        datagram.push_back(static_cast<unsigned char>(0x80 + i));
    }
    // The 30 bytes run from 0x80 to 0x9D. The first try copies them all, the second puts 0x98 to
    // 0x9D over the first six and sets the length to 6, so positions 6 to 29 still hold 0x86 to
    // 0x9D. With no prefix recognised, no end byte is set.
    Decode(datagram);
    // Generation 5 wrote bytes 24 to 29 over the start of generation 4's copy.
    const Bytes expectedStart(datagram.begin() + 24, datagram.end());
    EXPECT_EQ(Output(), expectedStart);
    EXPECT_EQ(Bytes(m_guarded.buffer.data + 6, m_guarded.buffer.data + 30),
              Bytes(datagram.begin() + 6, datagram.end()));
    EXPECT_EQ(CheckReplyFrame(m_guarded.buffer.data, m_guarded.buffer.length), 0);
    ExpectGuardsIntact();
}

TEST_F(TryDecodeTest, NothingToDecodeWritesNothing) {
    // A stale accepted frame with a stale length of 0 must not lead to a write before the
    // buffer.
    m_guarded.buffer.data[0] = 0x55;
    m_guarded.buffer.data[1] = 0xAB;
    m_guarded.buffer.length = 0;
    const Bytes datagram = Frame(5);
    TryDecode(&m_guarded.buffer, datagram.data(), 0);
    // A null pointer must be refused even when the length given with it is plausible; 14 is the
    // size of the frame above.
    TryDecode(&m_guarded.buffer, nullptr, 14);
    EXPECT_EQ(m_guarded.buffer.length, 0);
    EXPECT_EQ(m_guarded.buffer.data[0], 0x55);
    EXPECT_EQ(m_guarded.buffer.data[1], 0xAB);
    EXPECT_EQ(Rest(2), Bytes(kFrameBufferCapacity - 2, kStale));
    ExpectGuardsIntact();
}

// Datagrams whose decoded form exceeds the buffer are cut to it.
struct OverLongCase {
    std::string name;
    int headerSize;      // 0 or 24
    int datagramSize;    // header included
    int bodyLength;      // L of the frame at the start of the decoded form
    int32_t checkResult; // what the reply checks make of the cut output
};

void PrintTo(const OverLongCase& c, std::ostream* os) { *os << c.name; }

class TryDecodeOverLongTest : public TryDecodeTest,
                              public testing::WithParamInterface<OverLongCase> {};

TEST_P(TryDecodeOverLongTest, StaysInsideTheBuffer) {
    const OverLongCase& c = GetParam();
    Bytes datagram(static_cast<std::size_t>(c.headerSize), 0x00);
    if (c.headerSize > 0) {
        datagram = kMarkHeader;
    }
    const Bytes frame = Frame(c.bodyLength);
    datagram.insert(datagram.end(), frame.begin(), frame.end());
    // Filler brings the datagram up to the size in the case. It goes on counting from 0x40 and is
    // not a constant, so a copy taken from the wrong offset would differ.
    for (int i = 0; static_cast<int>(datagram.size()) < c.datagramSize; ++i) {
        datagram.push_back(static_cast<unsigned char>(0x40 + i));
    }
    datagram.resize(static_cast<std::size_t>(c.datagramSize));

    Decode(datagram);

    // The header does not count towards the limit: a datagram of 1048 bytes with a header decodes
    // to exactly 1024, and one of 1049 loses its last byte.
    const int32_t expectedLength =
        std::min<int32_t>(c.datagramSize - c.headerSize, kFrameBufferCapacity);
    ASSERT_EQ(m_guarded.buffer.length, expectedLength);
    Bytes expected(datagram.begin() + c.headerSize,
                   datagram.begin() + c.headerSize + expectedLength);
    // The end byte lands on the last byte kept after the cut, not on the last byte of the
    // datagram, so it may replace filler or part of a body.
    expected.back() = 0xAA;
    EXPECT_EQ(Output(), expected);
    ExpectGuardsIntact();
    EXPECT_EQ(CheckReplyFrame(m_guarded.buffer.data, m_guarded.buffer.length), c.checkResult);
}

// The check result is the length of the frame itself, not of the buffer: with L = 20 it is 29,
// although the buffer holds 1024 bytes, and the filler behind the frame does no harm.
INSTANTIATE_TEST_SUITE_P(
    Table, TryDecodeOverLongTest,
    testing::Values(
        OverLongCase{"Generation4FrameFits", 0, 1472, 20, 29},
        OverLongCase{"Generation4FrameFillsBuffer", 0, 1472, 1015, 1024},
        OverLongCase{"Generation4FrameTooLong", 0, 1472, 1016, 0},
        OverLongCase{"Generation5FrameFits", 24, 1472, 20, 29},
        OverLongCase{"Generation5ExactlyFull", 24, 1048, 1015, 1024},
        OverLongCase{"Generation5OneByteOver", 24, 1049, 1015, 1024},
        OverLongCase{"Generation5FrameTooLong", 24, 1472, 1100, 0}),
    [](const testing::TestParamInfo<OverLongCase>& info) { return info.param.name; });

}  // namespace
