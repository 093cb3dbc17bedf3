#include <exception>

#include "protocol/cmd_data_parser_registry.h"
#include "protocol/reply_check.h"
#include "protocol/reply_parser.h"
#include "scanner/scanner_impl.h"

void CScannerImpl::DrainRecvBuffer() {
    for (;;) {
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
    if (callback != nullptr) callback(&record);
}
