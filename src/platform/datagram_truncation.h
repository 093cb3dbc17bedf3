// How the system reports a datagram longer than the buffer it is received into.
//
// POSIX systems cut the datagram to the buffer; with kReceiveTruncationFlag (MSG_TRUNC) the
// receive reports its real length, longer than the buffer. Windows has no such flag: the
// receive completes with WSAEMSGSIZE (Asio's error::message_size), the buffer holding the
// cut datagram, and the socket stays usable. Either way the datagram is to be dropped.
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
