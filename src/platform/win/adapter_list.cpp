#if !defined(_WIN32)
#error "win/adapter_list.cpp is the Windows implementation; build posix/adapter_list.cpp"
#endif

#include "platform/adapter_list.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <string>
#include <vector>

namespace libutil {
namespace platform {

namespace {

// The system's list, read the documented way: one record's room first, then the size the
// system names. Bounded, since adapters may come and go between the calls.
uint32_t ReadSystemList(std::vector<unsigned char>& storage) {
    ULONG size = kAdapterListFirstBufferSize;
    for (int attempt = 0; attempt < 4; ++attempt) {
        storage.assign(size, 0);
        const ULONG result =
            ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(storage.data()), &size);
        if (result != ERROR_BUFFER_OVERFLOW) return result;
    }
    return ERROR_BUFFER_OVERFLOW;
}

}  // namespace

uint32_t GetAdaptersInfo(AdapterInfo* buffer, uint32_t* size) {
    if (size == nullptr) return ERROR_INVALID_PARAMETER;
    std::vector<unsigned char> storage;
    const uint32_t result = ReadSystemList(storage);
    if (result != ERROR_SUCCESS) return result;  // ERROR_NO_DATA is kAdapterListNoData

    std::vector<CollectedAdapter> adapters;
    for (auto* a = reinterpret_cast<const IP_ADAPTER_INFO*>(storage.data()); a != nullptr;
         a = a->Next) {
        if (a->Type == MIB_IF_TYPE_LOOPBACK) continue;
        CollectedAdapter adapter{
            std::string(a->AdapterName, strnlen(a->AdapterName, sizeof a->AdapterName)), {}, {}};
        // The system lists an adapter without IPv4 with the single address "0.0.0.0", the
        // same as the layout below gives one without addresses.
        for (const IP_ADDR_STRING* entry = &a->IpAddressList; entry != nullptr;
             entry = entry->Next) {
            const char* text = entry->IpAddress.String;
            const std::string address(text, strnlen(text, sizeof entry->IpAddress.String));
            if (address.empty() || address == "0.0.0.0") continue;
            const char* mask = entry->IpMask.String;
            adapter.addresses.push_back(address);
            adapter.masks.emplace_back(mask, strnlen(mask, sizeof entry->IpMask.String));
        }
        adapters.push_back(std::move(adapter));
    }
    return LayOutAdapterList(adapters, buffer, size);
}

// Adapters without an address cost nothing more here; the scan passes over them.
uint32_t GetAddressedAdaptersInfo(AdapterInfo* buffer, uint32_t* size) {
    return GetAdaptersInfo(buffer, size);
}

}  // namespace platform
}  // namespace libutil
