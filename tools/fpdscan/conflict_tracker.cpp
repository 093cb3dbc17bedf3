#include "conflict_tracker.h"

namespace fpdcli {

const char* ConflictTracker::Check(const FoundDevice& device) {
    if (device.source != DeviceSource::Network) return nullptr;
    const char* conflict = nullptr;
    const auto address = m_serialOfAddress.find(device.address);
    const auto serial = m_addressOfSerial.find(device.serial);
    if (address != m_serialOfAddress.end() && address->second != device.serial)
        conflict = "address";
    else if (serial != m_addressOfSerial.end() && serial->second != device.address)
        conflict = "serial";
    if (m_serialOfAddress.size() < m_limit && address == m_serialOfAddress.end())
        m_serialOfAddress.emplace(device.address, device.serial);
    if (m_addressOfSerial.size() < m_limit && serial == m_addressOfSerial.end())
        m_addressOfSerial.emplace(device.serial, device.address);
    if (conflict != nullptr) ++m_count;
    return conflict;
}

}  // namespace fpdcli
