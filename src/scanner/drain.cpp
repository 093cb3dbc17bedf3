#include <chrono>
#include <exception>

#include "protocol/broadcast_frame.h"
#include "protocol/cmd_data_parser_registry.h"
#include "protocol/reply_check.h"
#include "protocol/reply_parser.h"
#include "scanner/scanner_impl.h"

namespace {

// The scanner whose NetDeviceCallback this thread is running, if any.
thread_local CScannerImpl* t_callbackOf = nullptr;

// AddressSanitizer's handling of a rethrow checks the stack below the catching frame before
// it clears it; after a forced unwind that stack still carries the scope markers of the
// host's frames, and the check reports them. The rethrow therefore runs uninstrumented.
#if defined(__GNUC__) || defined(__clang__)
#define FPDSCAN_NO_SANITIZE_ADDRESS __attribute__((no_sanitize_address))
#else
#define FPDSCAN_NO_SANITIZE_ADDRESS
#endif

// Calls the host's code. An exception from it costs only this record and is dropped.
// The unwind of a thread ended by force has no exception_ptr and goes on to the end of the
// thread.
template <class Call>
FPDSCAN_NO_SANITIZE_ADDRESS void Deliver(const Call& call) {
    try {
        call();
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
        if (frameLength > 0) {
            // The decode trial takes generation 4, a plain copy, whenever the datagram itself
            // begins with the frame prefix; any other frame that passed came from generation 5.
            const bool plain =
                slot->data[0] == kFramePrefixByte0 && slot->data[1] == kFramePrefixByte1;
            ParseReply(m_decodeBuffer.data, frameLength, slot->address, plain ? 4 : 5,
                       m_slotArrivals[m_ring.ReadIndex()]);
        }
        m_ring.Consume();
    }
    m_ring.ReleaseIdlePages();
}

void CScannerImpl::ParseReply(const unsigned char* frame, int32_t frameLength,
                              const char* senderAddress, int32_t generation,
                              const libutil::platform::DatagramArrival& arrival) {
    if (!m_reply.Decode(frame, frameLength, senderAddress)) return;
    const NetDeviceRecord& record = m_reply.Record();
    const NetDeviceCallback callback = m_netCallback.load(std::memory_order_acquire);
    IReplySink* const sink = m_replySink.load(std::memory_order_acquire);
    if (callback == nullptr && sink == nullptr) return;
    m_delivering.store(true);
    if (m_calls.Closing()) {
        m_delivering.store(false);
        return;
    }
    CScannerImpl* const outer = t_callbackOf;
    t_callbackOf = this;
    if (callback != nullptr) Deliver([callback, &record] { callback(&record); });
    // A callback that destroyed the scanner ends the delivery of this record as well.
    if (sink != nullptr && !m_calls.Closing()) {
        const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
        const ReplyFacts facts{
            generation, std::chrono::duration_cast<std::chrono::microseconds>(since1970).count(),
            arrival};
        Deliver([sink, &record, &facts] { sink->OnReply(record, facts); });
    }
    t_callbackOf = outer;
    m_delivering.store(false, std::memory_order_release);
}

CScannerImpl* CScannerImpl::NetworkCallbackOfThisThread() { return t_callbackOf; }
