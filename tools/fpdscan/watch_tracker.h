// WatchTracker: the device table of --watch. It is fed the devices that answer and the ends
// of scan rounds, and returns the events to print: '+' when a device appears (first answer,
// or first answer after it was lost), '=' when a present device answers changed (another
// product code or configuration byte, or a known serial from a new address), '-' when a
// present device has missed `lostAfter` rounds in a row; a lost device leaves the table.
// Lookups are by hash, so a round costs time in proportion to the answers it brings. At most
// `limit` devices are remembered: a new device beyond that is reported as '+' every time it
// answers and never as lost, so that invented serials cannot grow the memory without end.
// It does no I/O and keeps no clock.
#ifndef FPDSCAN_TOOLS_FPDSCAN_WATCH_TRACKER_H
#define FPDSCAN_TOOLS_FPDSCAN_WATCH_TRACKER_H

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "device_table.h"
#include "found_device.h"

namespace fpdcli {

struct WatchEvent {
    char kind;  // '+', '=' or '-'
    FoundDevice device;
};

class WatchTracker {
public:
    // `lostAfter` is at least 1.
    explicit WatchTracker(int lostAfter, std::size_t limit = kRememberedDeviceLimit);

    // A device answered in the current round. Returns a '+' event when it was not present,
    // a '=' event (with the device as it answered now) when it changed.
    std::optional<WatchEvent> Seen(const FoundDevice& device);

    // Ends the current round: every present device that did not answer in it misses one
    // more round. Returns the '-' events, in the order the devices appeared.
    std::vector<WatchEvent> EndRound();

    std::size_t PresentCount() const { return m_entries.size(); }

    // True once a device was turned away because `limit` devices were remembered.
    bool Full() const { return m_full; }

private:
    struct Entry {
        std::string key;
        FoundDevice device;
        int missed = 0;
        bool seenThisRound = false;
    };
    using Entries = std::list<Entry>;  // in order of appearance

    void Forget(Entries::iterator entry);

    int m_lostAfter;
    std::size_t m_limit;
    bool m_full = false;
    Entries m_entries;
    std::unordered_map<std::string, Entries::iterator> m_byKey;
    std::unordered_map<std::string, std::size_t> m_serialCount;  // network serials present
};

}  // namespace fpdcli

#endif
