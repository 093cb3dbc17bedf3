/*
 * Writes the event lines and formats the endpoints, frame ids and bytes that go into them.
 */
#include "fpdsim/event_log.h"

#include <cstdio>

namespace fpdsim {

void EventLog::Line(const std::string& text) {
    if (!m_enabled) return;
    m_out << text << '\n';
    m_out.flush();
}

std::string FormatEndpoint(const boost::asio::ip::udp::endpoint& endpoint) {
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

std::string FormatFrameId(uint32_t frameId) {
    char text[16];
    // Padding to eight digits keeps ids equally wide: 1 becomes "0x00000001".
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(frameId));
    return text;
}

std::string FormatHex(const uint8_t* data, size_t size, size_t limit) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size && i < limit; ++i) {
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 0x0F];
    }
    // Exactly `limit` bytes get no dots; with the default of 64, a 65th byte adds them.
    if (size > limit) hex += "...";
    return hex;
}

}  // namespace fpdsim
