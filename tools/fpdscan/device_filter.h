// DeviceFilter: the --filter rules. Each rule is KEY=GLOB (fnmatch patterns):
//   serial=  the serial number of a network device
//   product= the product code in decimal, or its model name ("model 4")
//   address= the sender address of a network device
//   name=    the name of a USB device
// Rules with the same key are alternatives; rules with different keys must all hold. A USB
// device has no serial or address, so a serial= or address= rule excludes it; a name= rule
// excludes network devices. With no rule every device passes.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DEVICE_FILTER_H
#define FPDSCAN_TOOLS_FPDSCAN_DEVICE_FILTER_H

#include <map>
#include <string>
#include <vector>

#include "found_device.h"

namespace fpdcli {

class DeviceFilter {
public:
    // Adds the rule `text` ("serial=AB*"); returns an empty string, or a message saying why
    // the rule is not valid (no '=', unknown key).
    std::string AddRule(const std::string& text);

    bool Matches(const FoundDevice& device) const;

    bool Empty() const { return m_patterns.empty(); }

private:
    std::map<std::string, std::vector<std::string>> m_patterns;  // key -> alternatives
};

}  // namespace fpdcli

#endif
