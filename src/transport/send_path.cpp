#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/system/system_error.hpp>

#include <cstring>

#include "platform/udp_unreachable_reports.h"
#include "scanner/scanner_impl.h"

namespace {

bool IsOutOfDescriptors(const boost::system::error_code& ec) {
    return ec == boost::asio::error::no_descriptors ||
           ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

// A send socket for the scan under way, bound to `localAddress`; null when it cannot be made,
// and the failure noted. The socket stays blocking until the scan ends, so that each send may
// wait for room as a blocking send does.
std::shared_ptr<ReceivingSocket> CScannerImpl::OpenScanSocket(const char* localAddress) {
    using boost::asio::ip::udp;
    auto socket = std::make_shared<ReceivingSocket>(m_ioService);

    boost::system::error_code ec;
    boost::asio::ip::address address;
    socket->socket.open(udp::v4(), ec);
    // With the descriptor table full, the sockets of addresses sent from earlier are given up,
    // oldest first: their replies then reach the listener, which holds the port for every
    // address. A scan thus needs one free descriptor beyond the listener, not one per address.
    while (ec && IsOutOfDescriptors(ec) && CloseOldestSendSocket()) {
        ec.clear();
        socket->socket.open(udp::v4(), ec);
    }
    if (!ec) socket->socket.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (!ec) socket->AskForArrivals();
    if (!ec) {
        address = boost::asio::ip::make_address(localAddress);
        // Windows also reads the short forms "1" and "10.77.1" (as 0.0.0.1 and 10.77.0.1);
        // only the full dotted form names an address, as on POSIX systems.
        if (address.is_v4() && address.to_string() != localAddress)
            throw boost::system::system_error(boost::asio::error::invalid_argument);
        socket->socket.bind(udp::endpoint(address, kScannerPort), ec);
    }
    if (!ec) socket->socket.set_option(boost::asio::socket_base::broadcast(true), ec);
    if (!ec)
        libutil::platform::DisablePortUnreachableReports(
            static_cast<libutil::platform::NativeSocket>(socket->socket.native_handle()));
    if (!ec) {
        // Every detector answers a request at once, to this socket: the default queue holds
        // a few hundred replies, a burst can be thousands. The system caps the request
        // (net.core.rmem_max on Linux) and a capped request is no failure.
        boost::system::error_code ignored;
        socket->socket.set_option(
            boost::asio::socket_base::receive_buffer_size(kSendSocketReceiveBufferSize), ignored);
    }
    if (ec) {
        NoteSendFailure(localAddress, ec);
        boost::system::error_code ignored;
        socket->socket.close(ignored);
        return nullptr;
    }
    socket->address = address;
    if (address.is_v4()) {
        const boost::asio::ip::address_v4::bytes_type octets = address.to_v4().to_bytes();
        std::memcpy(socket->octets, octets.data(), 4);
    }
    std::strncpy(socket->text, localAddress, sizeof socket->text - 1);
    m_scanSockets.push_back(socket);
    return socket;
}

// The first request of a scan from an address makes that address's socket; every further
// request of the same scan from it leaves from that socket.
int32_t CScannerImpl::SendBroadcast(const char* localAddress, uint16_t port,
                                    const unsigned char* data, int32_t length) {
    using boost::asio::ip::udp;
    // m_socketLock guards only the swaps of the socket references: a socket of this scan is
    // unknown to the I/O thread until the scan hands it over, so its set-up and sends need
    // no lock, and the I/O thread never waits for a send.
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        if (!m_listenSocket) return 0;
    }
    if (std::strcmp(localAddress, "0.0.0.0") == 0) return 0;
    ++m_sendFailures.requests;
    std::shared_ptr<ReceivingSocket> socket = ScanSocketOf(localAddress);
    if (!socket) socket = OpenScanSocket(localAddress);
    if (!socket) return 0;

    boost::system::error_code ec;
    const udp::endpoint destination(boost::asio::ip::address_v4::broadcast(), port);
    const std::size_t sent = socket->socket.send_to(
        boost::asio::buffer(data, static_cast<std::size_t>(length > 0 ? length : 0)),
        destination, 0, ec);
    if (!ec && sent != static_cast<std::size_t>(length > 0 ? length : 0))
        ec = boost::asio::error::message_size;
    if (ec) {
        NoteSendFailure(localAddress, ec);
        return 0;
    }
    return static_cast<int32_t>(sent);
}

// The open socket that this scan made for `localAddress`, or null.
std::shared_ptr<ReceivingSocket> CScannerImpl::ScanSocketOf(const char* localAddress) const {
    for (const std::shared_ptr<ReceivingSocket>& socket : m_scanSockets)
        if (socket->socket.is_open() && std::strcmp(socket->text, localAddress) == 0)
            return socket;
    return nullptr;
}

// Called when a scan ends, also by an exception. The sockets it made replace those of their
// addresses and start receiving; the I/O thread is handed all of them, and the sockets they
// replace, in one piece of work.
void CScannerImpl::HandOverScanSockets() {
    if (m_scanSockets.empty()) return;
    struct Work {
        std::vector<std::shared_ptr<ReceivingSocket>> started;
        std::vector<std::shared_ptr<ReceivingSocket>> replaced;
    };
    try {
        auto work = std::make_shared<Work>();
        work->started.reserve(m_scanSockets.size());
        for (const std::shared_ptr<ReceivingSocket>& socket : m_scanSockets) {
            // A socket that cannot take its queue without waiting is of no use to the I/O
            // thread.
            if (!socket->socket.is_open()) continue;
            if (socket->MakeNonBlocking()) {
                work->started.push_back(socket);
            } else {
                socket->CloseQuietly();
            }
        }
        m_scanSockets.clear();
        if (work->started.empty()) return;
        std::lock_guard<std::mutex> lock(m_socketLock);
        for (const std::shared_ptr<ReceivingSocket>& socket : work->started)
            InstallSendSocket(socket, work->replaced);
        // Each loop starts with a take, on the I/O thread: readiness that came before its
        // first wait is not reported again to a wait.
        m_ioService.post([this, work] {
            for (const std::shared_ptr<ReceivingSocket>& socket : work->replaced)
                RetireSendSocket(socket);
            for (const std::shared_ptr<ReceivingSocket>& socket : work->started)
                OnReadable(boost::system::error_code(), socket);
        });
    } catch (const std::exception&) {
        // Memory ran out: the sockets not installed close with their last reference.
        m_scanSockets.clear();
    }
}

// Closes the send socket installed first, of whichever address, or else the first still open
// that this scan made; false when none is left.
bool CScannerImpl::CloseOldestSendSocket() {
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        if (!m_sendSockets.empty()) {
            // The I/O thread works on the socket only under this lock, so the close meets no
            // read.
            m_sendSockets.front()->CloseQuietly();
            m_sendSockets.erase(m_sendSockets.begin());
            return true;
        }
    }
    for (const std::shared_ptr<ReceivingSocket>& socket : m_scanSockets) {
        if (!socket->socket.is_open()) continue;
        socket->CloseQuietly();  // not yet known to the I/O thread
        return true;
    }
    return false;
}

void CScannerImpl::NoteSendFailure(const char* localAddress,
                                   const boost::system::error_code& error) {
    if (m_sendFailures.failed < SendFailures::kKept) {
        SendFailures::Failure& f = m_sendFailures.first[m_sendFailures.failed];
        std::strncpy(f.address, localAddress, sizeof f.address - 1);
        f.address[sizeof f.address - 1] = '\0';
        f.error = error;
    }
    ++m_sendFailures.failed;
}

// Called with m_socketLock held, once `socket` is bound. The system hands each datagram for
// an address to the socket bound to it last, so nothing new reaches the socket that `socket`
// replaces for the same address: that one's queue is final, and it goes to `replaced`, to be
// closed on the I/O thread, where its completions run, after what it holds has been taken
// into the ring. A socket of another address stays open, since replies to its own request
// arrive on it alone: a close would throw away one that lands between the look at its queue
// and the close, and leave a later burst to the listener's small queue.
void CScannerImpl::InstallSendSocket(const std::shared_ptr<ReceivingSocket>& socket,
                                     std::vector<std::shared_ptr<ReceivingSocket>>& replaced) {
    for (std::shared_ptr<ReceivingSocket>& current : m_sendSockets) {
        if (current->address != socket->address) continue;
        replaced.push_back(current);
        current = socket;
        return;
    }
    m_sendSockets.push_back(socket);
}
