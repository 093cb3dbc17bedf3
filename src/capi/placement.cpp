#include "capi/placement.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace capi {

namespace {

static_assert(sizeof(fpdscan_placement) == 224, "fpdscan_placement is 224 bytes");
static_assert(offsetof(fpdscan_placement, from_arrival) == 216, "layout");

// Text of a fixed field: up to the first zero byte, never past the field's end.
std::string FieldText(const char* field, std::size_t size) {
    const void* end = std::memchr(field, '\0', size);
    return std::string(field, end != nullptr ? static_cast<const char*>(end) - field : size);
}

// Dotted decimal as the system prints it: four numbers of 0 to 255 without leading zeros.
// Record fields may come from a hostile sender, so nothing else is taken.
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

std::string Dotted(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", value >> 24, (value >> 16) & 255u,
                  (value >> 8) & 255u, value & 255u);
    return text;
}

// "A/24" for a contiguous mask; "A mask M" for another.
std::string WithMask(uint32_t address, uint32_t mask) {
    int prefix = 0;
    while (prefix < 32 && (mask & (0x80000000u >> prefix)) != 0) ++prefix;
    const uint32_t contiguous = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
    if (contiguous != mask) return Dotted(address) + " mask " + Dotted(mask);
    return Dotted(address) + "/" + std::to_string(prefix);
}

template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
    const std::size_t n = text.size() < N ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

void PlaceOn(fpdscan_placement* placement, const std::string& adapter,
             const std::string& local, const std::string& mask) {
    Put(placement->adapter, adapter);
    Put(placement->local_address, local);
    Put(placement->netmask, mask);
}

// Off-subnet when the three addresses are readable and the subnet does not hold `remote`;
// then the subnets either side could move to.
void Judge(fpdscan_placement* placement, std::optional<uint32_t> remote) {
    const auto own = Ipv4(FieldText(placement->local_address, sizeof placement->local_address));
    const auto mask = Ipv4(FieldText(placement->netmask, sizeof placement->netmask));
    if (!remote || !own || !mask || (*own & *mask) == (*remote & *mask)) return;
    placement->off_subnet = 1;
    Put(placement->local_subnet, WithMask(*own, *mask));
    Put(placement->detector_subnet, WithMask(*own & *mask, *mask));
    Put(placement->adapter_subnet, WithMask(*remote & *mask, *mask));
}

}  // namespace

const char* ModelName(int32_t productCode) {
    switch (productCode) {
        case 229:
            return "model 4";
        case 111:
            return "model 1";
        case 146:
            return "model C";
        default:
            return nullptr;
    }
}

int32_t PlaceDevice(const fpdscan_net_device* device, const fpdscan_adapter* adapters,
                    std::size_t count, const char* loopbackAddress,
                    fpdscan_placement* placement) {
    if (device == nullptr || placement == nullptr || (adapters == nullptr && count > 0))
        return FPDSCAN_E_INVALID_ARGUMENT;
    try {
        std::memset(placement, 0, sizeof *placement);
        const auto remote = Ipv4(FieldText(device->ip_address, sizeof device->ip_address));
        const std::string arrivalInterface =
            FieldText(device->arrival_interface, sizeof device->arrival_interface);
        const std::string arrivalAddress =
            FieldText(device->arrival_address, sizeof device->arrival_address);
        const bool arrived = !arrivalInterface.empty() && !arrivalAddress.empty();
        // Loopback has one name in every listing, and no entry in the adapter list; with
        // neither the arrival nor the adapters known, nothing is placed.
        if (remote && (*remote >> 24) == 127 && (arrived || adapters != nullptr)) {
            const std::string own = loopbackAddress != nullptr ? loopbackAddress : "";
            const auto ownValue = Ipv4(own);
            PlaceOn(placement, "loopback",
                    ownValue && (*ownValue >> 24) == 127 ? own : "127.0.0.1", "255.0.0.0");
            placement->from_arrival = arrived ? 1 : 0;
            return FPDSCAN_OK;
        }
        if (arrived) {
            PlaceOn(placement, arrivalInterface, arrivalAddress,
                    FieldText(device->arrival_netmask, sizeof device->arrival_netmask));
            placement->from_arrival = 1;
            Judge(placement, remote);
            return FPDSCAN_OK;
        }
        if (adapters == nullptr) return FPDSCAN_OK;
        for (std::size_t i = 0; remote && i < count; ++i) {
            const fpdscan_adapter& entry = adapters[i];
            const auto own = Ipv4(FieldText(entry.address, sizeof entry.address));
            const auto mask = Ipv4(FieldText(entry.netmask, sizeof entry.netmask));
            if (own && mask && (*own & *mask) == (*remote & *mask)) {
                PlaceOn(placement, FieldText(entry.name, sizeof entry.name),
                        FieldText(entry.address, sizeof entry.address),
                        FieldText(entry.netmask, sizeof entry.netmask));
                return FPDSCAN_OK;
            }
        }
        placement->off_subnet = 1;
        return FPDSCAN_OK;
    } catch (...) {
        // Only memory can run out here; the find stays unplaced.
        std::memset(placement, 0, sizeof *placement);
        return FPDSCAN_OK;
    }
}

}  // namespace capi
