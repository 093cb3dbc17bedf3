#include <chrono>
#include <exception>

#include "protocol/broadcast_frame.h"
#include "protocol/cmd_data_parser_registry.h"
#include "protocol/reply_check.h"
#include "protocol/reply_parser.h"
#include "scanner/scanner_impl.h"

void CScannerImpl::DrainRecvBuffer() {
    for (;;) {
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
        if (frameLength > 0) {
            // The decode trial takes generation 4, a plain copy, whenever the datagram itself
            // begins with the frame prefix; any other frame that passed came from generation 5.
            const bool plain =
                slot->data[0] == kFramePrefixByte0 && slot->data[1] == kFramePrefixByte1;
            ParseReply(m_decodeBuffer.data, frameLength, slot->address, plain ? 4 : 5);
        }
        m_ring.Consume();
    }
}

void CScannerImpl::ParseReply(const unsigned char* frame, int32_t frameLength,
                              const char* senderAddress, int32_t generation) {
    NetDeviceRecord record;
    if (!DecodeReply(frame, frameLength, senderAddress, &record)) return;
    const NetDeviceCallback callback = m_netCallback.load(std::memory_order_acquire);
    if (callback != nullptr) callback(&record);
    IReplySink* const sink = m_replySink.load(std::memory_order_acquire);
    if (sink != nullptr) {
        const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
        const ReplyFacts facts{
            generation, std::chrono::duration_cast<std::chrono::microseconds>(since1970).count()};
        sink->OnReply(record, facts);
    }
}
