#include <boost/asio/buffer.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/bind/bind.hpp>

#include <sys/socket.h>

#include <cstring>

#include "protocol/e5_header.h"
#include "scanner/scanner_impl.h"

namespace {

// Asks the kernel for a datagram's real length even when it is cut to the buffer, so that an
// over-long datagram is recognised and dropped instead of being stored truncated.
constexpr boost::asio::socket_base::message_flags kReceiveFlags = MSG_TRUNC;

uint32_t LittleEndian32(const unsigned char* d) {
    return static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
           static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24;
}

bool AsksForAcknowledgement(const unsigned char* d, std::size_t n) {
    return n >= static_cast<std::size_t>(kE5HeaderSize) &&
           LittleEndian32(d + kE5FrameMarkOffset) == kE5FrameMark &&
           d[kE5KindOffset] == kE5KindFrame && d[kE5AckRequestOffset] == 1;
}


}  // namespace

// Called with m_socketLock held.
void CScannerImpl::ArmReceive(const std::shared_ptr<ReceivingSocket>& socket) {
    using namespace boost::placeholders;
    socket->socket.async_receive_from(
        boost::asio::buffer(socket->buffer), socket->sender, kReceiveFlags,
        boost::bind(&CScannerImpl::OnReceiveFrom, this, boost::asio::placeholders::error,
                    boost::asio::placeholders::bytes_transferred, socket));
}

void CScannerImpl::OnReceiveFrom(const boost::system::error_code& error, std::size_t bytes,
                                 const std::shared_ptr<ReceivingSocket>& socket) {
    std::lock_guard<std::mutex> lock(m_socketLock);
    if (error) {
        // Any error ends this socket's receive loop. The listener is cleared, so that the
        // reopen rule restores it; a closed send socket stays referenced until replaced.
        if (m_listenSocket && m_listenSocket == socket) {
            if (socket->socket.is_open()) socket->CloseQuietly();
            m_listenSocket.reset();
        } else if (socket->socket.is_open()) {
            socket->CloseQuietly();
        }
        return;
    }

    const bool fits = bytes <= kMaxDatagramSize;
    if (fits && !m_ring.IsFull()) {
        const unsigned char* data = socket->buffer.data();
        if (AsksForAcknowledgement(data, bytes)) {
            std::memcpy(m_ackFrame + kE5AckedIdOffset, data + kE5FrameIdOffset, 4);
            if (m_listenSocket) {
                boost::system::error_code ignored;
                m_listenSocket->socket.send_to(boost::asio::buffer(m_ackFrame), socket->sender,
                                               0, ignored);
            }
        }
        char sender[16] = {};
        const boost::asio::ip::address& from = socket->sender.address();
        if (from.is_v4()) {
            boost::system::error_code ec;
            const std::string text = from.to_v4().to_string(ec);
            if (!ec) std::strncpy(sender, text.c_str(), sizeof sender - 1);
        }
        m_ring.Push(data, static_cast<uint32_t>(bytes), sender, socket->sender.port());
    }
    ArmReceive(socket);
}
