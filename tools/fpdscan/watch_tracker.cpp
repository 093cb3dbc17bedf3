#include "watch_tracker.h"

#include <algorithm>

namespace fpdcli {

WatchTracker::WatchTracker(int lostAfter) : m_lostAfter(std::max(1, lostAfter)) {}

std::optional<WatchEvent> WatchTracker::Seen(const FoundDevice& device) {
    const std::string key = DeviceKey(device);
    for (auto& entry : m_entries) {
        if (entry.key == key) {
            entry.seenThisRound = true;
            entry.missed = 0;
            return std::nullopt;
        }
    }
    m_entries.push_back(Entry{key, device, 0, true});
    return WatchEvent{'+', device};
}

std::vector<WatchEvent> WatchTracker::EndRound() {
    std::vector<WatchEvent> events;
    std::vector<Entry> kept;
    for (auto& entry : m_entries) {
        if (!entry.seenThisRound) ++entry.missed;
        entry.seenThisRound = false;
        if (entry.missed >= m_lostAfter)
            events.push_back(WatchEvent{'-', entry.device});
        else
            kept.push_back(std::move(entry));
    }
    m_entries = std::move(kept);
    return events;
}

}  // namespace fpdcli
