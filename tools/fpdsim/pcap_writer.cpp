/*
 * Records UDP datagrams in a pcap file, giving each one an IPv4 and a UDP header built here. The
 * constructor writes the file header, and Record then appends one flushed record per call.
 * m_complete counts the bytes of the parts written whole; when a write fails, Stop cuts the file
 * back to that length and sets m_stopReason, after which Record writes nothing more.
 */
#include "fpdsim/pcap_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "fpdscan/terminal_text.h"

namespace fpdsim {
namespace {

constexpr uint32_t kPcapMagic = 0xA1B2C3D4;  // microsecond timestamps
// This is also the largest length an IPv4 header can state, so packets are recorded whole.
constexpr uint32_t kSnapLength = 65535;
// Packets start directly at the IPv4 header, with no link-layer header before it.
constexpr uint32_t kLinkTypeRawIpv4 = 101;
constexpr size_t kIpHeaderSize = 20;
constexpr size_t kUdpHeaderSize = 8;
constexpr uint8_t kProtocolUdp = 17;

// Writes in place, high byte first, as network headers require. The vector must already reach past
// at + 1, and bits above the low 16 are dropped.
void PutBe16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

void PutBe32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    PutBe16(out, at, value >> 16);
    PutBe16(out, at + 2, value & 0xFFFF);
}

// The pcap fields are little-endian on any host, magic number included, from which a reader learns
// the byte order.
void AppendLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendLe16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// The ones' complement of the ones' complement sum of the header's 16-bit words.
uint16_t HeaderChecksum(const uint8_t* header, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        sum += static_cast<uint32_t>(header[i] << 8 | header[i + 1]);
    }
    while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

// Writes and flushes `bytes`; false with errno set by the failed write when they did not all
// reach the file.
bool Write(std::ofstream& out, const std::vector<uint8_t>& bytes) {
    // A stream can fail without setting errno; clearing it makes ErrnoText return nothing then,
    // instead of an unrelated old error.
    errno = 0;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

std::string ErrnoText(int error) {
    return error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string();
}

}  // namespace

// Both addresses must be IPv4, because to_v4 throws otherwise. Bytes left at zero are meaningful
// too: no fragmentation, and a UDP checksum of 0, which in IPv4 means none was computed.
std::vector<uint8_t> BuildIpv4UdpPacket(const boost::asio::ip::udp::endpoint& from,
                                        const boost::asio::ip::udp::endpoint& to,
                                        const uint8_t* data, size_t size, uint16_t id) {
    const size_t total = kIpHeaderSize + kUdpHeaderSize + size;
    std::vector<uint8_t> packet(total, 0);
    packet[0] = 0x45;  // version 4, five 32-bit words of header
    PutBe16(packet, 2, static_cast<uint32_t>(total));
    PutBe16(packet, 4, id);
    packet[8] = 64;
    packet[9] = kProtocolUdp;
    PutBe32(packet, 12, from.address().to_v4().to_uint());
    PutBe32(packet, 16, to.address().to_v4().to_uint());
    // Must follow the other IPv4 fields, since it covers them, and needs bytes 10 and 11 still
    // zero while it sums.
    PutBe16(packet, 10, HeaderChecksum(packet.data(), kIpHeaderSize));
    PutBe16(packet, 20, from.port());
    PutBe16(packet, 22, to.port());
    // The UDP length counts its own header: 4 bytes of data give 12 here and 32 in the IPv4
    // length.
    PutBe16(packet, 24, static_cast<uint32_t>(kUdpHeaderSize + size));
    std::copy(data, data + size, packet.begin() + kIpHeaderSize + kUdpHeaderSize);
    return packet;
}

PcapWriter::PcapWriter(const std::string& path)
    : m_path(path), m_out(path, std::ios::binary | std::ios::trunc) {
    if (!m_out) throw std::runtime_error("cannot create the capture file " + path);
    std::vector<uint8_t> header;
    AppendLe32(header, kPcapMagic);
    AppendLe16(header, 2);  // format version 2.4
    AppendLe16(header, 4);
    AppendLe32(header, 0);  // time zone offset
    AppendLe32(header, 0);  // timestamp accuracy
    AppendLe32(header, kSnapLength);
    AppendLe32(header, kLinkTypeRawIpv4);
    if (!Write(m_out, header))
        throw std::runtime_error("cannot write the capture file " + path + ErrnoText(errno));
    // The file header is 24 bytes, the shortest length Stop can cut back to.
    m_complete = static_cast<std::streamoff>(header.size());
}

// Takes the error by value because close and truncate may change errno. Closing comes first, so
// that no buffered bytes can reach the file after the cut.
void PcapWriter::Stop(int error) {
    m_out.close();
    // What the failed write left of its record is cut off, so the file ends on a whole record.
    const bool cut = ::truncate(m_path.c_str(), static_cast<off_t>(m_complete)) == 0;
    m_stopReason = "capture stopped: cannot write the capture file " + m_path + ErrnoText(error) +
                   (cut ? "; it holds the records before" : "; its last record may be cut");
    std::cerr << "fpdsim: " << fpdcli::TerminalText(m_stopReason) << std::endl;
}

void PcapWriter::Record(const boost::asio::ip::udp::endpoint& from,
                        const boost::asio::ip::udp::endpoint& to, const uint8_t* data,
                        size_t size) {
    const std::vector<uint8_t> packet = BuildIpv4UdpPacket(from, to, data, size, m_nextId++);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    std::vector<uint8_t> record;
    // The time is split into whole seconds and the remaining microseconds: 5250000 becomes 5 and
    // 250000.
    AppendLe32(record, static_cast<uint32_t>(micros / 1000000));
    AppendLe32(record, static_cast<uint32_t>(micros % 1000000));
    AppendLe32(record, static_cast<uint32_t>(packet.size()));  // captured
    AppendLe32(record, static_cast<uint32_t>(packet.size()));  // on the wire
    record.insert(record.end(), packet.begin(), packet.end());
    // A stop reason is never cleared, so the warning is printed once and the shortened file stays
    // as it is.
    if (!m_stopReason.empty()) return;
    if (!Write(m_out, record)) {
        Stop(errno);
        return;
    }
    // Advances only after a full write. A 4-byte datagram adds 16 bytes of record header and 32 of
    // packet, taking a new file from 24 to 72.
    m_complete += static_cast<std::streamoff>(record.size());
}

}  // namespace fpdsim
