// An ICMP "port unreachable" that answers a datagram sent from a UDP socket: Windows reports
// it as a failure of that socket's next receive (WSAECONNRESET), even on a socket that is not
// connected, so any sender that provokes an acknowledgement to a closed port can make a
// listener's receive fail. POSIX systems report it only on connected sockets.
#ifndef FPDSCAN_PLATFORM_UDP_UNREACHABLE_REPORTS_H
#define FPDSCAN_PLATFORM_UDP_UNREACHABLE_REPORTS_H

#include "platform/datagram_batch.h"

namespace libutil {
namespace platform {

// Turns those reports off on the UDP socket `socket`. True when the socket no longer reports
// them (always on POSIX systems, where there is nothing to turn off).
bool DisablePortUnreachableReports(NativeSocket socket);

}  // namespace platform
}  // namespace libutil

#endif
