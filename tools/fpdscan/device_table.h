// DeviceTable: the devices reported so far, each once. It remembers the key (DeviceKey) of
// every device it has seen and tells whether a record is a new device or a repeat, such as
// the second answer of a detector that replies to both generations or to a repeated scan.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DEVICE_TABLE_H
#define FPDSCAN_TOOLS_FPDSCAN_DEVICE_TABLE_H

#include <cstddef>
#include <string>
#include <unordered_set>

#include "found_device.h"

namespace fpdcli {

class DeviceTable {
public:
    // Records `device`; returns true when no device of the same key was recorded before.
    bool Add(const FoundDevice& device);

    std::size_t NetworkCount() const { return m_networkCount; }
    std::size_t UsbCount() const { return m_usbCount; }
    std::size_t Count() const { return m_networkCount + m_usbCount; }

private:
    std::unordered_set<std::string> m_keys;
    std::size_t m_networkCount = 0;
    std::size_t m_usbCount = 0;
};

}  // namespace fpdcli

#endif
