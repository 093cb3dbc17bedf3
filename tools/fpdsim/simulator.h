// The simulator loop: the discovery listener and every detector's reply side on one
// single-threaded I/O context.
#ifndef FPDSIM_SIMULATOR_H
#define FPDSIM_SIMULATOR_H

#include <sys/signalfd.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "fpdsim/detector_endpoint.h"
#include "fpdsim/event_log.h"
#include "fpdsim/options.h"
#include "fpdsim/pcap_writer.h"

namespace fpdsim {

// Listens on 0.0.0.0 at the discovery port with address reuse, so that several simulators
// on one host all receive a broadcast, and answers each recognised request with one reply
// per detector of the request's generation, sent to the requester from the detector's own
// socket. It only ever answers; the one thing it sends unprompted is a bounded resend.
class Simulator {
public:
    // The first frame id of generation-5 replies; each reply takes the next. Its four bytes
    // differ, so a reader that takes them from the wrong offset or order is seen.
    static constexpr uint32_t kFirstFrameId = 0x04030201;

    // Creates the capture file of --pcap; throws std::runtime_error when it cannot.
    Simulator(const Options& options, std::ostream& out);
    ~Simulator();

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Installs the SIGINT and SIGTERM handlers, binds the listener and every reply socket and
    // logs one "detector" line each. Throws std::runtime_error naming the socket that cannot
    // be bound.
    void Open();

    // Serves requests until --duration has passed, --max-replies is used up with nothing
    // awaited, or SIGINT or SIGTERM arrives; then logs the closing "done" line.
    void Run();

private:
    void ArmReceive();
    void OnReceive(const boost::system::error_code& error, size_t size);
    void Answer(int generation, uint8_t sequence, const boost::asio::ip::udp::endpoint& to);
    void StopWhenFinished();
    bool ReplyLimitReached() const;

    Options m_options;
    std::unique_ptr<PcapWriter> m_capture;  // declared before the detectors that write to it
    boost::asio::io_context m_io;  // declared before the I/O objects, so it outlives them
    EventLog m_log;
    boost::asio::ip::udp::socket m_listener;
    // SIGINT and SIGTERM are blocked and read from a signalfd in the loop, rather than
    // caught by a handler: ThreadSanitizer defers handlers and can lose the wake-up of a
    // loop that is just going to sleep, which left the simulator running after a signal.
    boost::asio::posix::stream_descriptor m_signals;
    signalfd_siginfo m_signalInfo{};
    boost::asio::steady_timer m_deadline;
    std::vector<std::unique_ptr<DetectorEndpoint>> m_detectors;
    std::array<uint8_t, kMaxDatagram + 1> m_recvBuffer{};
    boost::asio::ip::udp::endpoint m_sender;
    uint32_t m_nextFrameId = kFirstFrameId;
    unsigned m_receiveErrors = 0;
    bool m_limitLogged = false;
};

}  // namespace fpdsim

#endif
