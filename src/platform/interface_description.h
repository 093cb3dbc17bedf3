// What the system says about one network interface, found by the index that a datagram's
// packet information carries: its name (as the adapter list names it), its friendly name
// where the system has one, and its IPv4 addresses with their netmasks.
#ifndef FPDSCAN_PLATFORM_INTERFACE_DESCRIPTION_H
#define FPDSCAN_PLATFORM_INTERFACE_DESCRIPTION_H

#include <cstdint>
#include <string>
#include <vector>

namespace libutil {
namespace platform {

struct InterfaceAddress {
    uint32_t address;  // host order
    uint32_t netmask;  // host order; 0 when the system gives none
};

struct InterfaceDescription {
    uint32_t index = 0;
    std::string name;          // Linux "eth1"; Windows the adapter's name (a GUID text)
    std::string friendlyName;  // Windows "Ethernet 2" (UTF-8); elsewhere the name
    std::vector<InterfaceAddress> addresses;
};

// Every interface that has an index, in the system's order. False when the list cannot be
// read. May throw std::bad_alloc.
bool DescribeInterfaces(std::vector<InterfaceDescription>* interfaces);

}  // namespace platform
}  // namespace libutil

#endif  // FPDSCAN_PLATFORM_INTERFACE_DESCRIPTION_H
