// DeviceTable: the devices reported so far, each once. It remembers the key (DeviceKey) of
// every device it has seen and tells whether a record is a new device or a repeat, such as
// the second answer of a detector that replies to both generations or to a repeated scan.
// It remembers at most `limit` devices: a new device beyond that counts and is shown every
// time it answers, so that a sender inventing serials cannot grow the memory without end.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DEVICE_TABLE_H
#define FPDSCAN_TOOLS_FPDSCAN_DEVICE_TABLE_H

#include <cstddef>
#include <string>
#include <unordered_set>

#include "found_device.h"

namespace fpdcli {

// How many distinct devices a run remembers for removing repeats.
constexpr std::size_t kRememberedDeviceLimit = 65536;

class DeviceTable {
public:
    explicit DeviceTable(std::size_t limit = kRememberedDeviceLimit) : m_limit(limit) {}

    // Records `device`; returns true when no device of the same key was recorded before
    // (always for a device turned away because the table is full).
    bool Add(const FoundDevice& device);

    std::size_t NetworkCount() const { return m_networkCount; }
    std::size_t UsbCount() const { return m_usbCount; }
    std::size_t Count() const { return m_networkCount + m_usbCount; }

    // True once a device was turned away because the table was full.
    bool Full() const { return m_full; }

private:
    std::size_t m_limit;
    bool m_full = false;
    std::unordered_set<std::string> m_keys;
    std::size_t m_networkCount = 0;
    std::size_t m_usbCount = 0;
};

}  // namespace fpdcli

#endif
