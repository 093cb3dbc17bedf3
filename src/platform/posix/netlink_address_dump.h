// The reading of one part of a netlink RTM_GETADDR dump, apart from the socket that receives
// it, so that the bytes the kernel hands over can be checked on their own. Linux only.
#ifndef FPDSCAN_PLATFORM_POSIX_NETLINK_ADDRESS_DUMP_H
#define FPDSCAN_PLATFORM_POSIX_NETLINK_ADDRESS_DUMP_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/adapter_list.h"

namespace libutil {
namespace platform {

// The IPv4 addresses of a dump so far: one adapter per interface index in the order the
// indexes first appear, each with its addresses in the order received. The adapters' names
// are left empty; indexes[k] is the interface index of adapters[k].
struct NetlinkAddressCollection {
    std::vector<CollectedAdapter> adapters;
    std::vector<int> indexes;
};

enum class DumpPartResult {
    kMore,    // the dump goes on in a further part
    kDone,    // the dump ended whole
    kFailed,  // the dump cannot be trusted: an error, an interruption or a cut message
};

// Reads the messages of one received part (`length` bytes at `bytes`, any alignment) that
// answer the request numbered `sequence`, adding each IPv4 address to *out; messages of
// other sequence numbers are skipped. Every length taken from the bytes is checked against
// the part before it is followed.
DumpPartResult ReadAddressDumpPart(const unsigned char* bytes, std::size_t length,
                                   uint32_t sequence, NetlinkAddressCollection* out);

}  // namespace platform
}  // namespace libutil

#endif
