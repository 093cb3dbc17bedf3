#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/bind/bind.hpp>

#include <new>

#include "scanner/scanner_impl.h"
#include "transport/datagram_intake.h"

namespace {

// More than a send socket's default receive queue holds of the smallest replies.
constexpr int kMaxDatagramsTakenOnRetire = 8192;

// Datagrams taken per wake-up. Bounded, so that a flood on one socket still lets the other
// sockets' completions and posted work run.
constexpr int kMaxDatagramsPerWakeUp = 64;

}  // namespace

// Called with m_socketLock held. The loop starts with a take, on the I/O thread: readiness
// that came before its first wait is not reported again to a wait.
void CScannerImpl::StartReceiving(const std::shared_ptr<ReceivingSocket>& socket) {
    m_ioService.post(boost::bind(&CScannerImpl::OnReadable, this, boost::system::error_code(),
                                 socket));
}

void CScannerImpl::OnReadable(const boost::system::error_code& error,
                              const std::shared_ptr<ReceivingSocket>& socket) {
    std::lock_guard<std::mutex> lock(m_socketLock);
    // The wake-up may find nothing: a readiness that an earlier take already emptied.
    const TakeOutcome outcome = error ? TakeOutcome::kFailed : TakeQueuedDatagrams(*socket);
    if (outcome == TakeOutcome::kFailed) {
        // A failed wait or take (the socket closed or cancelled among them) ends this
        // socket's loop. The listener is cleared, so that the reopen rule restores it; a
        // closed send socket stays referenced until replaced.
        if (m_listenSocket && m_listenSocket == socket) {
            if (socket->socket.is_open()) socket->CloseQuietly();
            m_listenSocket.reset();
        } else if (socket->socket.is_open()) {
            socket->CloseQuietly();
        }
        return;
    }
    ReceiveNext(socket, outcome == TakeOutcome::kQueueEmpty);
}

// Called with m_socketLock held, on the I/O thread, after the queue was taken.
void CScannerImpl::ReceiveNext(const std::shared_ptr<ReceivingSocket>& socket, bool queueEmpty) {
    if (socket->retiring &&
        (queueEmpty || socket->taken >= kMaxDatagramsTakenOnRetire || !socket->socket.is_open())) {
        socket->CloseQuietly();
        return;
    }
    using namespace boost::placeholders;
    // Readiness is reported once per arrival, not while datagrams stay queued: a wait is
    // armed only on a queue just found empty, on this thread, where no readiness can be
    // consumed before it is armed. A queue that may hold more is taken again after the work
    // queued meanwhile.
    if (queueEmpty) {
        socket->socket.async_wait(boost::asio::socket_base::wait_read,
                                  boost::bind(&CScannerImpl::OnReadable, this,
                                              boost::asio::placeholders::error, socket));
    } else {
        StartReceiving(socket);
    }
}

// Called with m_socketLock held, on the I/O thread, when no wait is pending on `socket`.
CScannerImpl::TakeOutcome CScannerImpl::TakeQueuedDatagrams(ReceivingSocket& socket) {
    if (!socket.socket.is_open()) return TakeOutcome::kFailed;
    if (!m_batch) {
        m_batch.reset(new (std::nothrow) ReceiveBatch);
        if (!m_batch) return TakeOutcome::kMore;  // tried again after the work queued
    }
    int taken = 0;
    while (taken < kMaxDatagramsPerWakeUp) {
        const int got = libutil::platform::ReceiveQueuedDatagrams(
            static_cast<libutil::platform::NativeSocket>(socket.socket.native_handle()),
            m_batch->datagrams, static_cast<int>(kBatchDatagrams), kMaxDatagramSize);
        if (got < 0) return taken > 0 ? TakeOutcome::kMore : TakeOutcome::kFailed;
        const bool sharing = reply_sharing::Active();
        const libutil::platform::BatchDatagram* shared[kBatchDatagrams];
        int sharedCount = 0;
        for (int i = 0; i < got; ++i) {
            const libutil::platform::BatchDatagram& d = m_batch->datagrams[i];
            if (socket.retiring) ++socket.taken;
            if (!StoresArrival(socket, d.arrival, m_sendSockets)) continue;
            StoreDatagram(d.buffer, d.length, d.ipv4 ? d.octets : nullptr, d.port, d.arrival);
            if (sharing && SharesArrival(socket, d, &reply_sharing::IsLocalAddress))
                shared[sharedCount++] = &d;
        }
        if (sharedCount > 0) m_replySharing.Share(shared, sharedCount);
        if (got < static_cast<int>(kBatchDatagrams)) return TakeOutcome::kQueueEmpty;
        taken += got;
    }
    return TakeOutcome::kMore;
}

// Called with m_socketLock held, on the I/O thread. `octets` is the IPv4 sender, or null.
void CScannerImpl::StoreDatagram(const unsigned char* data, std::size_t bytes,
                                 const unsigned char* octets, uint16_t port,
                                 const libutil::platform::DatagramArrival& arrival) {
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
    KeepDatagram(data, bytes, octets, port, arrival);
}

// On the I/O thread, for a datagram that AcceptsDatagram took.
void CScannerImpl::KeepDatagram(const unsigned char* data, std::size_t bytes,
                                const unsigned char* octets, uint16_t port,
                                const libutil::platform::DatagramArrival& arrival) {
    // The ring is not full, so the slot that the push fills is free: the reader is not in it.
    m_slotArrivals[m_ring.WriteIndex()] = arrival;
    if (octets != nullptr) {
        m_ring.PushFromIPv4(data, static_cast<uint32_t>(bytes), octets, port);
    } else {
        m_ring.Push(data, static_cast<uint32_t>(bytes), "", port);
    }
}

void CScannerImpl::JoinReplySharing() {
    m_replySharing.Join(m_ioService, this, &CScannerImpl::StoreSharedDatagrams);
}

// On the I/O thread of `scanner`: another scanner's copies, stored as that scanner stored
// them but not acknowledged again, which it did already.
void CScannerImpl::StoreSharedDatagrams(void* scanner,
                                        const reply_sharing::SharedDatagrams& shared) {
    CScannerImpl& self = *static_cast<CScannerImpl*>(scanner);
    for (const reply_sharing::SharedDatagrams::Datagram& d : shared.datagrams) {
        if (!AcceptsDatagram(d.length, self.m_ring.IsFull())) continue;
        self.KeepDatagram(shared.bytes.data() + d.offset, d.length, d.octets, d.port, d.arrival);
    }
}

void CScannerImpl::RetireSendSocket(const std::shared_ptr<ReceivingSocket>& socket) {
    std::lock_guard<std::mutex> lock(m_socketLock);
    if (!socket->socket.is_open()) return;
    // Replies to the previous request that the system already queued on this socket would be
    // thrown away with it: its receive loop goes on until the queue is empty, then closes it.
    // Its replacement is bound to the same address already, so nothing joins the queue now.
    socket->retiring = true;
    boost::system::error_code ec;
    if (socket->socket.available(ec) == 0 || ec) socket->CloseQuietly();
}
