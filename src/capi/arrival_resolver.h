// Turns the arrival of a reply (destination address and interface index) into the arrival
// fields of fpdscan_net_device: the local address, its netmask, the interface's name and
// friendly name. The system's interface list is read on first need and again when an index
// is not in it (at most once a second), so that a burst of replies costs one read.
// Used on one scanner's drain thread only.
#ifndef FPDSCAN_CAPI_ARRIVAL_RESOLVER_H
#define FPDSCAN_CAPI_ARRIVAL_RESOLVER_H

#include <fpdscan/fpdscan_c.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/datagram_arrival.h"
#include "platform/interface_description.h"

namespace capi {

// The address of `adapter` that a datagram from `sender` to `destination` (all host order)
// arrived on: `destination` itself when the adapter has it, else the adapter's address whose
// subnet holds the sender, else its first. Null when the adapter has no IPv4 address.
const libutil::platform::InterfaceAddress* ChooseArrivalAddress(
    const libutil::platform::InterfaceDescription& adapter, uint32_t destination,
    uint32_t sender);

class ArrivalResolver {
public:
    // Fills the arrival fields of `device`, whose ip_address is set already; leaves them zero
    // when the arrival is unknown. Never throws.
    void Resolve(const libutil::platform::DatagramArrival& arrival, fpdscan_net_device* device);

private:
    const libutil::platform::InterfaceDescription* Find(uint32_t index);

    std::vector<libutil::platform::InterfaceDescription> m_interfaces;
    std::chrono::steady_clock::time_point m_readAt{};
    bool m_read = false;
};

}  // namespace capi

#endif
