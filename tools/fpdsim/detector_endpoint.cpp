/*
 * Sends a detector's replies and follows each one that carries a frame id until it is acknowledged
 * or given up. Open must come before Send, since it binds the socket and starts the receive chain,
 * in which each handler arms the next receive. Send records the frame and, if an acknowledgement
 * is awaited, starts its timer; OnAck and OnResendTimer then compete to settle it. Frames stay in
 * m_frames after settling, which is how late and repeated acknowledgements are told from unknown
 * ones. m_pending counts the Pending frames and changes only in Send and Settle.
 */
#include "fpdsim/detector_endpoint.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "fpdsim/ack_frame.h"

namespace fpdsim {
namespace {

// Consecutive receive errors after which the socket stops receiving, so that a socket in a
// lasting error state cannot spin.
constexpr unsigned kMaxReceiveErrors = 10;

}  // namespace

using boost::asio::ip::udp;

DetectorEndpoint::DetectorEndpoint(boost::asio::io_context& io, const DetectorSetup& setup,
                                   ResendPolicy policy, EventLog& log, PcapWriter* capture,
                                   std::function<void()> onSettled)
    : m_io(io),
      m_setup(setup),
      m_policy(policy),
      m_log(log),
      m_capture(capture),
      m_onSettled(std::move(onSettled)),
      m_socket(io) {}

void DetectorEndpoint::Open() {
    boost::system::error_code ec;
    // The steps share one error code and each runs only if those before it succeeded, so the
    // message gives the first failure.
    const udp::endpoint local(boost::asio::ip::make_address_v4(m_setup.address, ec),
                              m_setup.localPort);
    if (!ec) m_socket.open(udp::v4(), ec);
    if (!ec) m_socket.bind(local, ec);
    if (ec) {
        throw std::runtime_error("cannot bind a reply socket to " + m_setup.address + ":" +
                                 std::to_string(m_setup.localPort) + ": " + ec.message());
    }
    ArmReceive();
}

udp::endpoint DetectorEndpoint::LocalEndpoint() const {
    boost::system::error_code ec;
    const udp::endpoint local = m_socket.local_endpoint(ec);
    // A socket without a local endpoint yields the default one instead of throwing, so log lines
    // can still be built.
    return ec ? udp::endpoint() : local;
}

bool DetectorEndpoint::Send(const std::vector<uint8_t>& datagram, const udp::endpoint& to,
                            std::optional<uint32_t> frameId, bool awaitAck) {
    boost::system::error_code ec;
    m_socket.send_to(boost::asio::buffer(datagram), to, 0, ec);
    if (ec) {
        m_log.Line("send error to " + FormatEndpoint(to) + ": " + ec.message());
        return false;
    }
    if (m_capture != nullptr) {
        m_capture->Record(LocalEndpoint(), to, datagram.data(), datagram.size());
    }
    // A datagram without an id leaves no state behind, so an acknowledgement can't be matched to
    // it.
    if (!frameId) return true;
    Frame& frame = m_frames[*frameId];
    // Settling first takes the old frame out of m_pending; overwriting it alone would leave the
    // count one too high for good. m_onSettled is not called for it.
    if (frame.status == Status::Pending) Settle(frame, Status::GaveUp);  // the id wrapped
    frame = Frame{};
    frame.to = to;
    frame.sends = 1;
    // Otherwise the frame stays Unrequested, and an acknowledgement of it is logged as such and
    // not counted.
    if (awaitAck) {
        frame.status = Status::Pending;
        frame.datagram = datagram;
        frame.timer = std::make_unique<boost::asio::steady_timer>(m_io);
        ++m_pending;
        ArmResend(*frameId);
    }
    return true;
}

void DetectorEndpoint::ArmReceive() {
    // The buffer and m_sender are members because they are filled after this call returns. They
    // serve one receive at a time, so the next is armed only when OnReceive has finished with
    // them.
    m_socket.async_receive_from(
        boost::asio::buffer(m_recvBuffer), m_sender,
        [this](const boost::system::error_code& error, size_t size) { OnReceive(error, size); });
}

void DetectorEndpoint::OnReceive(const boost::system::error_code& error, size_t size) {
    // A cancelled receive ends the chain here, without a log line or a new receive.
    if (error == boost::asio::error::operation_aborted) return;
    if (error) {
        m_log.Line("receive error on " + FormatEndpoint(LocalEndpoint()) + ": " + error.message());
        if (++m_receiveErrors < kMaxReceiveErrors) ArmReceive();
        return;
    }
    // Only errors in a row count towards the limit; any datagram, even a bad one, starts the count
    // again.
    m_receiveErrors = 0;
    if (m_capture != nullptr) {
        m_capture->Record(m_sender, LocalEndpoint(), m_recvBuffer.data(), size);
    }
    if (const auto ackedId = ParseAckFrame(m_recvBuffer.data(), size)) {
        OnAck(*ackedId);
    } else {
        m_log.Line("bad ack from " + FormatEndpoint(m_sender) + " to " +
                   FormatEndpoint(LocalEndpoint()) + " bytes " +
                   FormatHex(m_recvBuffer.data(), size));
    }
    ArmReceive();
}

void DetectorEndpoint::OnAck(uint32_t frameId) {
    std::string line = "ack frame " + FormatFrameId(frameId) + " from " + FormatEndpoint(m_sender) +
                       " to " + FormatEndpoint(LocalEndpoint());
    const auto it = m_frames.find(frameId);
    if (it == m_frames.end()) {
        line += " unknown";
    } else {
        switch (it->second.status) {
            case Status::Pending:
                ++m_log.Counts().acks;
                Settle(it->second, Status::Acked);
                break;
            case Status::Acked:
                line += " repeat";
                break;
            case Status::GaveUp:
                line += " late";
                break;
            case Status::Unrequested:
                line += " unrequested";
                break;
        }
    }
    m_log.Line(line);
    // Called last, after the line is logged and the count lowered. A repeated acknowledgement gets
    // here too, as its frame is already Acked.
    if (it != m_frames.end() && it->second.status == Status::Acked && m_onSettled) m_onSettled();
}

void DetectorEndpoint::ArmResend(uint32_t frameId) {
    // The frame must already be in the map with its timer made. The handler captures the id, not
    // the frame, and looks its state up again when it fires.
    Frame& frame = m_frames.at(frameId);
    frame.timer->expires_after(std::chrono::milliseconds(m_policy.intervalMs));
    frame.timer->async_wait(
        [this, frameId](const boost::system::error_code& error) { OnResendTimer(frameId, error); });
}

void DetectorEndpoint::OnResendTimer(uint32_t frameId, const boost::system::error_code& error) {
    const auto it = m_frames.find(frameId);
    if (error || it == m_frames.end() || it->second.status != Status::Pending) return;
    Frame& frame = it->second;
    const std::string from = FormatEndpoint(LocalEndpoint());
    // The first send is not a resend, hence the 1. With count 3 and 200 ms, sends go out at 0,
    // 200, 400 and 600 ms, and at 800 ms the frame is given up after 4 sends.
    if (frame.sends - 1 >= m_policy.count) {
        m_log.Line("no ack frame " + FormatFrameId(frameId) + " from " + FormatEndpoint(frame.to) +
                   " after " + std::to_string(frame.sends) + " sends");
        // Settled before the callback, so that PendingAcks no longer includes this frame when
        // m_onSettled runs.
        Settle(frame, Status::GaveUp);
        if (m_onSettled) m_onSettled();
        return;
    }
    boost::system::error_code ec;
    m_socket.send_to(boost::asio::buffer(frame.datagram), frame.to, 0, ec);
    // A failed resend uses up a try as well, so a lasting send error still ends in giving up; only
    // successful ones enter the totals.
    ++frame.sends;
    if (ec) {
        m_log.Line("send error to " + FormatEndpoint(frame.to) + ": " + ec.message());
    } else {
        if (m_capture != nullptr) {
            m_capture->Record(LocalEndpoint(), frame.to, frame.datagram.data(),
                              frame.datagram.size());
        }
        ++m_log.Counts().resends;
        m_log.Line("resend " + std::to_string(frame.sends - 1) + " of " +
                   std::to_string(m_policy.count) + " to " + FormatEndpoint(frame.to) + " from " +
                   from + " frame " + FormatFrameId(frameId));
    }
    ArmResend(frameId);
}

// The frame must be Pending: m_pending is unsigned and would wrap if a frame were settled twice.
// The datagram's memory is released because the frame itself stays in the map.
void DetectorEndpoint::Settle(Frame& frame, Status status) {
    frame.status = status;
    frame.datagram.clear();
    frame.datagram.shrink_to_fit();
    // Destroying the timer completes its wait as aborted; the handler then finds the frame
    // settled and does nothing.
    frame.timer.reset();
    --m_pending;
}

}  // namespace fpdsim
