// Test seams into CScannerImpl: the ring, the adapter list source, and a receive error on the
// listener. Only tests include this.
#ifndef FPDSCAN_TESTS_SUPPORT_SCANNER_TEST_ACCESS_H
#define FPDSCAN_TESTS_SUPPORT_SCANNER_TEST_ACCESS_H

#include <boost/asio/error.hpp>
#include <boost/bind/bind.hpp>

#include "scanner/scanner_impl.h"

class CScannerImplTestAccess {
public:
    static CScannerImpl* Cast(IDetectorScanner* scanner) {
        return static_cast<CScannerImpl*>(scanner);
    }

    static CScannerImpl::Ring& Ring(IDetectorScanner* scanner) { return Cast(scanner)->m_ring; }

    static void SetAdapterListSource(IDetectorScanner* scanner,
                                     libutil::platform::AdapterListSource source) {
        Cast(scanner)->m_adapterListSource = source;
    }

    static bool HasListener(IDetectorScanner* scanner) {
        CScannerImpl* s = Cast(scanner);
        std::lock_guard<std::mutex> lock(s->m_socketLock);
        return s->m_listenSocket && s->m_listenSocket->socket.is_open();
    }

    // Makes the listener's receive fail on the I/O thread with `error`; by default one that
    // ends the socket's receive loop, as a socket gone bad would.
    static void FailListenerReceive(
        IDetectorScanner* scanner,
        boost::system::error_code error = boost::asio::error::bad_descriptor) {
        CScannerImpl* s = Cast(scanner);
        std::shared_ptr<ReceivingSocket> listener;
        {
            std::lock_guard<std::mutex> lock(s->m_socketLock);
            listener = s->m_listenSocket;
        }
        if (!listener) return;
        s->m_ioService.post(
            [s, error, listener]() { s->OnReadable(error, listener); });
    }

    // The listener's socket handle as the system knows it; -1 when there is none.
    static intptr_t ListenerHandle(IDetectorScanner* scanner) {
        CScannerImpl* s = Cast(scanner);
        std::lock_guard<std::mutex> lock(s->m_socketLock);
        if (!s->m_listenSocket || !s->m_listenSocket->socket.is_open()) return -1;
        return static_cast<intptr_t>(s->m_listenSocket->socket.native_handle());
    }

    // Runs `work` on the scanner's I/O thread, after what is queued there already.
    template <class Work>
    static void PostToIoThread(IDetectorScanner* scanner, Work work) {
        Cast(scanner)->m_ioService.post(work);
    }

    // The system handle of the send socket bound to `address`, or -1 without one.
    static std::intptr_t SendSocketHandle(IDetectorScanner* scanner, const char* address) {
        CScannerImpl* s = Cast(scanner);
        std::lock_guard<std::mutex> lock(s->m_socketLock);
        for (const auto& socket : s->m_sendSockets)
            if (socket->address.to_string() == address)
                return static_cast<std::intptr_t>(socket->socket.native_handle());
        return -1;
    }
    static uint8_t NextSequence(IDetectorScanner* scanner) { return Cast(scanner)->m_sequence; }
    static void SetNextSequence(IDetectorScanner* scanner, uint8_t value) {
        Cast(scanner)->m_sequence = value;
    }
};

#endif
