#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/bind/bind.hpp>
#include <boost/system/system_error.hpp>

#include <cstring>

#include "platform/udp_unreachable_reports.h"
#include "scanner/scanner_impl.h"

int32_t CScannerImpl::SendBroadcast(const char* localAddress, uint16_t port,
                                    const unsigned char* data, int32_t length) {
    using boost::asio::ip::udp;
    // m_socketLock guards only the swaps of the socket references: the new socket is unknown
    // to the I/O thread until it is installed, so its set-up and the send need no lock, and
    // the I/O thread never waits for a send.
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        if (!m_listenSocket) return 0;
        if (m_sendSocket) {
            // The previous send socket is closed on the I/O thread, where its completions
            // run, after the replies already queued on it have been taken into the ring.
            m_ioService.post(boost::bind(&CScannerImpl::RetireSendSocket, this, m_sendSocket));
            m_sendSocket.reset();
        }
    }
    auto socket = std::make_shared<ReceivingSocket>(m_ioService);
    if (std::strcmp(localAddress, "0.0.0.0") == 0) return 0;

    boost::system::error_code ec;
    socket->socket.open(udp::v4(), ec);
    if (!ec) socket->socket.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (!ec) {
        const boost::asio::ip::address address = boost::asio::ip::make_address(localAddress);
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
        boost::system::error_code ignored;
        socket->socket.close(ignored);
        return 0;
    }

    const udp::endpoint destination(boost::asio::ip::address_v4::broadcast(), port);
    const std::size_t sent = socket->socket.send_to(
        boost::asio::buffer(data, static_cast<std::size_t>(length > 0 ? length : 0)),
        destination, 0, ec);
    // Only after the send, which may thus wait for room as a blocking send does.
    socket->AllowBatchReceive();
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        ArmReceive(socket);
        m_sendSocket = socket;
    }
    return ec ? 0 : static_cast<int32_t>(sent);
}
