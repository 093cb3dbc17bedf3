#if !defined(_WIN32)
#error "win/datagram_batch.cpp is the Windows implementation; build posix/datagram_batch.cpp"
#endif

#include "platform/datagram_batch.h"

namespace libutil {
namespace platform {

// Windows Sockets has no call that takes several datagrams at once; the caller receives
// them one at a time.
int ReceiveQueuedDatagrams(NativeSocket socket, BatchDatagram* datagrams, int count,
                           std::size_t capacity) {
    static_cast<void>(socket);
    static_cast<void>(datagrams);
    static_cast<void>(count);
    static_cast<void>(capacity);
    return -1;
}

bool ReceivesAfterReadiness() {
    return false;
}

}  // namespace platform
}  // namespace libutil
