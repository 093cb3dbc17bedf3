// How the system reports a datagram longer than the buffer it is received into.
//
// POSIX systems cut the datagram to the buffer; with kReceiveTruncationFlag (MSG_TRUNC) the
// receive reports its real length, longer than the buffer. Windows has no such flag: the
// receive fails with WSAEMSGSIZE, which Asio reports as a success of the buffer's length
// (in some paths as error::message_size), and a receive that fails so at once is completed
// twice. Receivers therefore take datagrams into a buffer that holds any UDP datagram, and
// drop what is longer than they accept.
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
