/*
 * Checks that RecogniseRequest accepts two datagram shapes and reports the generation and sequence
 * of each: a bare 14-byte request, and the same request behind a 24-byte header. The small
 * builders make valid datagrams, and most rejected rows then spoil one detail, so a failing row
 * points at the check that broke. One table pairs datagrams with expected results, and a single
 * loop runs them all.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "fpdsim/request_recogniser.h"

namespace fpdsim {
namespace {

using Bytes = std::vector<uint8_t>;

// Byte 6 counts the bytes from index 8 up to the end byte: here 00 60 01 00 00, so 5.
Bytes Request(uint8_t sequence) {
    return {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x05, sequence, 0x00, 0x60, 0x01, 0x00, 0x00, 0xAA};
}

// Resizing to 24 must come before byte 16 is set, as only six bytes exist until then; the frame
// follows at offset 24, giving 38 bytes for a plain request.
Bytes Gen5(const Bytes& frame, uint8_t kind = 1, uint8_t ackRequest = 0, uint8_t idByte = 0) {
    Bytes out{0x70, 0x5F, 0xAB, 0x9D, kind, ackRequest};
    out.resize(24, 0);
    out[16] = idByte;
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

// Takes its own copy, so the caller's datagram stays intact; the index is unchecked and must lie
// inside it.
Bytes With(Bytes bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

TEST(RequestRecogniser, TellsRequestsFromEverythingElse) {
    Bytes longer = Request(1);
    longer.push_back(0x00);
    Bytes shorter = Request(1);
    shorter.pop_back();
    const Bytes reply = {0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x01, 0x00, 0x60,
                         0x00, 0xE5, 0x00, 'A',  'B',  'C',  'D',  'E',  'F',  'G',
                         'H',  'I',  'J',  'K',  'L',  'M',  0x00, 0xAA};
    Bytes gen5Shorter = Gen5(Request(1));
    gen5Shorter.pop_back();
    Bytes ack{0x70, 0x5F, 0xAB, 0x9D, 0x02, 0x00};
    ack.resize(24, 0);

    const struct {
        const char* name;
        Bytes datagram;
        std::optional<int> generation;
        uint8_t sequence;
    } cases[] = {
        {"generation 4, sequence 1", Request(1), 4, 1},
        {"generation 4, sequence 255", Request(255), 4, 255},
        {"generation 5, sequence 2", Gen5(Request(2)), 5, 2},
        {"generation 5 with ack request and frame id: the rest of the header is not read",
         Gen5(Request(3), 1, 1, 0x42), 5, 3},
        {"one byte more", longer, std::nullopt, 0},
        {"one byte less", shorter, std::nullopt, 0},
        {"prefix 55 AC", With(Request(1), 1, 0xAC), std::nullopt, 0},
        {"marker byte 0x56", With(Request(1), 4, 0x56), std::nullopt, 0},
        {"length 6", With(Request(1), 6, 0x06), std::nullopt, 0},
        {"command 0x61", With(Request(1), 9, 0x61), std::nullopt, 0},
        {"byte 10 is 0x00", With(Request(1), 10, 0x00), std::nullopt, 0},
        {"end byte 0xAB", With(Request(1), 13, 0xAB), std::nullopt, 0},
        {"generation 5 with kind 2", Gen5(Request(1), 2), std::nullopt, 0},
        {"generation 5 with mark 71 5F AB 9D", With(Gen5(Request(1)), 0, 0x71), std::nullopt, 0},
        {"generation 5 around a broken frame", Gen5(With(Request(1), 9, 0x61)), std::nullopt, 0},
        {"generation 5 one byte short", gen5Shorter, std::nullopt, 0},
        {"a reply", reply, std::nullopt, 0},
        {"an acknowledgement", ack, std::nullopt, 0},
        {"empty", {}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto request = RecogniseRequest(c.datagram.data(), c.datagram.size());
        // Stops at a mismatch, so below a recognised request the expected generation is known to
        // be set.
        ASSERT_EQ(request.has_value(), c.generation.has_value()) << c.name;
        if (request) {
            EXPECT_EQ(request->generation, *c.generation) << c.name;
            EXPECT_EQ(request->sequence, c.sequence) << c.name;
        }
    }
}

}  // namespace
}  // namespace fpdsim
