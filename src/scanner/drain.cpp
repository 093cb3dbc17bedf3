#include <exception>

#include "protocol/cmd_data_parser_registry.h"
#include "protocol/reply_check.h"
#include "protocol/reply_parser.h"
#include "scanner/scanner_impl.h"

namespace {

// The scanner whose NetDeviceCallback this thread is running, if any.
thread_local const CScannerImpl* t_callbackOf = nullptr;

}  // namespace

void CScannerImpl::DrainRecvBuffer() {
    for (;;) {
        // Once destruction has begun nothing more is delivered; the datagrams left end with
        // the scanner.
        if (m_calls.Closing()) return;
        const Ring::RecvSlot* slot = m_ring.Front();
        if (slot == nullptr || slot->length == 0) return;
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
}

void CScannerImpl::ParseReply(const unsigned char* frame, int32_t frameLength,
                              const char* senderAddress) {
    NetDeviceRecord record;
    if (!DecodeReply(frame, frameLength, senderAddress, &record)) return;
    const NetDeviceCallback callback = m_netCallback.load(std::memory_order_acquire);
    if (callback == nullptr) return;
    const CScannerImpl* const outer = t_callbackOf;
    t_callbackOf = this;
    try {
        callback(&record);
    } catch (...) {
        t_callbackOf = outer;
        // The host's exception costs only its own record: the slot is consumed as usual and
        // the drain goes on. The unwind of a thread ended by force has no exception_ptr and
        // must go on to the end of the thread.
        if (!std::current_exception()) throw;
        return;
    }
    t_callbackOf = outer;
}

bool CScannerImpl::InsideOwnNetworkCallback() const { return t_callbackOf == this; }
