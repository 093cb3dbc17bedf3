// Event lines on the simulator's standard output, and the counts they add up to.
#ifndef FPDSIM_EVENT_LOG_H
#define FPDSIM_EVENT_LOG_H

#include <boost/asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace fpdsim {

// Writes one event per line, flushed at once so that a reader on a pipe sees each line as it
// happens; writes nothing when disabled. Also keeps the totals of the closing line.
class EventLog {
public:
    EventLog(std::ostream& out, bool enabled) : m_out(out), m_enabled(enabled) {}

    void Line(const std::string& text);

    bool Enabled() const { return m_enabled; }

    struct Totals {
        size_t requests = 0;  // recognised discovery requests
        size_t replies = 0;   // first sends of replies
        size_t resends = 0;
        size_t acks = 0;  // acknowledgements of awaited frames
    };
    Totals& Counts() { return m_totals; }
    const Totals& Counts() const { return m_totals; }

private:
    std::ostream& m_out;
    bool m_enabled;
    Totals m_totals;
};

// "A.B.C.D:P".
std::string FormatEndpoint(const boost::asio::ip::udp::endpoint& endpoint);

// "0x04030201".
std::string FormatFrameId(uint32_t frameId);

// Lower-case hexadecimal bytes without separators, at most `limit` bytes, then "...".
std::string FormatHex(const uint8_t* data, size_t size, size_t limit = 64);

}  // namespace fpdsim

#endif
