#include "scan_environment.h"

#include <arpa/inet.h>

#include <cstdint>

namespace fpdcli {

namespace {

std::optional<uint32_t> Ipv4(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
}

bool IsLoopback(uint32_t address) { return (address >> 24) == 127; }

}  // namespace

const LocalAddress* SubnetOf(const std::vector<LocalAddress>& local, const std::string& address,
                             const LocalAddress* loopback) {
    const auto remote = Ipv4(address);
    if (!remote) return nullptr;
    if (IsLoopback(*remote)) return loopback;
    for (const auto& entry : local) {
        const auto own = Ipv4(entry.address);
        const auto mask = Ipv4(entry.mask);
        if (own && mask && (*own & *mask) == (*remote & *mask)) return &entry;
    }
    return nullptr;
}

bool IsLocalAddress(const std::vector<LocalAddress>& local, const std::string& address) {
    const auto wanted = Ipv4(address);
    if (!wanted) return false;
    if (IsLoopback(*wanted)) return true;
    for (const auto& entry : local)
        if (Ipv4(entry.address) == wanted) return true;
    return false;
}

}  // namespace fpdcli
