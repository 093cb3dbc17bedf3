#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/bind/bind.hpp>

#include "platform/datagram_truncation.h"
#include "scanner/scanner_impl.h"
#include "transport/datagram_intake.h"

namespace {

// Where the system can, a receive reports a datagram's real length even when it is cut to the
// buffer, so that an over-long datagram is recognised and dropped instead of stored cut.
constexpr boost::asio::socket_base::message_flags kReceiveFlags =
    libutil::platform::kReceiveTruncationFlag;

// More than a send socket's default receive queue holds of the smallest replies.
constexpr int kMaxDatagramsTakenOnRetire = 8192;

// Datagrams taken per completion beyond the one it delivered, or per readiness wake-up.
// Bounded, so that a flood on one socket still lets the other socket's completions and posted
// work run.
constexpr int kMaxDatagramsPerBatch = 64;

bool IsOverLong(const boost::system::error_code& error) {
    return error == boost::asio::error::message_size;
}

// An ICMP unreachable that answers something this socket sent, reported as a failure of its
// receive where the system does so for unconnected sockets too: the socket is as good as
// before, and ending its loop would let any sender silence the listener.
bool IsUnreachableReport(const boost::system::error_code& error) {
    return error == boost::asio::error::connection_reset ||
           error == boost::asio::error::connection_refused;
}

}  // namespace

// Called with m_socketLock held. Every loop starts with a receive, which reads at once:
// readiness that came before the loop started is not reported again to a wait.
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
    if (error && !IsOverLong(error) && !IsUnreachableReport(error)) {
        // Any other error ends this socket's receive loop. The listener is cleared, so that
        // the reopen rule restores it; a closed send socket stays referenced until replaced.
        if (m_listenSocket && m_listenSocket == socket) {
            if (socket->socket.is_open()) socket->CloseQuietly();
            m_listenSocket.reset();
        } else if (socket->socket.is_open()) {
            socket->CloseQuietly();
        }
        return;
    }

    if (!error) StoreReceived(*socket, bytes);
    ReceiveNext(socket, TakeQueuedDatagrams(*socket));
}

void CScannerImpl::OnReadable(const boost::system::error_code& error,
                              const std::shared_ptr<ReceivingSocket>& socket) {
    // A failed wait (the socket closed or cancelled among them) ends the loop as a failed
    // receive does.
    if (error) {
        OnReceiveFrom(error, 0, socket);
        return;
    }
    std::lock_guard<std::mutex> lock(m_socketLock);
    // The wake-up may find nothing: a readiness that an earlier batch already emptied.
    ReceiveNext(socket, TakeQueuedDatagrams(*socket));
}

// Called with m_socketLock held, on the I/O thread, after the queue was taken.
void CScannerImpl::ReceiveNext(const std::shared_ptr<ReceivingSocket>& socket, bool queueEmpty) {
    if (socket->retiring &&
        (queueEmpty || socket->taken >= kMaxDatagramsTakenOnRetire || !socket->socket.is_open())) {
        socket->CloseQuietly();
        return;
    }
    // Readiness is reported once per arrival, not while datagrams stay queued: a wait is
    // armed only on a queue just found empty, on this thread, where no readiness can be
    // consumed before it is armed. A queue that may hold more is taken by a receive, which
    // reads at once.
    if (queueEmpty && socket->waitsForReadiness) {
        using namespace boost::placeholders;
        socket->socket.async_wait(boost::asio::socket_base::wait_read,
                                  boost::bind(&CScannerImpl::OnReadable, this,
                                              boost::asio::placeholders::error, socket));
        return;
    }
    ArmReceive(socket);
}

// Called with m_socketLock held, on the I/O thread, when no receive is pending on `socket`.
// Returns true when the socket's queue was found empty.
bool CScannerImpl::TakeQueuedDatagrams(ReceivingSocket& socket) {
    if (!socket.nonBlocking) return false;
    int taken = 0;
    while (!socket.batch.empty() && taken < kMaxDatagramsPerBatch) {
        const int got = libutil::platform::ReceiveQueuedDatagrams(
            static_cast<libutil::platform::NativeSocket>(socket.socket.native_handle()),
            socket.batch.data(), static_cast<int>(socket.batch.size()), kMaxDatagramSize);
        if (got < 0) break;  // no batch call here, or it failed: one by one below
        for (int i = 0; i < got; ++i) {
            const libutil::platform::BatchDatagram& d = socket.batch[static_cast<std::size_t>(i)];
            if (socket.retiring) ++socket.taken;
            StoreDatagram(d.buffer, d.length, d.ipv4 ? d.octets : nullptr, d.port);
        }
        if (got < static_cast<int>(socket.batch.size())) return true;
        taken += got;
    }
    for (; taken < kMaxDatagramsPerBatch; ++taken) {
        boost::system::error_code ec;
        const std::size_t bytes = socket.socket.receive_from(boost::asio::buffer(socket.buffer),
                                                             socket.sender, kReceiveFlags, ec);
        if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again)
            return true;
        if (IsOverLong(ec) || IsUnreachableReport(ec)) continue;
        // Any other error is left to the receive armed next, which reports it.
        if (ec) return false;
        StoreReceived(socket, bytes);
    }
    return false;
}

// Called with m_socketLock held, on the I/O thread.
void CScannerImpl::StoreReceived(ReceivingSocket& socket, std::size_t bytes) {
    if (socket.retiring) ++socket.taken;
    const boost::asio::ip::udp::endpoint& from = socket.sender;
    if (from.protocol() == boost::asio::ip::udp::v4()) {
        const boost::asio::ip::address_v4::bytes_type octets = from.address().to_v4().to_bytes();
        StoreDatagram(socket.buffer.data(), bytes, octets.data(), from.port());
    } else {
        StoreDatagram(socket.buffer.data(), bytes, nullptr, from.port());
    }
}

// Called with m_socketLock held, on the I/O thread. `octets` is the IPv4 sender, or null.
void CScannerImpl::StoreDatagram(const unsigned char* data, std::size_t bytes,
                                 const unsigned char* octets, uint16_t port) {
    // A datagram longer than the largest one is dropped rather than stored cut, and nothing
    // is acknowledged for a datagram that the full ring cannot take.
    if (!AcceptsDatagram(bytes, m_ring.IsFull())) return;
    if (octets != nullptr && AsksForAcknowledgement(data, bytes)) {
        WriteAcknowledgement(m_ackFrame, data);
        if (m_listenSocket) {
            boost::asio::ip::address_v4::bytes_type address;
            for (std::size_t i = 0; i < address.size(); ++i) address[i] = octets[i];
            const boost::asio::ip::udp::endpoint to(boost::asio::ip::address_v4(address), port);
            boost::system::error_code ignored;
            m_listenSocket->socket.send_to(boost::asio::buffer(m_ackFrame), to, 0, ignored);
        }
    }
    if (octets != nullptr) {
        m_ring.PushFromIPv4(data, static_cast<uint32_t>(bytes), octets, port);
    } else {
        m_ring.Push(data, static_cast<uint32_t>(bytes), "", port);
    }
}

void CScannerImpl::RetireSendSocket(const std::shared_ptr<ReceivingSocket>& socket) {
    std::lock_guard<std::mutex> lock(m_socketLock);
    if (!socket->socket.is_open()) return;
    // Replies to the previous request that the kernel already queued on this socket would be
    // thrown away with it: its receive loop goes on until the queue is empty, then closes it.
    // Its replacement is bound to the same address already, so nothing joins the queue now.
    socket->retiring = true;
    boost::system::error_code ec;
    if (socket->socket.available(ec) == 0 || ec) socket->CloseQuietly();
}
