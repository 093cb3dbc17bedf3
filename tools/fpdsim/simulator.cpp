/*
 * Runs the request and reply cycle on one Boost.Asio loop. Open must come before Run: it takes
 * over the stop signals, opens the sockets and starts the first receive, while Run turns the loop
 * that executes the handlers. OnReceive records each datagram, has it recognised, lets Answer
 * reply through the detectors of the matching generation and arms the next receive. The handlers
 * run on the thread inside Run, so the counters, frame id and receive buffer need no lock. A
 * signal, the deadline or a used-up reply limit stops the loop.
 */
#include "fpdsim/simulator.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/socket_base.hpp>
#include <chrono>
#include <csignal>
#include <stdexcept>

#include "fpdsim/malformation.h"
#include "fpdsim/reply_builder.h"
#include "fpdsim/request_recogniser.h"

namespace fpdsim {
namespace {

// Counts failures in a row, since a good receive resets the counter. The tenth arms no further
// receive, but the pending signal read keeps the loop alive.
constexpr unsigned kMaxReceiveErrors = 10;

std::string LayoutText(uint8_t layout) {
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[layout >> 4] + kDigits[layout & 0x0F];
}

}  // namespace

using boost::asio::ip::udp;

// Without a capture file m_capture stays null, and the detectors are handed that null pointer. The
// detectors are created last, when the I/O context, log and capture they are given already exist.
Simulator::Simulator(const Options& options, std::ostream& out)
    : m_options(options),
      m_capture(options.pcapFile.empty() ? nullptr
                                         : std::make_unique<PcapWriter>(options.pcapFile)),
      m_log(out, options.log),
      m_listener(m_io),
      m_signals(m_io),
      m_deadline(m_io) {
    const ResendPolicy policy{options.resendCount, options.resendIntervalMs};
    for (const DetectorSetup& setup : options.detectors) {
        // The callback lets a detector trigger the finish check outside OnReceive. It captures
        // this, so the Simulator must stay at its address; the deleted copy operations see to
        // that.
        m_detectors.push_back(std::make_unique<DetectorEndpoint>(
            m_io, setup, policy, m_log, m_capture.get(), [this] { StopWhenFinished(); }));
    }
}

// Members are destroyed in reverse order of declaration, so the detectors go before the log, I/O
// context and capture they were given.
Simulator::~Simulator() = default;

void Simulator::Open() {
    // The stop signals are taken over before anyone is told the simulator is ready, so that
    // a SIGTERM sent at once still ends it cleanly rather than by the default action.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The simulator is single-threaded, so blocking them here blocks them for the process.
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
        throw std::runtime_error("cannot block SIGINT and SIGTERM");
    }
    const int signalFd = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) {
        throw std::runtime_error(std::string("cannot read signals: ") + std::strerror(errno));
    }
    // From here the descriptor object owns signalFd and closes it, even when a later step of Open
    // throws.
    m_signals.assign(signalFd);
    // The read completes after Open has returned, so its buffer has to be a member rather than a
    // local.
    boost::asio::async_read(m_signals, boost::asio::buffer(&m_signalInfo, sizeof m_signalInfo),
                            [this](const boost::system::error_code& error, std::size_t) {
                                if (!error) m_io.stop();
                            });

    // Each step runs only while ec is clear; otherwise a later success would overwrite the first
    // error before it is reported below. Address reuse and the interface must be set before bind
    // to affect it.
    boost::system::error_code ec;
    m_listener.open(udp::v4(), ec);
    // Address reuse lets every simulator on the host bind the port and get each broadcast.
    if (!ec) m_listener.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (!ec && !m_options.interface.empty()) {
        // Only requests arriving on this interface are heard, and so answered.
        if (setsockopt(m_listener.native_handle(), SOL_SOCKET, SO_BINDTODEVICE,
                       m_options.interface.c_str(),
                       static_cast<socklen_t>(m_options.interface.size())) != 0) {
            throw std::runtime_error("cannot listen on interface " + m_options.interface + ": " +
                                     std::strerror(errno));
        }
    }
    if (!ec) m_listener.bind(udp::endpoint(boost::asio::ip::address_v4::any(), m_options.port), ec);
    if (ec) {
        throw std::runtime_error("cannot listen on 0.0.0.0:" + std::to_string(m_options.port) +
                                 ": " + ec.message());
    }
    for (size_t i = 0; i < m_detectors.size(); ++i) {
        DetectorEndpoint& detector = *m_detectors[i];
        // The socket is opened first because the log line prints its local endpoint.
        detector.Open();
        const ReplyConfig& reply = detector.Setup().reply;
        std::string line =
            "detector " + std::to_string(i + 1) + " " + FormatEndpoint(detector.LocalEndpoint()) +
            " gen " + std::to_string(reply.generation) + " variant " + VariantName(reply.variant) +
            " layout " + LayoutText(reply.layout) + " product " +
            std::to_string(reply.productCode) + " serial " + reply.serial;
        if (reply.ackRequest) line += " ack";
        if (reply.malformation != Malformation::None) {
            line += std::string(" malformed ") + MalformationName(reply.malformation);
        }
        m_log.Line(line);
    }
    // Handlers run only inside Run, so a request that arrives before then waits in the socket's
    // receive buffer.
    ArmReceive();
}

void Simulator::Run() {
    if (m_options.durationMs) {
        // The duration counts from the call of Run, not from Open.
        m_deadline.expires_after(std::chrono::milliseconds(*m_options.durationMs));
        m_deadline.async_wait([this](const boost::system::error_code& error) {
            if (!error) m_io.stop();
        });
    }
    // Returns once a handler has called stop, even with a receive still pending, so the totals
    // below are final.
    m_io.run();

    const EventLog::Totals& totals = m_log.Counts();
    m_log.Line("done requests " + std::to_string(totals.requests) + " replies " +
               std::to_string(totals.replies) + " resends " + std::to_string(totals.resends) +
               " acks " + std::to_string(totals.acks));
}

void Simulator::ArmReceive() {
    m_listener.async_receive_from(
        boost::asio::buffer(m_recvBuffer), m_sender,
        [this](const boost::system::error_code& error, size_t size) { OnReceive(error, size); });
}

void Simulator::OnReceive(const boost::system::error_code& error, size_t size) {
    // A cancelled receive is not a failure and must not be armed again.
    if (error == boost::asio::error::operation_aborted) return;
    if (error) {
        m_log.Line("receive error on the discovery port: " + error.message());
        if (++m_receiveErrors < kMaxReceiveErrors) ArmReceive();
        return;
    }
    m_receiveErrors = 0;
    const udp::endpoint from = m_sender;
    // Recording comes before recognition, so ignored datagrams are in the capture too.
    if (m_capture) {
        m_capture->Record(from, udp::endpoint(boost::asio::ip::address_v4::any(), m_options.port),
                          m_recvBuffer.data(), size);
    }
    if (const auto request = RecogniseRequest(m_recvBuffer.data(), size)) {
        ++m_log.Counts().requests;
        m_log.Line("request from " + FormatEndpoint(from) + " gen " +
                   std::to_string(request->generation) + " seq " +
                   std::to_string(request->sequence));
        Answer(request->generation, request->sequence, from);
    } else {
        m_log.Line("ignored " + std::to_string(size) + " bytes from " + FormatEndpoint(from));
    }
    // All receives share m_recvBuffer and m_sender, so the next is armed only when this datagram
    // has been dealt with. The check that follows ends the run when the last allowed reply awaits
    // nothing.
    ArmReceive();
    StopWhenFinished();
}

void Simulator::Answer(int generation, uint8_t sequence, const udp::endpoint& to) {
    for (const auto& detector : m_detectors) {
        const DetectorSetup& setup = detector->Setup();
        if (setup.reply.generation != generation) continue;
        // The limit is tested per reply, not per request. With two matching detectors and a limit
        // of 3, the first request gets two replies and the second gets one, then the notice is
        // logged once.
        if (ReplyLimitReached()) {
            if (!m_limitLogged) m_log.Line("reply limit reached; further requests go unanswered");
            m_limitLogged = true;
            return;
        }
        // Works on a copy, so the sequence and frame id of this request do not leak into the
        // detector's setup.
        ReplyConfig reply = setup.reply;
        reply.sequence = sequence;
        std::optional<uint32_t> frameId;
        if (generation == 5) {
            // The id is used up even if Send then returns false, so the ids of counted replies can
            // have gaps.
            frameId = m_nextFrameId++;
            reply.frameId = *frameId;
        }
        const std::vector<uint8_t> datagram = BuildReplyDatagram(reply);
        // Only a datagram that carries the header can be acknowledged.
        const bool awaitAck = reply.ackRequest && datagram.size() >= kGen5HeaderSize;
        // When Send returns false, the reply does not count towards the limit and the next
        // detector still gets its turn.
        if (!detector->Send(datagram, to, frameId, awaitAck)) continue;
        ++m_log.Counts().replies;

        std::string line = "reply to " + FormatEndpoint(to) + " from " +
                           FormatEndpoint(detector->LocalEndpoint()) + " gen " +
                           std::to_string(generation) + " variant " + VariantName(reply.variant) +
                           " bytes " + std::to_string(datagram.size());
        if (frameId) {
            line += " frame " + FormatFrameId(*frameId) + " ack-request " +
                    (reply.ackRequest ? "1" : "0");
        }
        if (reply.malformation != Malformation::None) {
            line += std::string(" malformed ") + MalformationName(reply.malformation);
        }
        m_log.Line(line);
    }
}

bool Simulator::ReplyLimitReached() const {
    // Without a maximum this is false, so StopWhenFinished never stops the loop.
    return m_options.maxReplies && m_log.Counts().replies >= *m_options.maxReplies;
}

void Simulator::StopWhenFinished() {
    if (!ReplyLimitReached()) return;
    // One detector still awaiting an acknowledgement keeps the loop running, so that its answer
    // can arrive.
    for (const auto& detector : m_detectors) {
        if (detector->PendingAcks() != 0) return;
    }
    m_io.stop();
}

}  // namespace fpdsim
