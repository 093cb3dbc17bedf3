/*
 * Holds devices in a list, in order of first appearance, with a map from DeviceKey to list
 * position and a queue of the keys of down devices. One mutex guards it all; the public methods
 * take it once and hand out copies. EndRound only reports silent devices: an entry goes down when
 * Apply gets a '-' event, and it leaves the list only through Evict.
 */
#include "serve_inventory.h"

#include <algorithm>

namespace fpdcli {

// Call with m_mutex held. The map can store list iterators because std::list keeps them valid
// while other entries come and go.
Inventory::Entries::iterator Inventory::Find(const FoundDevice& device) {
    const auto found = m_byKey.find(DeviceKey(device));
    return found == m_byKey.end() ? m_entries.end() : found->second;
}

void Inventory::Seen(const FoundDevice& device, WallClock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto entry = Find(device);
    // An answer does not revive a down entry; that takes an event through Apply, which also takes
    // its key off m_lostOrder.
    if (entry != m_entries.end() && entry->up) entry->lastSeen = now;
}

void Inventory::Apply(const WatchEvent& event, WallClock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto entry = Find(event.device);
    if (event.kind == '-') {
        // A repeated '-' must stop here, or the key would stand in m_lostOrder twice.
        if (entry == m_entries.end() || !entry->up) return;
        entry->up = false;
        entry->mark = '-';
        entry->markedAt = now;
        m_lostOrder.push_back(DeviceKey(entry->device));
        Evict();
        return;
    }
    if (entry == m_entries.end()) {
        // Down entries count towards the limit too, while a known device can return even when the
        // list is full.
        if (m_entries.size() >= m_limit) {
            ++m_turnedAway;
            return;
        }
        InventoryEntry fresh;
        fresh.firstSeen = now;
        m_entries.push_back(fresh);
        entry = std::prev(m_entries.end());
        m_byKey.emplace(DeviceKey(event.device), entry);
    } else if (!entry->up) {
        // A key left here would let Evict erase the entry while the device is present.
        const auto lost = std::find(m_lostOrder.begin(), m_lostOrder.end(), DeviceKey(entry->device));
        if (lost != m_lostOrder.end()) m_lostOrder.erase(lost);
    }
    entry->device = event.device;
    entry->lastSeen = now;
    entry->markedAt = now;
    entry->mark = event.kind;
    entry->up = true;
}

// Drops the oldest losses beyond kLostKept.
void Inventory::Evict() {
    while (m_lostOrder.size() > kLostKept) {
        const auto found = m_byKey.find(m_lostOrder.front());
        m_lostOrder.pop_front();
        if (found == m_byKey.end()) continue;
        m_entries.erase(found->second);
        m_byKey.erase(found);
    }
}

std::vector<FoundDevice> Inventory::EndRound(WallClock::time_point roundStart,
                                             WallClock::time_point now, double durationSeconds,
                                             std::uint64_t repliesDropped,
                                             std::optional<unsigned long long> receiveDrops) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<FoundDevice> stale;
    ++m_figures.scans;
    m_figures.lastDurationSeconds = durationSeconds;
    m_figures.durationSecondsSum += durationSeconds;
    m_figures.repliesDropped += repliesDropped;
    m_figures.receiveDrops = receiveDrops;
    HistoryPoint point;
    point.time = now;
    for (const auto& entry : m_entries) {
        if (!entry.up) continue;
        // An answer at exactly roundStart counts as in time. Stale devices are still up, so the
        // sample counts them as well.
        if (entry.lastSeen < roundStart) stale.push_back(entry.device);
        if (entry.device.source == DeviceSource::Network)
            ++point.network;
        else
            ++point.usb;
    }
    m_history.push_back(point);
    // The count cap bites first when rounds come faster than one a second: at two a second, 3600
    // points span 30 minutes.
    while (!m_history.empty() &&
           (m_history.front().time < now - kHistorySpan || m_history.size() > kHistoryPoints))
        m_history.pop_front();
    return stale;
}

void Inventory::SetAdapters(std::optional<std::vector<LocalAddress>> adapters) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_adapters = std::move(adapters);
}

void Inventory::SetReceiveDrops(std::optional<unsigned long long> receiveDrops) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_figures.receiveDrops = receiveDrops;
}

std::vector<InventoryEntry> Inventory::Devices() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<InventoryEntry>(m_entries.begin(), m_entries.end());
}

std::vector<HistoryPoint> Inventory::History() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<HistoryPoint>(m_history.begin(), m_history.end());
}

ScanFigures Inventory::Figures() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_figures;
}

std::optional<std::vector<LocalAddress>> Inventory::Adapters() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_adapters;
}

std::size_t Inventory::TurnedAway() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_turnedAway;
}

}  // namespace fpdcli
