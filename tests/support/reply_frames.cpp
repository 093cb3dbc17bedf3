/*
 * Assembles reply frames in plain byte vectors. The serial and configuration builders each lay out
 * a payload and pass it to one framing helper, which puts a header with a length field in front
 * and two closing bytes behind. WrapE5 takes a finished frame and sets a 24-byte header before it,
 * so its input is usually the result of one of the others. No state is kept between calls.
 */
#include "support/reply_frames.h"

#include <algorithm>
#include <cstddef>

namespace testsupport {

namespace {

// Appends by resize and copy: GCC 12's array-bounds check at -O2 and above misjudges an
// inlined range insert into a vector made from a short initializer list and fails the build.
template <class Bytes>
void Append(std::vector<uint8_t>& to, const Bytes& from) {
    const std::size_t at = to.size();
    to.resize(at + from.size());
    std::copy(from.begin(), from.end(), to.begin() + static_cast<std::ptrdiff_t>(at));
}

std::vector<uint8_t> ShortFrame(const std::vector<uint8_t>& payload) {
    // The length goes out high byte first: a 257-byte payload gives l = 260, so the bytes 0x01
    // 0x04.
    const std::size_t l = payload.size() + 3;  // command byte, payload, two closing bytes
    std::vector<uint8_t> f = {0x55, 0xAB, 0xA5, 0x00, 0x55, static_cast<uint8_t>(l >> 8),
                              static_cast<uint8_t>(l & 0xFF), 0x01, 0x00, 0x60};
    Append(f, payload);
    f.push_back(0x00);
    f.push_back(0xAA);
    return f;
}

}  // namespace

std::vector<uint8_t> SerialReply(uint16_t productCode, const std::string& serial) {
    // A serial of any length but 19 gets variant 0x00 and is appended as it is, without padding.
    std::vector<uint8_t> payload = {static_cast<uint8_t>(serial.size() == 19 ? 0x80 : 0x00),
                                    static_cast<uint8_t>(productCode & 0xFF),
                                    static_cast<uint8_t>(productCode >> 8)};
    Append(payload, serial);
    return ShortFrame(payload);
}

std::vector<uint8_t> ConfigReply256(uint16_t productCode, uint8_t configByte,
                                    const std::string& serial13) {
    std::vector<uint8_t> block(256, 0);
    block[0] = static_cast<uint8_t>(productCode & 0xFF);
    block[1] = static_cast<uint8_t>(productCode >> 8);
    block[226] = configByte;
    // The first character lands at block[255] and the thirteenth at block[243]. A shorter serial
    // leaves zeros below it, and further characters are ignored.
    for (std::size_t i = 0; i < 13 && i < serial13.size(); ++i)
        block[255 - i] = static_cast<uint8_t>(serial13[i]);
    std::vector<uint8_t> payload = {0x75};
    Append(payload, block);
    return ShortFrame(payload);
}

std::vector<uint8_t> WrapE5(const std::vector<uint8_t>& frame, bool askAck, uint32_t frameId) {
    std::vector<uint8_t> d(24, 0);
    d[0] = 0x70;
    d[1] = 0x5F;
    d[2] = 0xAB;
    d[3] = 0x9D;
    d[4] = 1;
    d[5] = askAck ? 1 : 0;
    // Low byte first: 0x01020304 is stored as 04 03 02 01 in d[16] to d[19].
    for (int i = 0; i < 4; ++i) d[16 + i] = static_cast<uint8_t>(frameId >> (8 * i));
    Append(d, frame);
    return d;
}

}  // namespace testsupport
