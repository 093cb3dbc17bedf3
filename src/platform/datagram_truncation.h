// How the system reports a datagram longer than the buffer it is received into.
//
// POSIX systems cut the datagram to the buffer; with kReceiveTruncationFlag (MSG_TRUNC) the
// receive reports its real length, longer than the buffer. Windows has no such flag: the
// receive fails with WSAEMSGSIZE, the buffer holding the cut datagram, and the socket stays
// usable. Asio reports that failure as a success of the buffer's full length (and in some
// paths as error::message_size), so a receiver whose buffer is one byte longer than the
// largest datagram it accepts recognises the cut either way, and drops the datagram.
#ifndef FPDSCAN_PLATFORM_DATAGRAM_TRUNCATION_H
#define FPDSCAN_PLATFORM_DATAGRAM_TRUNCATION_H

#if !defined(_WIN32)
#include <sys/socket.h>
#endif

namespace libutil {
namespace platform {

#if defined(_WIN32)
constexpr int kReceiveTruncationFlag = 0;
#else
constexpr int kReceiveTruncationFlag = MSG_TRUNC;
#endif

}  // namespace platform
}  // namespace libutil

#endif
