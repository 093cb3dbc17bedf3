#include "scan_environment.h"

#include <cstdint>

namespace fpdcli {

namespace {

// Dotted decimal as the system prints it (four numbers of 0 to 255 without leading zeros),
// read without the socket headers so that this file is the same on every platform.
std::optional<uint32_t> Ipv4(const std::string& text) {
    uint32_t value = 0;
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && (i >= text.size() || text[i++] != '.')) return std::nullopt;
        const std::size_t start = i;
        unsigned number = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
            number = number * 10 + static_cast<unsigned>(text[i++] - '0');
        const std::size_t digits = i - start;
        if (digits == 0 || number > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
        value = (value << 8) | number;
    }
    if (i != text.size()) return std::nullopt;
    return value;
}

bool IsLoopback(uint32_t address) { return (address >> 24) == 127; }

}  // namespace

bool IsLocalAddress(const std::vector<LocalAddress>& local, const std::string& address) {
    const auto wanted = Ipv4(address);
    if (!wanted) return false;
    if (IsLoopback(*wanted)) return true;
    for (const auto& entry : local)
        if (Ipv4(entry.address) == wanted) return true;
    return false;
}

}  // namespace fpdcli
