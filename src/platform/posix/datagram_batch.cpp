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

// An ICMP unreachable that answers something the socket sent, which a socket with IP_RECVERR
// reports as a receive failure: the socket is as good as before.
bool IsUnreachableReport(int error) { return error == ECONNREFUSED || error == ECONNRESET; }

// Reports in a row passed over before the queue counts as failed; each one is consumed.
constexpr int kMaxReportsPassed = 64;

void ReadSender(const sockaddr_storage& sender, socklen_t length, BatchDatagram* d) {
    d->ipv4 = sender.ss_family == AF_INET && length >= sizeof(sockaddr_in);
    d->port = 0;
    if (d->ipv4) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&sender);
        std::memcpy(d->octets, &in->sin_addr.s_addr, 4);
        d->port = ntohs(in->sin_port);
    }
}

struct Message {
    iovec vector;
    sockaddr_storage sender;
    alignas(cmsghdr) unsigned char control[kArrivalControlSize];
};

void Prepare(Message& m, msghdr& header, BatchDatagram& d, std::size_t capacity) {
    m.vector.iov_base = d.buffer;
    m.vector.iov_len = capacity;
    std::memset(&header, 0, sizeof header);
    header.msg_iov = &m.vector;
    header.msg_iovlen = 1;
    header.msg_name = &m.sender;
    header.msg_namelen = sizeof m.sender;
    header.msg_control = m.control;
    header.msg_controllen = sizeof m.control;
}

void Finish(const Message& m, const msghdr& header, std::size_t length, BatchDatagram& d) {
    d.length = length;
    ReadSender(m.sender, header.msg_namelen, &d);
    // Control data cut for want of room (MSG_CTRUNC) still holds whole leading entries.
    ParseArrivalControl(m.control, header.msg_controllen, &d.arrival);
}

}  // namespace

int ReceiveQueuedDatagrams(NativeSocket socket, BatchDatagram* datagrams, int count,
                           std::size_t capacity) {
    if (count <= 0) return 0;
    if (count > kMaxBatchDatagrams) count = kMaxBatchDatagrams;
    Message messages[kMaxBatchDatagrams];
    for (int reports = 0; reports < kMaxReportsPassed; ++reports) {
#if defined(__linux__)
        mmsghdr headers[kMaxBatchDatagrams];
        for (int i = 0; i < count; ++i)
            Prepare(messages[i], headers[i].msg_hdr, datagrams[i], capacity);
        // MSG_TRUNC makes each length the datagram's real one, so a cut datagram shows.
        const int got = recvmmsg(static_cast<int>(socket), headers, static_cast<unsigned>(count),
                                 MSG_DONTWAIT | MSG_TRUNC, nullptr);
        if (got >= 0) {
            for (int i = 0; i < got; ++i)
                Finish(messages[i], headers[i].msg_hdr, headers[i].msg_len, datagrams[i]);
            return got;
        }
#else
        int got = 0;
        for (; got < count; ++got) {
            msghdr header;
            Prepare(messages[got], header, datagrams[got], capacity);
            const ssize_t n = recvmsg(static_cast<int>(socket), &header, MSG_DONTWAIT);
            if (n < 0) break;
            // Without MSG_TRUNC's length, a cut datagram shows by its flag.
            const std::size_t length =
                (header.msg_flags & MSG_TRUNC) != 0 ? capacity + 1 : static_cast<std::size_t>(n);
            Finish(messages[got], header, length, datagrams[got]);
        }
        if (got == count) return got;
        if (got > 0 && !IsUnreachableReport(errno)) return got;
#endif
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno == EINTR || IsUnreachableReport(errno)) continue;
        return -1;
    }
    return -1;
}

}  // namespace platform
}  // namespace libutil
