// ConflictTracker: address conflicts among the network devices of a run: another serial
// answering from an address already seen, or a serial answering from a second address. It
// remembers the first serial of each address and the first address of each serial, for at
// most `limit` devices, so that invented serials cannot grow the memory without end.
#ifndef FPDSCAN_TOOLS_FPDSCAN_CONFLICT_TRACKER_H
#define FPDSCAN_TOOLS_FPDSCAN_CONFLICT_TRACKER_H

#include <cstddef>
#include <string>
#include <unordered_map>

#include "device_table.h"
#include "found_device.h"

namespace fpdcli {

class ConflictTracker {
public:
    explicit ConflictTracker(std::size_t limit = kRememberedDeviceLimit) : m_limit(limit) {}

    // The conflict a newly found network device is in: "address", "serial" or null. Each
    // device found in a conflict counts once.
    const char* Check(const FoundDevice& device);

    std::size_t Count() const { return m_count; }

private:
    std::size_t m_limit;
    std::size_t m_count = 0;
    std::unordered_map<std::string, std::string> m_serialOfAddress;
    std::unordered_map<std::string, std::string> m_addressOfSerial;
};

}  // namespace fpdcli

#endif
