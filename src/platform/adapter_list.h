// The list of local IPv4 adapters and their addresses, in the shape of the classic Windows
// adapter-information call: a caller-provided buffer, a chain of adapter records linked by
// Next, each with its own chain of address entries. A call with too small a buffer answers
// kAdapterListBufferOverflow and writes the size it needs.
#ifndef FPDSCAN_PLATFORM_ADAPTER_LIST_H
#define FPDSCAN_PLATFORM_ADAPTER_LIST_H

#include <cstdint>
#include <string>
#include <vector>

namespace libutil {
namespace platform {

struct IpAddressText {
    char String[16];  // dotted decimal, NUL-terminated
};

struct IpAddressEntry {
    IpAddressEntry* Next;
    IpAddressText IpAddress;
    IpAddressText IpMask;
};

struct AdapterInfo {
    AdapterInfo* Next;
    char AdapterName[260];
    uint32_t Index;
    IpAddressEntry IpAddressList;  // first entry inline; "0.0.0.0" when the adapter has none
};

constexpr uint32_t kAdapterListOk = 0;
constexpr uint32_t kAdapterListBufferOverflow = 111;
constexpr uint32_t kAdapterListNoData = 232;
// The first call of a reader offers room for one adapter record.
constexpr uint32_t kAdapterListFirstBufferSize = 704;
static_assert(sizeof(AdapterInfo) <= kAdapterListFirstBufferSize, "one record fits");

// Fills `buffer` (*size bytes) with every adapter but loopback, in the system's order, each
// with its IPv4 addresses in order. Returns kAdapterListOk; kAdapterListBufferOverflow with
// *size set to the size needed; kAdapterListNoData when there is no adapter; another
// nonzero code when the list cannot be read.
uint32_t GetAdaptersInfo(AdapterInfo* buffer, uint32_t* size);

// GetAdaptersInfo for a scan, with the same answer rules: every adapter but loopback that
// holds an IPv4 address, and on Windows those without one too. On Linux it reads the address
// table alone, whose cost grows with the addresses, rather than every link with its
// statistics as well.
uint32_t GetAddressedAdaptersInfo(AdapterInfo* buffer, uint32_t* size);

using AdapterListSource = uint32_t (*)(AdapterInfo* buffer, uint32_t* size);

// One adapter of a list to be laid out by LayOutAdapterList.
struct AdapterDescription {
    const char* name;
    const char* const* addresses;  // null-terminated array of address texts; none: empty
    const char* const* masks = nullptr;  // the netmask of each address; null: "0.0.0.0"
};

// Lays out `count` adapters into `buffer` with the answer rules of GetAdaptersInfo. Shared by
// the system implementation and by fakes in tests.
uint32_t LayOutAdapterList(const AdapterDescription* adapters, uint32_t count,
                           AdapterInfo* buffer, uint32_t* size);

// An adapter as a system implementation collects it.
struct CollectedAdapter {
    std::string name;
    std::vector<std::string> addresses;
    std::vector<std::string> masks;  // the netmask of each address, in the same order
};

// LayOutAdapterList for adapters held in strings.
uint32_t LayOutAdapterList(const std::vector<CollectedAdapter>& adapters, AdapterInfo* buffer,
                           uint32_t* size);

}  // namespace platform
}  // namespace libutil

#endif
