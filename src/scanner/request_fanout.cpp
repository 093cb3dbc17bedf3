// The discovery scan: for each generation the request is built, encoded with the generation's
// codec and broadcast from every local adapter address, or from one named address.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "protocol/cmd_data_parser_registry.h"
#include "protocol/discovery_request.h"
#include "scanner/scanner_impl.h"

namespace {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
using AdapterBuffer = std::unique_ptr<libutil::platform::AdapterInfo, FreeDeleter>;

AdapterBuffer AllocateAdapterBuffer(uint32_t size) {
    void* p = std::calloc(1, size);
    if (p == nullptr) throw std::bad_alloc();
    return AdapterBuffer(static_cast<libutil::platform::AdapterInfo*>(p));
}

// "0.0.0.0" stands for an adapter without an address. The comparison covers the terminator,
// so "0.0.0.0" followed by anything else is an address text of its own.
bool IsNoAddress(const char* text) { return std::strcmp(text, "0.0.0.0") == 0; }

}  // namespace

// With no generation named, every address is sent generation 4's request and then, after all
// of those, generation 5's. The adapter list is read once for both.
int32_t CScannerImpl::ScanGenerations(const char* localAddress, int32_t generation) {
    const int32_t generations[] = {generation != 0 ? generation : 4, 5};
    const int passes = generation != 0 ? 1 : 2;
    if (localAddress != nullptr && !IsNoAddress(localAddress)) {
        int32_t result = 0;
        for (int i = 0; i < passes; ++i) {
            SelectCodec(generations[i]);
            result = SendRequestFrom(localAddress);
        }
        return result;
    }
    using namespace libutil::platform;
    // Offered the room that the last read took, a list that has not grown is read in one call.
    uint32_t size = m_adapterListRoom;
    AdapterBuffer buffer = AllocateAdapterBuffer(size);
    uint32_t rc = m_adapterListSource(buffer.get(), &size);
    if (rc == kAdapterListBufferOverflow) {
        buffer = AllocateAdapterBuffer(size);
        rc = m_adapterListSource(buffer.get(), &size);
    }
    if (rc == kAdapterListOk && size > m_adapterListRoom) m_adapterListRoom = size;
    for (int i = 0; i < passes; ++i) {
        SelectCodec(generations[i]);
        if (rc == kAdapterListOk) SendRequestAllAdapters(buffer.get());
    }
    return 0;
}

void CScannerImpl::SelectCodec(int32_t generation) {
    char name[32];
    FormatCmdDataParserName(generation, name);
    m_parser = FindCmdDataParser(name);
}

int32_t CScannerImpl::SendOneRequest(const char* localAddress) {
    unsigned char request[kRequestWorkAreaSize];
    BuildDiscoveryRequest(m_sequence, request);
    if (m_parser != nullptr) {
        m_parser->Encode(request, static_cast<int32_t>(kDiscoveryRequestSize),
                         m_requestBuffer.data, &m_requestBuffer.length);
    } else {
        m_requestBuffer.length = 0;
    }
    const int32_t sent = SendBroadcast(localAddress, static_cast<uint16_t>(m_detectorPort),
                                       m_requestBuffer.data, m_requestBuffer.length);
    m_sequence = NextSequence(m_sequence);
    return sent;
}

int32_t CScannerImpl::SendRequestAllAdapters(const libutil::platform::AdapterInfo* list) {
    using namespace libutil::platform;
    for (const AdapterInfo* adapter = list; adapter != nullptr; adapter = adapter->Next) {
        for (const IpAddressEntry* entry = &adapter->IpAddressList; entry != nullptr;
             entry = entry->Next) {
            if (IsNoAddress(entry->IpAddress.String)) continue;
            SendOneRequest(entry->IpAddress.String);
        }
    }
    return 0;
}

int32_t CScannerImpl::SendRequestFrom(const char* localAddress) {
    const int32_t sent = SendOneRequest(localAddress);
    return sent == m_requestBuffer.length ? 0 : FPD_E_SEND_INCOMPLETE;
}
