// WatchTracker: the device table of --watch. It is fed the devices that answer and the ends
// of scan rounds, and returns the events to print: '+' when a device appears (first answer,
// or first answer after it was lost), '-' when a present device has missed `lostAfter`
// rounds in a row; a lost device leaves the table. It does no I/O and keeps no clock.
#ifndef FPDSCAN_TOOLS_FPDSCAN_WATCH_TRACKER_H
#define FPDSCAN_TOOLS_FPDSCAN_WATCH_TRACKER_H

#include <optional>
#include <string>
#include <vector>

#include "found_device.h"

namespace fpdcli {

struct WatchEvent {
    char kind;  // '+' or '-'
    FoundDevice device;
};

class WatchTracker {
public:
    // `lostAfter` is at least 1.
    explicit WatchTracker(int lostAfter);

    // A device answered in the current round. Returns a '+' event when it was not present.
    std::optional<WatchEvent> Seen(const FoundDevice& device);

    // Ends the current round: every present device that did not answer in it misses one
    // more round. Returns the '-' events, in the order the devices appeared.
    std::vector<WatchEvent> EndRound();

    std::size_t PresentCount() const { return m_entries.size(); }

private:
    struct Entry {
        std::string key;
        FoundDevice device;
        int missed = 0;
        bool seenThisRound = false;
    };
    int m_lostAfter;
    std::vector<Entry> m_entries;  // in order of appearance
};

}  // namespace fpdcli

#endif
