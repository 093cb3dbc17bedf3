// The test support's UDP peer on Winsock, for test programs that run under Wine. The
// destination address of each datagram comes from IP_PKTINFO through WSARecvMsg.
#include "support/udp_peer.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <cstring>

#include "support/netns.h"

namespace testsupport {

namespace {

// Winsock is started once for the program and never stopped: sockets may outlive main's
// locals in static fixtures.
void StartWinsock() {
    // The initialiser of a function-local static runs on the first call alone, even when threads
    // race to it, so each later UdpPeer finds Winsock already started.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

SOCKET Socket(int fd) { return static_cast<SOCKET>(fd); }

// WSARecvMsg is an extension, so its address is asked of the socket's own provider at run time. A
// null return is a normal outcome here: Receive then falls back to recvfrom.
LPFN_WSARECVMSG RecvMsgFunction(SOCKET s) {
    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG function = nullptr;
    DWORD bytes = 0;
    if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function,
                 sizeof function, &bytes, nullptr, nullptr) != 0)
        return nullptr;
    return function;
}

}  // namespace

// Any failure returns before m_fd is assigned, and a socket that could not be bound is closed
// first, so m_fd takes a handle only when it is ready to receive.
UdpPeer::UdpPeer(const std::string& address, uint16_t port, bool reuse) {
    RequireOwnNetworkNamespace();
    StartWinsock();
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return;
    const BOOL one = TRUE;
    const char* on = reinterpret_cast<const char*>(&one);
    // SO_REUSEADDR has an effect on the bind below only if it is set before it.
    if (reuse) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, on, sizeof one);
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, on, sizeof one);
    const DWORD pktinfo = 1;
    // Without this option the system attaches no packet information, and Receive would have no
    // destination address to report.
    setsockopt(s, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&pktinfo),
               sizeof pktinfo);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        closesocket(s);
        return;
    }
    // A SOCKET is a small kernel handle value; it fits the int the header keeps.
    m_fd = static_cast<int>(s);
}

UdpPeer::~UdpPeer() {
    if (m_fd >= 0) closesocket(Socket(m_fd));
}

// Asks the system for the bound port, so a peer made with port 0 learns the one it was given.
uint16_t UdpPeer::port() const {
    sockaddr_in local{};
    int len = sizeof local;
    getsockname(Socket(m_fd), reinterpret_cast<sockaddr*>(&local), &len);
    return ntohs(local.sin_port);
}

void UdpPeer::SendTo(const std::string& address, uint16_t port,
                     const std::vector<uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    sendto(Socket(m_fd), reinterpret_cast<const char*>(bytes.data()),
           static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::optional<Datagram> UdpPeer::Receive(int timeoutMs) {
    const SOCKET s = Socket(m_fd);
    WSAPOLLFD p{s, POLLRDNORM, 0};
    // Both a timeout (0) and a poll error (negative) end as no datagram. A negative timeoutMs
    // waits without limit.
    if (WSAPoll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    Datagram d;
    // UDP over IPv4 carries at most 65507 bytes of payload, so this buffer takes any datagram
    // whole.
    d.bytes.resize(65536);
    sockaddr_in from{};
    WSABUF data{static_cast<ULONG>(d.bytes.size()), reinterpret_cast<char*>(d.bytes.data())};
    alignas(WSACMSGHDR) char control[256];
    WSAMSG msg{};
    msg.name = reinterpret_cast<sockaddr*>(&from);
    msg.namelen = sizeof from;
    msg.lpBuffers = &data;
    msg.dwBufferCount = 1;
    msg.Control.buf = control;
    msg.Control.len = sizeof control;
    DWORD n = 0;
    const LPFN_WSARECVMSG recvMsg = RecvMsgFunction(s);
    if (recvMsg != nullptr) {
        if (recvMsg(s, &msg, &n, nullptr, nullptr) != 0) return std::nullopt;
    } else {
        int fromLength = sizeof from;
        const int got = recvfrom(s, data.buf, static_cast<int>(data.len), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) return std::nullopt;
        n = static_cast<DWORD>(got);
        // An empty control block makes WSA_CMSG_FIRSTHDR return null, so the loop below is skipped
        // and d.to is not set.
        msg.Control.len = 0;
    }
    // The buffer shrinks to what arrived. A datagram of zero bytes still returns a value, with an
    // empty vector, unlike a timeout.
    d.bytes.resize(n);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    d.from = text;
    d.fromPort = ntohs(from.sin_port);
    for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c != nullptr; c = WSA_CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            IN_PKTINFO info;
            // Copying the structure out avoids relying on the alignment of the control data.
            std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
            char dst[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &info.ipi_addr, dst, sizeof dst);
            d.to = dst;
        }
    }
    return d;
}

}  // namespace testsupport
