// A capture file of what the simulator sends and receives, for Wireshark and tshark.
#ifndef FPDSIM_PCAP_WRITER_H
#define FPDSIM_PCAP_WRITER_H

#include <boost/asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace fpdsim {

// The IPv4 packet that carries `size` bytes of UDP payload from `from` to `to`: a 20-byte
// header with its checksum, identification `id` and time to live 64, then the UDP header
// without checksum (zero, allowed in IPv4).
std::vector<uint8_t> BuildIpv4UdpPacket(const boost::asio::ip::udp::endpoint& from,
                                        const boost::asio::ip::udp::endpoint& to,
                                        const uint8_t* data, size_t size, uint16_t id);

// Writes a pcap file (microsecond timestamps, raw IPv4 link type) with one record per datagram.
// The simulator learns the sender of what it receives but not the address the datagram was
// sent to, so a request is recorded as sent to the listener's own address 0.0.0.0. Each
// record is flushed at once, so the file is readable while the simulator runs or after it
// is killed.
class PcapWriter {
public:
    // Creates or truncates `path` and writes the file header. Throws std::runtime_error.
    explicit PcapWriter(const std::string& path);

    // Appends one datagram stamped with the current time. A record that cannot be written
    // whole (a full disk, a file size limit) ends the capture cleanly: the file is cut back to
    // the records before it, the cause is kept (StopReason) and said once on stderr, and later
    // records are not written. The simulator goes on serving either way.
    void Record(const boost::asio::ip::udp::endpoint& from,
                const boost::asio::ip::udp::endpoint& to, const uint8_t* data, size_t size);

    // Empty while capturing; once stopped, why, in one line.
    const std::string& StopReason() const { return m_stopReason; }

private:
    void Stop(int error);

    std::string m_path;
    std::ofstream m_out;
    uint16_t m_nextId = 1;
    std::streamoff m_complete = 0;  // bytes of the header and the whole records written
    std::string m_stopReason;
};

}  // namespace fpdsim

#endif
