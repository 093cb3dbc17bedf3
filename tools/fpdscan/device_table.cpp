/*
 * Reports a device as new when its key is not yet stored; past m_limit new devices are counted
 * without being stored.
 */
#include "device_table.h"

namespace fpdcli {

bool DeviceTable::Add(const FoundDevice& device) {
    std::string key = DeviceKey(device);
    if (m_keys.count(key) != 0) return false;
    if (m_keys.size() < m_limit)
        m_keys.insert(std::move(key));
    else
        m_full = true;
    if (device.source == DeviceSource::Network)
        ++m_networkCount;
    else
        ++m_usbCount;
    return true;
}

}  // namespace fpdcli
