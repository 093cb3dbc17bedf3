#if !defined(_WIN32)
#error "win/datagram_batch.cpp is the Windows implementation; build posix/datagram_batch.cpp"
#endif

#include "platform/datagram_batch.h"

#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstring>

namespace libutil {
namespace platform {

namespace {

// Reports in a row passed over before the queue counts as failed; each one is consumed.
constexpr int kMaxReportsPassed = 64;

// WSARecvMsg is an extension reached through a pointer that the provider hands out; the
// process has one provider for IPv4 UDP, so the pointer is looked up once.
LPFN_WSARECVMSG LookUpReceiveMessage(SOCKET socket) {
    static std::atomic<LPFN_WSARECVMSG> cached{nullptr};
    LPFN_WSARECVMSG f = cached.load(std::memory_order_acquire);
    if (f != nullptr) return f;
    GUID id = WSAID_WSARECVMSG;
    DWORD returned = 0;
    if (WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &f, sizeof f,
                 &returned, nullptr, nullptr) != 0)
        return nullptr;
    cached.store(f, std::memory_order_release);
    return f;
}

}  // namespace

int ReceiveQueuedDatagrams(NativeSocket socket, BatchDatagram* datagrams, int count,
                           std::size_t capacity) {
    if (count <= 0) return 0;
    if (count > kMaxBatchDatagrams) count = kMaxBatchDatagrams;
    const SOCKET s = static_cast<SOCKET>(socket);
    const LPFN_WSARECVMSG receive = LookUpReceiveMessage(s);
    if (receive == nullptr) return -1;
    int got = 0;
    int reports = 0;
    while (got < count) {
        BatchDatagram& d = datagrams[got];
        sockaddr_storage sender;
        alignas(WSACMSGHDR) char control[kArrivalControlSize];
        WSABUF data;
        data.buf = reinterpret_cast<char*>(d.buffer);
        data.len = static_cast<ULONG>(capacity);
        WSAMSG message;
        std::memset(&message, 0, sizeof message);
        message.name = reinterpret_cast<sockaddr*>(&sender);
        message.namelen = sizeof sender;
        message.lpBuffers = &data;
        message.dwBufferCount = 1;
        message.Control.buf = control;
        message.Control.len = sizeof control;
        DWORD bytes = 0;
        std::size_t length = 0;
        // A synchronous call on a non-blocking socket: without an overlapped structure no
        // completion is queued, whatever the outcome.
        if (receive(s, &message, &bytes, nullptr, nullptr) == 0) {
            length = bytes;
        } else {
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) return got;
            if (error == WSAECONNRESET || error == WSAENETRESET) {
                if (++reports >= kMaxReportsPassed) return got > 0 ? got : -1;
                continue;
            }
            // The datagram was longer than the buffer; the system drops the rest of it.
            if (error != WSAEMSGSIZE) return got > 0 ? got : -1;
            length = capacity + 1;
        }
        d.length = length;
        d.ipv4 =
            sender.ss_family == AF_INET && message.namelen >= static_cast<INT>(sizeof(sockaddr_in));
        d.port = 0;
        if (d.ipv4) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&sender);
            std::memcpy(d.octets, &in->sin_addr.s_addr, 4);
            d.port = ntohs(in->sin_port);
        }
        ParseArrivalControl(reinterpret_cast<const unsigned char*>(control), message.Control.len,
                            &d.arrival);
        ++got;
    }
    return got;
}

}  // namespace platform
}  // namespace libutil
