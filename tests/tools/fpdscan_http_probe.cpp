/*
 * Sends a request's bytes unchanged over a new loopback connection and collects whatever comes
 * back until the server closes or time runs out. Get builds a plain request, Exchange carries it,
 * and ParseReply splits the raw answer into status, head and body. A failed connection gives an
 * empty string, which parses to status 0.
 */
#include "fpdscan_http_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace testtools {

int ConnectLoopback(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string ReadUntilClosed(int fd, double limitSeconds) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so a server that sends a little at a time cannot extend it.
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(limitSeconds));
    std::string out;
    char buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::string Exchange(unsigned short port, const std::string& request, double limitSeconds) {
    const int fd = ConnectLoopback(port);
    if (fd < 0) return "";
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a connection closed by the server into an error instead of a SIGPIPE
        // that would kill the test. Any answer sent before that is still read below.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string out = ReadUntilClosed(fd, limitSeconds);
    close(fd);
    return out;
}

HttpReply ParseReply(const std::string& raw) {
    HttpReply reply;
    // The prefix has 9 characters and the status 3 digits, hence 12.
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || raw.size() < 12) return reply;
    reply.status = std::atoi(raw.c_str() + 9);
    const auto end = raw.find("\r\n\r\n");
    // Without a blank line the whole text becomes the head and the body stays empty.
    reply.head = raw.substr(0, end);
    if (end != std::string::npos) reply.body = raw.substr(end + 4);
    return reply;
}

HttpReply Get(unsigned short port, const std::string& target, double limitSeconds) {
    return ParseReply(Exchange(
        port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nConnection: close\r\n\r\n",
        limitSeconds));
}

}  // namespace testtools
