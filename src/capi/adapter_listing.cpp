/*
 * Walks the adapter chain that source writes into a local buffer and flattens it to one entry per
 * address, so an adapter with two addresses yields two entries of the same name. Entries past
 * capacity are counted but not stored, which lets a caller pass null and 0 to learn the size and
 * then call again with room. Once count is known to be non-null, it reads 0 after every failure.
 */
#include "capi/adapter_listing.h"

#include <cstring>
#include <new>
#include <vector>

namespace capi {

namespace {

namespace lp = libutil::platform;

static_assert(sizeof(fpdscan_adapter) == 96, "fpdscan_adapter is 96 bytes");
static_assert(offsetof(fpdscan_adapter, address) == 64, "layout");
static_assert(offsetof(fpdscan_adapter, netmask) == 80, "layout");

// Copies a text into a fixed field, cut to leave room for the terminator.
template <std::size_t N>
void CopyText(char (&field)[N], const char* text, std::size_t textRoom) {
    // Bounding strnlen by textRoom keeps the read inside a source array that has no terminator; a
    // 16-byte field takes at most 15 characters.
    const std::size_t length = strnlen(text, textRoom < N - 1 ? textRoom : N - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

}  // namespace

int32_t ListAdapters(lp::AdapterListSource source, fpdscan_adapter* adapters,
                     std::size_t capacity, std::size_t* count) {
    if (count == nullptr) return FPDSCAN_E_INVALID_ARGUMENT;
    *count = 0;
    if (adapters == nullptr && capacity > 0) return FPDSCAN_E_INVALID_ARGUMENT;
    try {
        uint32_t size = lp::kAdapterListFirstBufferSize;
        std::vector<std::max_align_t> buffer;
        uint32_t rc = lp::kAdapterListBufferOverflow;
        // The list can grow between the call that sizes it and the one that fills it.
        for (int attempt = 0; attempt < 4 && rc == lp::kAdapterListBufferOverflow; ++attempt) {
            // Rounds up to whole max_align_t units, which also aligns the buffer for AdapterInfo:
            // at 16 bytes a unit, 1000 bytes become 63 units, or 1008 bytes. After an overflow,
            // size is whatever source left in it.
            buffer.assign(size / sizeof(std::max_align_t) + 1, std::max_align_t{});
            size = static_cast<uint32_t>(buffer.size() * sizeof(std::max_align_t));
            rc = source(reinterpret_cast<lp::AdapterInfo*>(buffer.data()), &size);
        }
        if (rc == lp::kAdapterListNoData) return FPDSCAN_OK;
        // Also reached when the fourth attempt still overflows.
        if (rc != lp::kAdapterListOk) return FPDSCAN_E_ADAPTER_LIST;
        std::size_t found = 0;
        for (auto* info = reinterpret_cast<const lp::AdapterInfo*>(buffer.data()); info != nullptr;
             info = info->Next) {
            for (const lp::IpAddressEntry* entry = &info->IpAddressList; entry != nullptr;
                 entry = entry->Next) {
                if (std::strcmp(entry->IpAddress.String, "0.0.0.0") == 0) continue;
                if (found < capacity) {
                    fpdscan_adapter& out = adapters[found];
                    std::memset(&out, 0, sizeof out);
                    CopyText(out.name, info->AdapterName, sizeof info->AdapterName);
                    CopyText(out.address, entry->IpAddress.String, sizeof entry->IpAddress.String);
                    CopyText(out.netmask, entry->IpMask.String, sizeof entry->IpMask.String);
                }
                ++found;
            }
        }
        *count = found;
        return FPDSCAN_OK;
    } catch (const std::bad_alloc&) {
        return FPDSCAN_E_ADAPTER_LIST;
    }
}

}  // namespace capi
