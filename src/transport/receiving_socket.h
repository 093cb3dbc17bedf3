// A UDP socket of the scanner, its receive loop's state, and the storage that one take of
// queued datagrams uses.
//
// Every socket is non-blocking and asks for each datagram's packet information. Its loop
// waits for readiness and then takes what is queued, with the sender and the arrival of each
// datagram; the I/O thread runs every step, so the one ReceiveBatch of the scanner serves
// all its sockets. The object is held by shared reference; each pending completion holds one
// more, so it outlives the scanner's own reference until that completion has run or been
// discarded.
#ifndef FPDSCAN_TRANSPORT_RECEIVING_SOCKET_H
#define FPDSCAN_TRANSPORT_RECEIVING_SOCKET_H

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstddef>

#include "platform/datagram_arrival.h"
#include "platform/datagram_batch.h"

constexpr std::size_t kMaxDatagramSize = 1472;
// Datagrams that one take delivers at most.
constexpr std::size_t kBatchDatagrams = libutil::platform::kMaxBatchDatagrams;
// The scanner's own port: the listener's and every send socket's.
constexpr unsigned short kScannerPort = 27999;
// The receive buffer asked for on each send socket, where the replies to its request arrive.
constexpr int kSendSocketReceiveBufferSize = 4 * 1024 * 1024;

// Where one take puts the datagrams, made on the first take and never zero-filled: only the
// pages that datagrams reach become resident. A datagram's real length may exceed
// kMaxDatagramSize; then only its first bytes are here and it is dropped.
struct ReceiveBatch {
    ReceiveBatch() {
        for (std::size_t i = 0; i < kBatchDatagrams; ++i) datagrams[i].buffer = data[i];
    }
    unsigned char data[kBatchDatagrams][kMaxDatagramSize];
    libutil::platform::BatchDatagram datagrams[kBatchDatagrams];
};

struct ReceivingSocket {
    explicit ReceivingSocket(boost::asio::io_service& ioService) : socket(ioService) {}
    ReceivingSocket(const ReceivingSocket&) = delete;
    ReceivingSocket& operator=(const ReceivingSocket&) = delete;

    boost::asio::ip::udp::socket socket;
    // The local address a send socket is bound to; unset on the listener.
    boost::asio::ip::address address;
    // The bound address as four octets, first octet first (send sockets only).
    unsigned char octets[4] = {0, 0, 0, 0};
    // The bound address as the scan named it (send sockets only).
    char text[16] = {};
    bool listener = false;
    // A replaced send socket receives on until its queue is empty, then closes.
    bool retiring = false;
    int taken = 0;  // datagrams received after it was replaced

    // Asks for each datagram's packet information; made before the bind, so that every
    // datagram queued carries it. A refusal only leaves arrivals unknown.
    void AskForArrivals() {
        libutil::platform::EnableArrivalInfo(
            static_cast<libutil::platform::NativeSocket>(socket.native_handle()));
    }

    // Non-blocking mode, which the receive loop needs: a take never waits. False when the
    // system refuses it.
    bool MakeNonBlocking() {
        boost::system::error_code ec;
        socket.non_blocking(true, ec);
        return !ec;
    }

    // Cancels the pending wait and closes the socket; errors of either are of no use here.
    void CloseQuietly() {
        boost::system::error_code ignored;
        socket.cancel(ignored);
        socket.close(ignored);
    }
};

#endif
