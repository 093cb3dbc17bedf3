/*
 * Implements the peer on one IPv4 datagram socket. The constructor opens, configures and binds it;
 * if opening or binding fails, m_fd is -1, so a test checks ok() before using the peer. Sending
 * and receiving share that socket, so replies leave from the port on which requests arrive.
 */
#include "support/udp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "support/netns.h"

namespace testsupport {

UdpPeer::UdpPeer(const std::string& address, uint16_t port, bool reuse) {
    RequireOwnNetworkNamespace();
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (m_fd < 0) return;
    const int one = 1;
    if (reuse) setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Has the kernel attach the destination address to each datagram; without it Receive would
    // leave `to` empty.
    setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

UdpPeer::~UdpPeer() {
    if (m_fd >= 0) close(m_fd);
}

uint16_t UdpPeer::port() const {
    // Asks the kernel, because after a bind to port 0 only it knows the port it chose.
    sockaddr_in local{};
    socklen_t len = sizeof local;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &len);
    return ntohs(local.sin_port);
}

void UdpPeer::SendTo(const std::string& address, uint16_t port,
                     const std::vector<uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::optional<Datagram> UdpPeer::Receive(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    // A timeout and a poll error both come back as no datagram. A negative timeout waits without
    // limit.
    if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    Datagram d;
    // Larger than any IPv4 UDP payload (65507 bytes), so nothing is cut off; the vector shrinks to
    // the received size below.
    d.bytes.resize(65536);
    sockaddr_in from{};
    iovec iov{d.bytes.data(), d.bytes.size()};
    alignas(cmsghdr) char control[256];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(m_fd, &msg, 0);
    // Zero is not a failure here: an empty datagram is returned with empty bytes.
    if (n < 0) return std::nullopt;
    d.bytes.resize(static_cast<std::size_t>(n));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    d.from = text;
    d.fromPort = ntohs(from.sin_port);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            // Copied out because the control data need not be aligned for in_pktinfo.
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            char dst[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &info.ipi_addr, dst, sizeof dst);
            d.to = dst;
        }
    }
    return d;
}

}  // namespace testsupport
