/*
 * Carries strings into the fixed-size C records of fpdscan_place_device and its answer back into
 * the device. The constructor converts the adapter list once, and Place reuses it for each network
 * device.
 */
#include "device_placement.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace fpdcli {

namespace {

// Taking the array by reference lets N be deduced. Longer text is cut to leave room for the
// terminator: with N = 16, 20 bytes become 15 and a zero.
template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

DevicePlacement::DevicePlacement(const std::optional<std::vector<LocalAddress>>& local,
                                 std::string from)
    : m_known(local.has_value()), m_from(std::move(from)) {
    if (!local) return;
    for (const LocalAddress& address : *local) {
        fpdscan_adapter adapter;
        std::memset(&adapter, 0, sizeof adapter);
        CopyText(adapter.name, address.adapter);
        CopyText(adapter.address, address.address);
        CopyText(adapter.netmask, address.mask);
        m_adapters.push_back(adapter);
    }
}

void DevicePlacement::Place(FoundDevice& device) const {
    if (device.source != DeviceSource::Network) return;
    fpdscan_net_device record;
    std::memset(&record, 0, sizeof record);
    CopyText(record.ip_address, device.address);
    CopyText(record.arrival_interface, device.arrivalInterface);
    CopyText(record.arrival_address, device.arrivalAddress);
    CopyText(record.arrival_netmask, device.arrivalMask);
    // A known list that is empty is still known: the pointer is not null then.
    static const fpdscan_adapter kNone{};
    // data() of an empty vector may be null, which would look like an unknown list; kNone goes
    // with a count of 0 instead.
    const fpdscan_adapter* adapters =
        !m_known ? nullptr : m_adapters.empty() ? &kNone : m_adapters.data();
    fpdscan_placement placement;
    // On failure the device keeps the values it came with, and `placement`, which is not
    // initialised here, is never read.
    if (fpdscan_place_device(&record, adapters, m_adapters.size(), m_from.c_str(), &placement) !=
        FPDSCAN_OK)
        return;
    device.interfaceName = placement.adapter;
    device.localAddress = placement.local_address;
    device.offSubnet = placement.off_subnet != 0;
    device.localSubnet = placement.local_subnet;
    device.detectorSubnet = placement.detector_subnet;
    device.adapterSubnet = placement.adapter_subnet;
}

}  // namespace fpdcli
