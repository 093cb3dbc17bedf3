#if defined(_WIN32)
#error "posix/datagram_batch.cpp is the POSIX implementation; build win/datagram_batch.cpp"
#endif

#include "platform/datagram_batch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace libutil {
namespace platform {

namespace {

constexpr int kMaxBatch = 64;

}  // namespace

int ReceiveQueuedDatagrams(NativeSocket socket, BatchDatagram* datagrams, int count,
                           std::size_t capacity) {
#if defined(__linux__)
    if (count <= 0) return 0;
    if (count > kMaxBatch) count = kMaxBatch;
    mmsghdr messages[kMaxBatch];
    iovec vectors[kMaxBatch];
    sockaddr_storage senders[kMaxBatch];
    std::memset(messages, 0, sizeof(mmsghdr) * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        vectors[i].iov_base = datagrams[i].buffer;
        vectors[i].iov_len = capacity;
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &senders[i];
        messages[i].msg_hdr.msg_namelen = sizeof senders[i];
    }
    // MSG_TRUNC makes each length the datagram's real one, so a cut datagram is recognised.
    const int got = recvmmsg(static_cast<int>(socket), messages, static_cast<unsigned>(count),
                             MSG_DONTWAIT | MSG_TRUNC, nullptr);
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    for (int i = 0; i < got; ++i) {
        BatchDatagram& d = datagrams[i];
        d.length = messages[i].msg_len;
        d.ipv4 = senders[i].ss_family == AF_INET &&
                 messages[i].msg_hdr.msg_namelen >= sizeof(sockaddr_in);
        d.port = 0;
        if (d.ipv4) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&senders[i]);
            std::memcpy(d.octets, &in->sin_addr.s_addr, 4);
            d.port = ntohs(in->sin_port);
        }
    }
    return got;
#else
    static_cast<void>(socket);
    static_cast<void>(datagrams);
    static_cast<void>(count);
    static_cast<void>(capacity);
    return -1;
#endif
}

bool ReceivesAfterReadiness() {
#if defined(__linux__)
    return true;
#else
    return false;
#endif
}

}  // namespace platform
}  // namespace libutil
