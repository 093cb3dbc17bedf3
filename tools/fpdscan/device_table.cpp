#include "device_table.h"

namespace fpdcli {

bool DeviceTable::Add(const FoundDevice& device) {
    if (!m_keys.insert(DeviceKey(device)).second) return false;
    if (device.source == DeviceSource::Network)
        ++m_networkCount;
    else
        ++m_usbCount;
    return true;
}

}  // namespace fpdcli
