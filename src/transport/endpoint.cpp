/*
 * Opens and closes the UDP endpoint through which the scanner hears replies. OpenNetwork binds the
 * listener, publishes it under m_socketLock, joins reply sharing and posts the first take;
 * IoThreadProc runs the handlers that follow. CloseNetwork ends both worker threads before it
 * closes the listener and the send sockets.
 */
#include <boost/asio/ip/address.hpp>
#include <boost/asio/socket_base.hpp>

#include <exception>

#include "pipeline/simple_thread.h"
#include "platform/udp_unreachable_reports.h"
#include "scanner/scanner_impl.h"

namespace {

// In bytes: 10240 has room for six datagrams of kMaxDatagramSize (6 * 1472 = 8832), so bursts of
// replies depend on the much larger buffers of the send sockets.
constexpr int kListenerReceiveBufferSize = 10240;

}  // namespace

bool CScannerImpl::OpenNetwork() {
    using boost::asio::ip::udp;
    try {
        const udp::endpoint local(boost::asio::ip::make_address("0.0.0.0"), kScannerPort);
        auto listener = std::make_shared<ReceivingSocket>(m_ioService);
        boost::system::error_code ec;
        listener->socket.open(udp::v4(), ec);
        if (ec) {
            listener->socket.close(ec);
            return false;
        }
        // Set before the bind, since the send sockets bind the same port while the listener holds
        // it. This overload throws on failure, which the outer catch turns into false.
        listener->socket.set_option(boost::asio::socket_base::reuse_address(true));
        listener->AskForArrivals();
        listener->socket.bind(local, ec);
        if (ec) {
            listener->socket.close(ec);
            return false;
        }
        listener->listener = true;
        if (!listener->MakeNonBlocking()) {
            listener->socket.close(ec);
            return false;
        }
        libutil::platform::DisablePortUnreachableReports(
            static_cast<libutil::platform::NativeSocket>(listener->socket.native_handle()));
        {
            std::lock_guard<std::mutex> lock(m_socketLock);
            m_listenSocket = listener;
        }
        // Keeps run() from returning while no handler is pending.
        m_work = std::make_shared<boost::asio::io_service::work>(m_ioService);
        try {
            listener->socket.set_option(boost::asio::socket_base::broadcast(true));
            listener->socket.set_option(
                boost::asio::socket_base::receive_buffer_size(kListenerReceiveBufferSize));
        } catch (const std::exception&) {
            // Without its options the listener is of no use. Release it and the work guard,
            // so that the endpoint counts as closed and the reopen rule tries again.
            {
                std::lock_guard<std::mutex> lock(m_socketLock);
                m_listenSocket.reset();
            }
            m_work.reset();
            listener->CloseQuietly();
            return false;
        }
        JoinReplySharing();
        std::lock_guard<std::mutex> lock(m_socketLock);
        StartReceiving(listener);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void CScannerImpl::IoThreadProc() {
    boost::system::error_code ignored;
    // Returns when the work guard is gone and no handler is left, or soon after stop().
    m_ioService.run(ignored);
}

void CScannerImpl::CloseNetwork() {
    // Leaving comes first, so that no other scanner posts a copy to a service that is shutting
    // down.
    m_replySharing.Leave();
    m_work.reset();
    m_ioService.stop();
    m_drainJob.Stop();
    if (m_ioThread) {
        m_ioThread->interrupt();
        // m_socketLock must not be held here: a handler still running may be waiting for it, and
        // the join would never end.
        JoinOrTerminate(m_ioThread.get());
        m_ioThread.reset();
    }
    // A stopped service returns from run() at once until it is reset, so reopening depends on
    // this.
    m_ioService.reset();
    // Both worker threads have ended: nothing else touches the sockets now.
    std::lock_guard<std::mutex> lock(m_socketLock);
    if (m_listenSocket) {
        if (m_listenSocket->socket.is_open()) m_listenSocket->CloseQuietly();
        m_listenSocket.reset();
    }
    for (const std::shared_ptr<ReceivingSocket>& socket : m_sendSockets) {
        if (socket->socket.is_open()) socket->CloseQuietly();
    }
    m_sendSockets.clear();
}
