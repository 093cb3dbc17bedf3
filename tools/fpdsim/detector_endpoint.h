// The reply side of one simulated detector.
#ifndef FPDSIM_DETECTOR_ENDPOINT_H
#define FPDSIM_DETECTOR_ENDPOINT_H

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "fpdsim/event_log.h"
#include "fpdsim/options.h"
#include "fpdsim/pcap_writer.h"
#include "fpdsim/wire_format.h"

namespace fpdsim {

// How unacknowledged replies are repeated.
struct ResendPolicy {
    unsigned count = 3;         // resends after the first send
    unsigned intervalMs = 200;  // wait before each resend and before giving up
};

// Owns the detector's reply socket, bound to its address, and the state of every frame id it
// sent. A reply that asks for an acknowledgement is sent again every interval until the
// acknowledgement comes back on this socket or the resends are used up; nothing else is ever
// sent. The socket never gets SO_BROADCAST, so a reply cannot go out as a broadcast.
class DetectorEndpoint {
public:
    // `capture`, when set, records every datagram sent and received; it must outlive this.
    DetectorEndpoint(boost::asio::io_context& io, const DetectorSetup& setup, ResendPolicy policy,
                     EventLog& log, PcapWriter* capture, std::function<void()> onSettled);

    DetectorEndpoint(const DetectorEndpoint&) = delete;
    DetectorEndpoint& operator=(const DetectorEndpoint&) = delete;

    // Binds the reply socket and starts receiving acknowledgements. Throws
    // std::runtime_error naming the address when the socket cannot be bound.
    void Open();

    // Sends `datagram` to `to`. With `frameId` set, acknowledgements of that id are matched;
    // with `awaitAck` also, the datagram is resent until one arrives. Returns false, after
    // logging why, when the send fails; a failed send awaits nothing.
    bool Send(const std::vector<uint8_t>& datagram, const boost::asio::ip::udp::endpoint& to,
              std::optional<uint32_t> frameId, bool awaitAck);

    // The frames still waiting for an acknowledgement.
    size_t PendingAcks() const { return m_pending; }

    const DetectorSetup& Setup() const { return m_setup; }
    boost::asio::ip::udp::endpoint LocalEndpoint() const;

private:
    enum class Status { Unrequested, Pending, Acked, GaveUp };
    struct Frame {
        Status status = Status::Unrequested;
        std::vector<uint8_t> datagram;  // kept while Pending
        boost::asio::ip::udp::endpoint to;
        unsigned sends = 0;
        std::unique_ptr<boost::asio::steady_timer> timer;  // kept while Pending
    };

    void ArmReceive();
    void OnReceive(const boost::system::error_code& error, size_t size);
    void OnAck(uint32_t frameId);
    void ArmResend(uint32_t frameId);
    void OnResendTimer(uint32_t frameId, const boost::system::error_code& error);
    void Settle(Frame& frame, Status status);

    boost::asio::io_context& m_io;
    DetectorSetup m_setup;
    ResendPolicy m_policy;
    EventLog& m_log;
    PcapWriter* m_capture;
    std::function<void()> m_onSettled;
    boost::asio::ip::udp::socket m_socket;
    std::array<uint8_t, kMaxDatagram + 1> m_recvBuffer{};
    boost::asio::ip::udp::endpoint m_sender;
    std::map<uint32_t, Frame> m_frames;
    size_t m_pending = 0;
    unsigned m_receiveErrors = 0;
};

}  // namespace fpdsim

#endif
