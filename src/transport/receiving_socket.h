// A UDP socket together with the storage its one outstanding receive delivers into (or its
// one readiness wait, after which the queued datagrams are taken at once).
//
// The listener and the socket of the latest broadcast can each have a receive pending at the
// same time, and a receive may even complete on the host's thread when it is armed (a
// speculative read), so every socket carries its own datagram buffer and sender endpoint:
// no other receive writes them before the completion of this one has run. The object is held
// by shared reference; each pending completion holds one more, so it outlives the scanner's
// own reference until that completion has run or been discarded.
#ifndef FPDSCAN_TRANSPORT_RECEIVING_SOCKET_H
#define FPDSCAN_TRANSPORT_RECEIVING_SOCKET_H

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstddef>
#include <new>
#include <vector>

#include "platform/datagram_batch.h"

constexpr std::size_t kMaxDatagramSize = 1472;
// Datagrams that one system call may deliver where the system can batch receives.
constexpr std::size_t kBatchDatagrams = 64;
// The largest UDP payload over IPv4 is 65507 bytes.
constexpr std::size_t kReceiveBufferSize = 65536;
// The scanner's own port: the listener's and every send socket's.
constexpr unsigned short kScannerPort = 27999;
// The receive buffer asked for on each send socket, where the replies to its request arrive.
constexpr int kSendSocketReceiveBufferSize = 4 * 1024 * 1024;

struct ReceivingSocket {
    explicit ReceivingSocket(boost::asio::io_service& ioService) : socket(ioService) {}
    ReceivingSocket(const ReceivingSocket&) = delete;
    ReceivingSocket& operator=(const ReceivingSocket&) = delete;

    boost::asio::ip::udp::socket socket;
    // Room for any UDP datagram, so that none is ever cut and one longer than the largest
    // reply shows its real length. On Windows a cut datagram fails its receive with
    // WSAEMSGSIZE, which Asio reports as a success of the buffer's length, and when the
    // receive completes at once the system still queues a completion for it as well, which
    // Asio then runs a second time.
    std::array<unsigned char, kReceiveBufferSize> buffer{};
    boost::asio::ip::udp::endpoint sender;
    // The local address a send socket is bound to; unset on the listener.
    boost::asio::ip::address address;
    // A replaced send socket receives on until its queue is empty, then closes.
    bool retiring = false;
    int taken = 0;  // datagrams received after it was replaced
    // Set once the socket is in non-blocking mode: only then may a completion go on taking
    // the datagrams already queued with plain receives, which must never wait.
    bool nonBlocking = false;

    // Where one system call delivers several queued datagrams, allocated once per socket.
    std::vector<unsigned char> batchArea;
    std::vector<libutil::platform::BatchDatagram> batch;
    // Set where the loop waits for readiness once the queue was found empty, instead of
    // arming a receive (see ReceivesAfterReadiness).
    bool waitsForReadiness = false;

    // Puts the socket into non-blocking mode; without it each completion takes one datagram.
    void AllowBatchReceive() {
        boost::system::error_code ec;
        socket.non_blocking(true, ec);
        nonBlocking = !ec;
        try {
            batchArea.resize(kBatchDatagrams * kMaxDatagramSize);
            batch.resize(kBatchDatagrams);
            for (std::size_t i = 0; i < kBatchDatagrams; ++i)
                batch[i].buffer = &batchArea[i * kMaxDatagramSize];
        } catch (const std::bad_alloc&) {
            // Batches are a saving, not a need: the datagrams are then taken one by one.
            batchArea.clear();
            batch.clear();
        }
        waitsForReadiness =
            nonBlocking && !batch.empty() && libutil::platform::ReceivesAfterReadiness();
    }

    // Cancels the pending receive and closes the socket; errors of either are of no use here.
    void CloseQuietly() {
        boost::system::error_code ignored;
        socket.cancel(ignored);
        socket.close(ignored);
    }
};

#endif
