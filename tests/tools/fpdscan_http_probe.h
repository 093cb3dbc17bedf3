// A bare HTTP/1.1 client over a TCP socket on loopback, for the tests of `fpdscan serve`: it
// sends exactly the bytes a test gives, so that malformed and hostile requests can be sent
// as well as good ones. Every call has a time limit.
#ifndef FPDSCAN_TESTS_TOOLS_FPDSCAN_HTTP_PROBE_H
#define FPDSCAN_TESTS_TOOLS_FPDSCAN_HTTP_PROBE_H

#include <string>

namespace testtools {

struct HttpReply {
    int status = 0;  // 0: no status line came back
    std::string head;
    std::string body;
};

// A connected socket to 127.0.0.1:port, or -1.
int ConnectLoopback(unsigned short port);

// Sends `request` and reads until the server closes or `limitSeconds` pass; all it read.
std::string Exchange(unsigned short port, const std::string& request, double limitSeconds);

// Reads what arrives on `fd` until it closes or `limitSeconds` pass.
std::string ReadUntilClosed(int fd, double limitSeconds);

HttpReply ParseReply(const std::string& raw);

// GET `target` with "Connection: close".
HttpReply Get(unsigned short port, const std::string& target, double limitSeconds = 10);

}  // namespace testtools

#endif
