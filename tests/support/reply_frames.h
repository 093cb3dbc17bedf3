// Reply frames as a detector sends them, built by hand from the frame layout, for tests.
#ifndef FPDSCAN_TESTS_SUPPORT_REPLY_FRAMES_H
#define FPDSCAN_TESTS_SUPPORT_REPLY_FRAMES_H

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Short-layout serial reply: variant 0x00 with 13 characters, 0x80 with 19.
std::vector<uint8_t> SerialReply(uint16_t productCode, const std::string& serial);

// Short-layout configuration reply with a 256-byte block: product code, config byte and the
// 13-character serial stored backwards.
std::vector<uint8_t> ConfigReply256(uint16_t productCode, uint8_t configByte,
                                    const std::string& serial13);

// The frame behind a generation-5 header.
std::vector<uint8_t> WrapE5(const std::vector<uint8_t>& frame, bool askAck, uint32_t frameId);

}  // namespace testsupport

#endif
