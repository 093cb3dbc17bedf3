/*
 * Fills a device record's arrival fields in two stages: first what the datagram itself carries,
 * then what the cached interface list adds. Resolve gets the adapter from Find, lets
 * ChooseArrivalAddress pick one of its addresses and writes that as text. Both pass pointers into
 * the cached list, which hold only until Find rereads it.
 */
#include "capi/arrival_resolver.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace capi {

namespace {

// The casts come before the shifts because an octet of 128 or more, promoted to int, would not fit
// once moved up 24 bits.
uint32_t FromOctets(const unsigned char* o) {
    return static_cast<uint32_t>(o[0]) << 24 | static_cast<uint32_t>(o[1]) << 16 |
           static_cast<uint32_t>(o[2]) << 8 | o[3];
}

void WriteText(uint32_t address, char (&field)[16]) {
    std::snprintf(field, sizeof field, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255,
                  (address >> 8) & 255, address & 255);
}

// Dotted text to host order; false for anything else.
bool ParseAddress(const char* text, uint32_t* address) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (std::sscanf(text, "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    *address = a << 24 | b << 16 | c << 8 | d;
    return true;
}

template <std::size_t N>
void CopyText(const std::string& text, char (&field)[N]) {
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

constexpr std::chrono::seconds kRereadInterval(1);

}  // namespace

const libutil::platform::InterfaceAddress* ChooseArrivalAddress(
    const libutil::platform::InterfaceDescription& adapter, uint32_t destination,
    uint32_t sender) {
    if (adapter.addresses.empty()) return nullptr;
    for (const auto& a : adapter.addresses)
        if (a.address == destination) return &a;
    for (const auto& a : adapter.addresses)
        if (a.netmask != 0 && (a.address & a.netmask) == (sender & a.netmask)) return &a;
    return &adapter.addresses.front();
}

const libutil::platform::InterfaceDescription* ArrivalResolver::Find(uint32_t index) {
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& d : m_interfaces)
            if (d.index == index) return &d;
        const auto now = std::chrono::steady_clock::now();
        // The second pass only searches the list just read. m_read lets the very first read
        // through, when m_readAt holds no real time yet.
        if (pass == 1 || (m_read && now - m_readAt < kRereadInterval)) return nullptr;
        m_read = true;
        // Stamped before the read, so a failed one also waits out the interval.
        m_readAt = now;
        if (!libutil::platform::DescribeInterfaces(&m_interfaces)) m_interfaces.clear();
    }
    return nullptr;
}

void ArrivalResolver::Resolve(const libutil::platform::DatagramArrival& arrival,
                              fpdscan_net_device* device) {
    if (!arrival.known) return;
    const uint32_t destination = FromOctets(arrival.destination);
    // Written before the lookup, so destination and index stand even when the interface is not
    // found.
    WriteText(destination, device->arrival_destination);
    device->arrival_interface_index = arrival.interfaceIndex;
    try {
        const libutil::platform::InterfaceDescription* adapter = Find(arrival.interfaceIndex);
        if (adapter == nullptr) return;
        CopyText(adapter->name, device->arrival_interface);
        CopyText(adapter->friendlyName, device->arrival_friendly_name);
        uint32_t sender = 0;
        if (!ParseAddress(device->ip_address, &sender)) sender = 0;
        const auto* local = ChooseArrivalAddress(*adapter, destination, sender);
        if (local == nullptr) return;
        WriteText(local->address, device->arrival_address);
        WriteText(local->netmask, device->arrival_netmask);
    } catch (const std::exception&) {
        // Memory ran out reading the interface list: the record goes without the names.
    }
}

}  // namespace capi
