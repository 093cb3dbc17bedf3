/*
 * Tracks present devices in a list, with a map from key to list node and a count of network
 * serials that must change along with it. Each answer goes to Seen, and EndRound then closes the
 * round and drops what stayed silent too long.
 */
#include "watch_tracker.h"

#include <algorithm>

namespace fpdcli {

WatchTracker::WatchTracker(int lostAfter, std::size_t limit)
    : m_lostAfter(std::max(1, lostAfter)), m_limit(limit) {}

std::optional<WatchEvent> WatchTracker::Seen(const FoundDevice& device) {
    std::string key = DeviceKey(device);
    const auto found = m_byKey.find(key);
    if (found != m_byKey.end()) {
        Entry& entry = *found->second;
        entry.seenThisRound = true;
        entry.missed = 0;
        if (entry.device.productCode == device.productCode &&
            entry.device.configByte == device.configByte)
            return std::nullopt;
        entry.device = device;
        return WatchEvent{'=', device};
    }
    const bool network = device.source == DeviceSource::Network;
    // The key is new but the serial is present, so this is a change. The entry under the old key
    // stays until it has missed enough rounds itself.
    const bool moved = network && m_serialCount.count(device.serial) != 0;
    if (m_entries.size() >= m_limit) {
        m_full = true;
        return WatchEvent{moved ? '=' : '+', device};
    }
    m_entries.push_back(Entry{key, device, 0, true});
    // The map can keep iterators because those of a std::list stay valid while other entries come
    // and go.
    m_byKey.emplace(std::move(key), std::prev(m_entries.end()));
    if (network) ++m_serialCount[device.serial];
    return WatchEvent{moved ? '=' : '+', device};
}

std::vector<WatchEvent> WatchTracker::EndRound() {
    std::vector<WatchEvent> events;
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        if (!entry->seenThisRound) ++entry->missed;
        entry->seenThisRound = false;
        // Taken before Forget, which erases the node.
        const auto next = std::next(entry);
        if (entry->missed >= m_lostAfter) {
            events.push_back(WatchEvent{'-', entry->device});
            Forget(entry);
        }
        entry = next;
    }
    return events;
}

void WatchTracker::Forget(Entries::iterator entry) {
    if (entry->device.source == DeviceSource::Network) {
        const auto serial = m_serialCount.find(entry->device.serial);
        // Dropping the count at zero makes the serial's next appearance a '+' again.
        if (serial != m_serialCount.end() && --serial->second == 0) m_serialCount.erase(serial);
    }
    m_byKey.erase(entry->key);
    m_entries.erase(entry);
}

}  // namespace fpdcli
