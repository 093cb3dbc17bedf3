// DevicePlacement: where a network device sits among this machine's adapters, as the C
// interface places it (the adapter its reply arrived on when the library told, else the
// adapter whose subnet holds its address). The scan and serve sessions share it, so that a
// row and a served record name the same adapter.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DEVICE_PLACEMENT_H
#define FPDSCAN_TOOLS_FPDSCAN_DEVICE_PLACEMENT_H

#include <fpdscan/fpdscan_c.h>

#include <optional>
#include <string>
#include <vector>

#include "found_device.h"
#include "scan_environment.h"

namespace fpdcli {

class DevicePlacement {
public:
    // `local`: the machine's adapters, or nullopt when they could not be listed; `from`: the
    // address a scan is sent from ("" for every adapter).
    DevicePlacement(const std::optional<std::vector<LocalAddress>>& local, std::string from);

    // Fills the adapter, local address, off-subnet flag and subnets of a network device.
    void Place(FoundDevice& device) const;

private:
    bool m_known;
    std::vector<fpdscan_adapter> m_adapters;
    std::string m_from;
};

}  // namespace fpdcli

#endif
