/*
 * Stops Windows from failing a UDP socket's later receives with WSAECONNRESET after an earlier
 * send drew an ICMP port-unreachable reply.
 */
#if !defined(_WIN32)
#error "win/udp_unreachable_reports.cpp is the Windows form; build posix/udp_unreachable_reports.cpp"
#endif

#include "platform/udp_unreachable_reports.h"

#include <winsock2.h>
#include <mswsock.h>

namespace libutil {
namespace platform {

bool DisablePortUnreachableReports(NativeSocket socket) {
    BOOL report = FALSE;
    DWORD returned = 0;
    // Without an overlapped structure, the returned-bytes pointer must not be null.
    return WSAIoctl(static_cast<SOCKET>(socket), SIO_UDP_CONNRESET, &report, sizeof report,
                    nullptr, 0, &returned, nullptr, nullptr) == 0;
}

}  // namespace platform
}  // namespace libutil
