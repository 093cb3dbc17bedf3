/*
 * Compares a network reply with the first pairing stored for its address and for its serial, then
 * stores whichever half is new.
 */
#include "conflict_tracker.h"

namespace fpdcli {

const char* ConflictTracker::Check(const FoundDevice& device) {
    if (device.source != DeviceSource::Network) return nullptr;
    const auto address = m_serialOfAddress.find(device.address);
    const auto serial = m_addressOfSerial.find(device.serial);
    const bool sharedAddress = address != m_serialOfAddress.end() && address->second != device.serial;
    const bool sharedSerial = serial != m_addressOfSerial.end() && serial->second != device.address;
    // At the limit the set stops growing, yet the conflict is still returned.
    if (sharedAddress && m_conflictAddresses.size() < m_limit)
        m_conflictAddresses.insert(device.address);
    if (sharedSerial && m_conflictSerials.size() < m_limit) m_conflictSerials.insert(device.serial);
    // A stored pairing is never overwritten: after A/S1, a reply A/S2 returns "address" and, below
    // the limit, stores S2 with A.
    if (m_serialOfAddress.size() < m_limit && address == m_serialOfAddress.end())
        m_serialOfAddress.emplace(device.address, device.serial);
    if (m_addressOfSerial.size() < m_limit && serial == m_addressOfSerial.end())
        m_addressOfSerial.emplace(device.serial, device.address);
    return sharedAddress ? "address" : sharedSerial ? "serial" : nullptr;
}

}  // namespace fpdcli
