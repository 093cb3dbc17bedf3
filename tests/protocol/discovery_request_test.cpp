/*
 * Checks the bytes of the discovery request, its encoded form for generations 4 and 5, and the
 * sequence numbers given to successive requests. BuildDiscoveryRequest fills a caller-supplied
 * work area, whose leading request bytes are then passed to a parser. The parser is found by first
 * formatting a name from the generation and then looking it up in the registry.
 */
#include "protocol/discovery_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "protocol/cmd_data_parser_registry.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The sequence goes into offset 7 and is the only byte that differs between the cases.
TEST(BuildDiscoveryRequestTest, WritesTheRequestInAZeroedWorkArea) {
    const struct {
        uint8_t sequence;
        Bytes expected;
    } cases[] = {
        {1, {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x05, 0x01, 0x00, 0x60, 0x01, 0x00, 0x00, 0xAA}},
        {0x7F, {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x05, 0x7F, 0x00, 0x60, 0x01, 0x00, 0x00, 0xAA}},
        {255, {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x05, 0xFF, 0x00, 0x60, 0x01, 0x00, 0x00, 0xAA}},
    };
    for (const auto& c : cases) {
        // The 16 extra bytes act as a guard zone: the builder must clear the whole work area and
        // stop exactly at its end.
        Bytes area(kRequestWorkAreaSize + 16, 0xEE);
        BuildDiscoveryRequest(c.sequence, area.data());
        EXPECT_EQ(Bytes(area.begin(), area.begin() + kDiscoveryRequestSize), c.expected)
            << "sequence " << int(c.sequence);
        EXPECT_EQ(Bytes(area.begin() + kDiscoveryRequestSize, area.begin() + kRequestWorkAreaSize),
                  Bytes(kRequestWorkAreaSize - kDiscoveryRequestSize, 0x00));
        EXPECT_EQ(Bytes(area.begin() + kRequestWorkAreaSize, area.end()), Bytes(16, 0xEE));
    }
}

TEST(BuildDiscoveryRequestTest, EncodesForEachGeneration) {
    Bytes area(kRequestWorkAreaSize);
    BuildDiscoveryRequest(1, area.data());
    const Bytes request(area.begin(), area.begin() + kDiscoveryRequestSize);
    // The expected E5 form is six leading bytes, zeros up to 24, then the request, 38 bytes in
    // total.
    Bytes e5 = {0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x00};
    e5.resize(24, 0x00);
    e5.insert(e5.end(), request.begin(), request.end());
    const struct {
        int32_t generation;
        Bytes expected;
    } cases[] = {{4, request}, {5, e5}};
    for (const auto& c : cases) {
        char name[32];
        FormatCmdDataParserName(c.generation, name);
        iCmdDataParser* parser = FindCmdDataParser(name);
        // The look-up returns null for an unknown name, so the test must stop here before the
        // pointer is used.
        ASSERT_NE(parser, nullptr);
        FrameBuffer out{};
        parser->Encode(area.data(), static_cast<int32_t>(kDiscoveryRequestSize), out.data,
                       &out.length);
        EXPECT_EQ(Bytes(out.data, out.data + out.length), c.expected)
            << "generation " << c.generation;
    }
}

// The value after 255 is 2, so 1 appears only at the start or after 0.
TEST(NextSequenceTest, SkipsZeroAndOneAfterWrapping) {
    const struct {
        uint8_t current, next;
    } cases[] = {{1, 2}, {2, 3}, {128, 129}, {254, 255}, {255, 2}, {0, 1}};
    for (const auto& c : cases) {
        // The cast to int makes the message show a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(NextSequence(c.current), c.next) << "after " << int(c.current);
    }
    // From the first value, 600 requests: 1..255, then 2..255, then 2..92.
    uint8_t sequence = 1;
    // After the first 255 requests the cycle is 254 long. Request 509 starts it again at 2, and
    // the last one, 599, gives 2 + 344 % 254 = 92.
    for (int i = 0; i < 600; ++i) {
        const int expected = i < 255 ? i + 1 : 2 + (i - 255) % 254;
        ASSERT_EQ(sequence, expected) << "request " << i;
        sequence = NextSequence(sequence);
    }
}

}  // namespace
