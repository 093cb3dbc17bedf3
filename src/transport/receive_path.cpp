#include <boost/asio/buffer.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/bind/bind.hpp>

#include <boost/asio/error.hpp>

#include <cstring>

#include "platform/datagram_truncation.h"
#include "protocol/e5_header.h"
#include "scanner/scanner_impl.h"

namespace {

// Asks the kernel for a datagram's real length even when it is cut to the buffer, so that an
// over-long datagram is recognised and dropped instead of being stored truncated.
constexpr boost::asio::socket_base::message_flags kReceiveFlags =
    libutil::platform::kReceiveTruncationFlag;

// More than a send socket's default receive queue holds of the smallest replies.
constexpr int kMaxDatagramsTakenOnRetire = 8192;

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
    // Where the system reports an over-long datagram as an error, it is dropped here and the
    // socket goes on receiving.
    if (error == boost::asio::error::message_size && socket->socket.is_open()) {
        if (socket->retiring && CloseRetiredWhenDrained(*socket)) return;
        ArmReceive(socket);
        return;
    }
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

    StoreDatagram(socket->buffer.data(), bytes, socket->sender);
    if (socket->retiring && CloseRetiredWhenDrained(*socket)) return;
    ArmReceive(socket);
}

// Called with m_socketLock held, on the I/O thread.
void CScannerImpl::StoreDatagram(const unsigned char* data, std::size_t bytes,
                                 const boost::asio::ip::udp::endpoint& from) {
    // A datagram longer than the largest one is dropped rather than stored cut, and nothing
    // is acknowledged for a datagram that the full ring cannot take.
    if (bytes > kMaxDatagramSize || m_ring.IsFull()) return;
    if (AsksForAcknowledgement(data, bytes)) {
        std::memcpy(m_ackFrame + kE5AckedIdOffset, data + kE5FrameIdOffset, 4);
        if (m_listenSocket) {
            boost::system::error_code ignored;
            m_listenSocket->socket.send_to(boost::asio::buffer(m_ackFrame), from, 0, ignored);
        }
    }
    char sender[16] = {};
    if (from.address().is_v4()) {
        boost::system::error_code ec;
        const std::string text = from.address().to_v4().to_string(ec);
        if (!ec) std::strncpy(sender, text.c_str(), sizeof sender - 1);
    }
    m_ring.Push(data, static_cast<uint32_t>(bytes), sender, from.port());
}

void CScannerImpl::RetireSendSocket(const std::shared_ptr<ReceivingSocket>& socket) {
    std::lock_guard<std::mutex> lock(m_socketLock);
    if (!socket->socket.is_open()) return;
    // Replies to the previous request that the kernel already queued on this socket would be
    // thrown away with it: its receive loop goes on until the queue is empty, then closes it.
    socket->retiring = true;
    CloseRetiredWhenDrained(*socket);
}

// Called with m_socketLock held, on the I/O thread.
bool CScannerImpl::CloseRetiredWhenDrained(ReceivingSocket& socket) {
    boost::system::error_code ec;
    const std::size_t queued = socket.socket.available(ec);
    // Bounded, so that a flood cannot keep a replaced socket alive.
    if (ec || queued == 0 || ++socket.taken >= kMaxDatagramsTakenOnRetire) {
        socket.CloseQuietly();
        return true;
    }
    return false;
}
