/*
 * Packs a linked chain of adapter records into one block of caller memory. A first pass adds up
 * the bytes, and a second places the records with a cursor that only moves forward, each record
 * followed directly by its further address entries. The Next pointers lead into that same block,
 * so the chain lasts as long as the buffer and a byte copy elsewhere would still point into the
 * old one. The overload for strings builds pointer tables over its input and leaves the sizing and
 * writing to the pointer version.
 */
#include "platform/adapter_list.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace libutil {
namespace platform {

namespace {

std::size_t AddressCount(const AdapterDescription& a) {
    std::size_t n = 0;
    while (a.addresses != nullptr && a.addresses[n] != nullptr) ++n;
    return n;
}

void CopyText(IpAddressText* out, const char* text) {
    std::memset(out->String, 0, sizeof out->String);
    std::strncpy(out->String, text, sizeof out->String - 1);
}

// `k` must be below AddressCount, since `masks` has no end mark of its own; a null in it stands
// for the default.
const char* MaskText(const AdapterDescription& a, std::size_t k) {
    return a.masks != nullptr && a.masks[k] != nullptr ? a.masks[k] : "0.0.0.0";
}

}  // namespace

uint32_t LayOutAdapterList(const AdapterDescription* adapters, uint32_t count,
                           AdapterInfo* buffer, uint32_t* size) {
    if (size == nullptr) return 87;  // invalid parameter
    if (count == 0) return kAdapterListNoData;
    std::size_t needed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const std::size_t extra = AddressCount(adapters[i]);
        // The first address sits inside the record: three addresses take one AdapterInfo plus two
        // IpAddressEntry, while none or one take the record alone.
        needed += sizeof(AdapterInfo) + (extra > 1 ? extra - 1 : 0) * sizeof(IpAddressEntry);
    }
    // A null buffer serves as a size query whatever *size holds. On success *size keeps the
    // caller's value.
    if (buffer == nullptr || *size < needed) {
        *size = static_cast<uint32_t>(needed);
        return kAdapterListBufferOverflow;
    }
    std::memset(static_cast<void*>(buffer), 0, needed);
    unsigned char* cursor = reinterpret_cast<unsigned char*>(buffer);
    AdapterInfo* previous = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        // Both struct sizes are multiples of their shared pointer alignment, so the cursor stays
        // aligned if the buffer starts aligned.
        AdapterInfo* info = new (cursor) AdapterInfo();
        cursor += sizeof(AdapterInfo);
        if (previous != nullptr) previous->Next = info;
        previous = info;
        std::strncpy(info->AdapterName, adapters[i].name ? adapters[i].name : "",
                     sizeof info->AdapterName - 1);
        // This is the position in the list counted from 1, not an index taken from the system.
        info->Index = i + 1;
        const std::size_t n = AddressCount(adapters[i]);
        CopyText(&info->IpAddressList.IpAddress, n == 0 ? "0.0.0.0" : adapters[i].addresses[0]);
        CopyText(&info->IpAddressList.IpMask, n == 0 ? "0.0.0.0" : MaskText(adapters[i], 0));
        IpAddressEntry* last = &info->IpAddressList;
        for (std::size_t k = 1; k < n; ++k) {
            IpAddressEntry* entry = new (cursor) IpAddressEntry();
            cursor += sizeof(IpAddressEntry);
            CopyText(&entry->IpAddress, adapters[i].addresses[k]);
            CopyText(&entry->IpMask, MaskText(adapters[i], k));
            last->Next = entry;
            last = entry;
        }
    }
    return kAdapterListOk;
}

uint32_t LayOutAdapterList(const std::vector<CollectedAdapter>& adapters, AdapterInfo* buffer,
                           uint32_t* size) {
    std::vector<std::vector<const char*>> texts(adapters.size());
    std::vector<std::vector<const char*>> masks(adapters.size());
    std::vector<AdapterDescription> descriptions;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        for (const auto& address : adapters[i].addresses) texts[i].push_back(address.c_str());
        // A missing mask reads as "0.0.0.0"; the list of masks never outgrows the addresses.
        for (std::size_t k = 0; k < adapters[i].masks.size() && k < adapters[i].addresses.size();
             ++k)
            masks[i].push_back(adapters[i].masks[k].c_str());
        while (masks[i].size() < adapters[i].addresses.size()) masks[i].push_back(nullptr);
        texts[i].push_back(nullptr);
        masks[i].push_back(nullptr);
        // The data() pointers are taken after the last push_back to each table, because growth
        // could move its storage.
        descriptions.push_back(
            AdapterDescription{adapters[i].name.c_str(), texts[i].data(), masks[i].data()});
    }
    return LayOutAdapterList(descriptions.data(), static_cast<uint32_t>(descriptions.size()),
                             buffer, size);
}

}  // namespace platform
}  // namespace libutil
