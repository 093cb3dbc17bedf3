#include <exception>

#include "protocol/cmd_data_parser_registry.h"
#include "protocol/reply_check.h"
#include "protocol/reply_parser.h"
#include "scanner/scanner_impl.h"

namespace {

// The scanner whose NetDeviceCallback this thread is running, if any.
thread_local const CScannerImpl* t_callbackOf = nullptr;

// AddressSanitizer's handling of a rethrow checks the stack below the catching frame before
// it clears it; after a forced unwind that stack still carries the scope markers of the
// host's frames, and the check reports them. The rethrow therefore runs uninstrumented.
#if defined(__GNUC__) || defined(__clang__)
#define FPDSCAN_NO_SANITIZE_ADDRESS __attribute__((no_sanitize_address))
#else
#define FPDSCAN_NO_SANITIZE_ADDRESS
#endif

// Calls the host's callback. An exception from it costs only this record and is dropped.
// The unwind of a thread ended by force has no exception_ptr and goes on to the end of the
// thread.
FPDSCAN_NO_SANITIZE_ADDRESS void Deliver(NetDeviceCallback callback,
                                         const NetDeviceRecord* record) {
    try {
        callback(record);
    } catch (...) {
        if (!std::current_exception()) throw;
    }
}

}  // namespace

void CScannerImpl::DrainRecvBuffer() {
    for (;;) {
        // Once destruction has begun nothing more is delivered; the datagrams left end with
        // the scanner.
        if (m_calls.Closing()) return;
        const Ring::RecvSlot* slot = m_ring.Front();
        if (slot == nullptr || slot->length == 0) break;
        try {
            TryDecode(&m_decodeBuffer, slot->data, slot->length);
        } catch (const std::exception&) {
            // The codec registry could not be built (memory); keep the datagram for the next
            // pass rather than lose it.
            return;
        }
        const int32_t frameLength = CheckReplyFrame(m_decodeBuffer.data, m_decodeBuffer.length);
        if (frameLength > 0) ParseReply(m_decodeBuffer.data, frameLength, slot->address);
        m_ring.Consume();
    }
    m_ring.ReleaseIdlePages();
}

void CScannerImpl::ParseReply(const unsigned char* frame, int32_t frameLength,
                              const char* senderAddress) {
    NetDeviceRecord record;
    if (!DecodeReply(frame, frameLength, senderAddress, &record)) return;
    const NetDeviceCallback callback = m_netCallback.load(std::memory_order_acquire);
    if (callback == nullptr) return;
    const CScannerImpl* const outer = t_callbackOf;
    t_callbackOf = this;
    Deliver(callback, &record);
    t_callbackOf = outer;
}

bool CScannerImpl::InsideOwnNetworkCallback() const { return t_callbackOf == this; }
