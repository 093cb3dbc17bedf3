// ConflictTracker: address conflicts among the network devices of a run: another serial
// answering from an address already seen, or a serial answering from a second address. It
// remembers the first serial of each address and the first address of each serial, for at
// most `limit` devices, so that invented serials cannot grow the memory without end.
#ifndef FPDSCAN_TOOLS_FPDSCAN_CONFLICT_TRACKER_H
#define FPDSCAN_TOOLS_FPDSCAN_CONFLICT_TRACKER_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "device_table.h"
#include "found_device.h"

namespace fpdcli {

class ConflictTracker {
public:
    explicit ConflictTracker(std::size_t limit = kRememberedDeviceLimit) : m_limit(limit) {}

    // The conflict a newly found network device reveals: "address", "serial" (when it
    // reveals both, "address") or null.
    const char* Check(const FoundDevice& device);

    // The addresses answered from by more than one serial plus the serials answering from
    // more than one address: the same whatever order the replies came in.
    std::size_t Count() const { return m_conflictAddresses.size() + m_conflictSerials.size(); }

private:
    std::size_t m_limit;
    std::unordered_set<std::string> m_conflictAddresses;
    std::unordered_set<std::string> m_conflictSerials;
    std::unordered_map<std::string, std::string> m_serialOfAddress;
    std::unordered_map<std::string, std::string> m_addressOfSerial;
};

}  // namespace fpdcli

#endif
