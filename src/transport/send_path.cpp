#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/bind/bind.hpp>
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

int32_t CScannerImpl::SendBroadcast(const char* localAddress, uint16_t port,
                                    const unsigned char* data, int32_t length) {
    using boost::asio::ip::udp;
    // m_socketLock guards only the swaps of the socket references: the new socket is unknown
    // to the I/O thread until it is installed, so its set-up and the send need no lock, and
    // the I/O thread never waits for a send.
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        if (!m_listenSocket) return 0;
    }
    if (std::strcmp(localAddress, "0.0.0.0") == 0) return 0;
    ++m_sendFailures.requests;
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
        return 0;
    }

    const udp::endpoint destination(boost::asio::ip::address_v4::broadcast(), port);
    const std::size_t sent = socket->socket.send_to(
        boost::asio::buffer(data, static_cast<std::size_t>(length > 0 ? length : 0)),
        destination, 0, ec);
    // Only after the send, which may thus wait for room as a blocking send does. A socket
    // that cannot take its queue without waiting is of no use to the I/O thread.
    if (!socket->MakeNonBlocking()) {
        socket->CloseQuietly();
        return ec ? 0 : static_cast<int32_t>(sent);
    }
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        StartReceiving(socket);
        InstallSendSocket(socket, address);
    }
    if (!ec && sent != static_cast<std::size_t>(length > 0 ? length : 0))
        ec = boost::asio::error::message_size;
    if (ec) {
        NoteSendFailure(localAddress, ec);
        return 0;
    }
    return static_cast<int32_t>(sent);
}

// Closes the send socket installed first, of whichever address; false when none is left.
bool CScannerImpl::CloseOldestSendSocket() {
    std::lock_guard<std::mutex> lock(m_socketLock);
    if (m_sendSockets.empty()) return false;
    // The I/O thread works on the socket only under this lock, so the close meets no read.
    m_sendSockets.front()->CloseQuietly();
    m_sendSockets.erase(m_sendSockets.begin());
    return true;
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
// replaces for the same address: that one's queue is final, and it is closed on the I/O
// thread, where its completions run, after what it holds has been taken into the ring. A
// socket of another address stays open, since replies to its own request arrive on it alone:
// a close would throw away one that lands between the look at its queue and the close, and
// leave a later burst to the listener's small queue.
void CScannerImpl::InstallSendSocket(const std::shared_ptr<ReceivingSocket>& socket,
                                     const boost::asio::ip::address& address) {
    socket->address = address;
    if (address.is_v4()) {
        const boost::asio::ip::address_v4::bytes_type octets = address.to_v4().to_bytes();
        std::memcpy(socket->octets, octets.data(), 4);
    }
    for (std::shared_ptr<ReceivingSocket>& current : m_sendSockets) {
        if (current->address != address) continue;
        m_ioService.post(boost::bind(&CScannerImpl::RetireSendSocket, this, current));
        current = socket;
        return;
    }
    m_sendSockets.push_back(socket);
}
