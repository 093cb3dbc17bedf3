// Feeds any bytes as the parts of an address dump. The first byte chooses the sequence number
// the reader expects (so that foreign messages are seen too); the rest is cut into parts at
// each occurrence of a four-byte marker, each part copied into a buffer of exactly its size
// (a read past it shows under AddressSanitizer) at an odd address (a read that needs
// alignment shows under UndefinedBehaviorSanitizer). Parts are read until the dump ends or
// fails. Checks that the collection stays consistent: adapters and indexes parallel, an
// address and a mask for each entry, every address dotted IPv4 text, every mask contiguous.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/netlink_address_dump.h"

namespace {

namespace lp = libutil::platform;

constexpr unsigned char kMarker[4] = {'P', 'A', 'R', 'T'};

bool Dotted(const std::string& text, uint32_t* value) {
    if (text.empty() || text.size() > 15) return false;
    in_addr in;
    if (inet_pton(AF_INET, text.c_str(), &in) != 1) return false;
    char back[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in, back, sizeof back) == nullptr || text != back) return false;
    *value = ntohl(in.s_addr);
    return true;
}

void Check(const lp::NetlinkAddressCollection& c) {
    if (c.adapters.size() != c.indexes.size()) __builtin_trap();
    for (std::size_t k = 0; k < c.adapters.size(); ++k) {
        for (std::size_t j = 0; j < k; ++j)
            if (c.indexes[j] == c.indexes[k]) __builtin_trap();
        const lp::CollectedAdapter& a = c.adapters[k];
        if (a.addresses.empty() || a.addresses.size() != a.masks.size() || !a.name.empty())
            __builtin_trap();
        for (std::size_t i = 0; i < a.addresses.size(); ++i) {
            uint32_t address = 0, mask = 0;
            if (!Dotted(a.addresses[i], &address) || !Dotted(a.masks[i], &mask)) __builtin_trap();
            if ((~mask & (~mask + 1)) != 0) __builtin_trap();  // ones, then zeros
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint32_t sequence = data[0] & 3;
    std::size_t at = 1;
    lp::NetlinkAddressCollection collected;
    while (at <= size) {
        std::size_t end = at;
        while (end < size && !(size - end >= sizeof kMarker &&
                               std::memcmp(data + end, kMarker, sizeof kMarker) == 0))
            ++end;
        std::vector<unsigned char> part(end - at + 1);
        if (end > at) std::memcpy(part.data() + 1, data + at, end - at);
        const lp::DumpPartResult result =
            lp::ReadAddressDumpPart(part.data() + 1, end - at, sequence, &collected);
        Check(collected);
        if (result != lp::DumpPartResult::kMore) break;
        at = end + sizeof kMarker;
    }
    return 0;
}
