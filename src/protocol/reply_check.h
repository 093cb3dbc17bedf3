// The checks that a decoded datagram passes before it is read as a reply frame.
#ifndef FPDSCAN_PROTOCOL_REPLY_CHECK_H
#define FPDSCAN_PROTOCOL_REPLY_CHECK_H

#include <cstdint>

// Returns the frame length L + 9 of the `decodedLength` bytes at `decoded`, or 0 when they
// are not a frame: fewer than 12 bytes, no 55 AB prefix, no marker 0x55 at byte 4, or fewer
// bytes than the body length L at bytes 5 and 6 (big-endian) announces. Bytes after the frame
// are ignored; the layout byte and the closing bytes are not looked at.
int32_t CheckReplyFrame(const unsigned char* decoded, int32_t decodedLength);

#endif  // FPDSCAN_PROTOCOL_REPLY_CHECK_H
