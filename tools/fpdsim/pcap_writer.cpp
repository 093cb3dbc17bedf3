#include "fpdsim/pcap_writer.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace fpdsim {
namespace {

constexpr uint32_t kPcapMagic = 0xA1B2C3D4;  // microsecond timestamps
constexpr uint32_t kSnapLength = 65535;
constexpr uint32_t kLinkTypeRawIpv4 = 101;
constexpr size_t kIpHeaderSize = 20;
constexpr size_t kUdpHeaderSize = 8;
constexpr uint8_t kProtocolUdp = 17;

void PutBe16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

void PutBe32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    PutBe16(out, at, value >> 16);
    PutBe16(out, at + 2, value & 0xFFFF);
}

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

void Write(std::ofstream& out, const std::vector<uint8_t>& bytes, const std::string& path) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write the capture file " + path);
}

}  // namespace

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
    PutBe16(packet, 10, HeaderChecksum(packet.data(), kIpHeaderSize));
    PutBe16(packet, 20, from.port());
    PutBe16(packet, 22, to.port());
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
    Write(m_out, header, m_path);
}

void PcapWriter::Record(const boost::asio::ip::udp::endpoint& from,
                        const boost::asio::ip::udp::endpoint& to, const uint8_t* data,
                        size_t size) {
    const std::vector<uint8_t> packet = BuildIpv4UdpPacket(from, to, data, size, m_nextId++);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    std::vector<uint8_t> record;
    AppendLe32(record, static_cast<uint32_t>(micros / 1000000));
    AppendLe32(record, static_cast<uint32_t>(micros % 1000000));
    AppendLe32(record, static_cast<uint32_t>(packet.size()));  // captured
    AppendLe32(record, static_cast<uint32_t>(packet.size()));  // on the wire
    record.insert(record.end(), packet.begin(), packet.end());
    Write(m_out, record, m_path);
}

}  // namespace fpdsim
