// A plain UDP socket playing the other side of the wire in network tests: it captures what
// the scanner sends (with the destination address of each datagram) and sends replies.
#ifndef FPDSCAN_TESTS_SUPPORT_UDP_PEER_H
#define FPDSCAN_TESTS_SUPPORT_UDP_PEER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct Datagram {
    std::vector<uint8_t> bytes;
    std::string from;
    uint16_t fromPort = 0;
    std::string to;  // destination address of the datagram as it arrived
};

class UdpPeer {
public:
    // Binds to address:port (port 0: any) with SO_REUSEADDR when `reuse`. Checks first that
    // the process runs in a network namespace of its own.
    UdpPeer(const std::string& address, uint16_t port, bool reuse = true);
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool ok() const { return m_fd >= 0; }
    uint16_t port() const;
    void SendTo(const std::string& address, uint16_t port, const std::vector<uint8_t>& bytes);
    std::optional<Datagram> Receive(int timeoutMs);
    // Every datagram until none has come for quietMs (at most maxCount).
    std::vector<Datagram> ReceiveUntilQuiet(int quietMs, std::size_t maxCount = 10000);

private:
    int m_fd = -1;
};

}  // namespace testsupport

#endif
