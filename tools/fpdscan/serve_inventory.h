// Inventory: what `fpdscan serve` knows, shared between the scan loop (which writes) and the
// HTTP server's thread (which reads). It keeps every device the watch rules made present,
// with its first and last answer, and a device they declared lost, marked down, until
// kLostKept newer losses push it out, so that a monitoring engine sees it go to 0 rather than
// vanish. The count of present devices is sampled at each round's end for the last hour.
// At most `limit` devices are kept: a sender inventing serials cannot grow it without end.
#ifndef FPDSCAN_TOOLS_FPDSCAN_SERVE_INVENTORY_H
#define FPDSCAN_TOOLS_FPDSCAN_SERVE_INVENTORY_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "found_device.h"
#include "scan_environment.h"
#include "watch_tracker.h"

namespace fpdcli {

using WallClock = std::chrono::system_clock;

struct InventoryEntry {
    FoundDevice device;
    WallClock::time_point firstSeen;
    WallClock::time_point lastSeen;
    WallClock::time_point markedAt;  // time of the last '+', '=' or '-'
    char mark = '+';                 // the last event: '+', '=' or '-'
    bool up = true;
};

struct HistoryPoint {
    WallClock::time_point time;
    std::size_t network = 0;
    std::size_t usb = 0;
};

struct ScanFigures {
    std::uint64_t scans = 0;         // rounds completed
    double lastDurationSeconds = 0;  // the last round's sending and listing time
    double durationSecondsSum = 0;
    std::uint64_t repliesDropped = 0;  // replies that outran the scan loop (DeviceSink)
    std::optional<unsigned long long> receiveDrops;  // the system's socket counter
};

class Inventory {
public:
    static constexpr std::size_t kLostKept = 256;
    static constexpr std::size_t kDefaultLimit = 4096;
    static constexpr auto kHistorySpan = std::chrono::hours(1);
    static constexpr std::size_t kHistoryPoints = 3600;

    explicit Inventory(std::size_t limit = kDefaultLimit) : m_limit(limit) {}

    // A device answered (already placed on its adapter): its last-seen time moves on.
    void Seen(const FoundDevice& device, WallClock::time_point now);
    // A watch event: '+' and '=' make the device present with its current fields, '-' marks
    // it down.
    void Apply(const WatchEvent& event, WallClock::time_point now);
    // A round that began at `roundStart` ended: its figures and a sample of the present
    // count. Returns the present devices that did not answer in it.
    std::vector<FoundDevice> EndRound(WallClock::time_point roundStart, WallClock::time_point now,
                                      double durationSeconds, std::uint64_t repliesDropped,
                                      std::optional<unsigned long long> receiveDrops);
    void SetAdapters(std::optional<std::vector<LocalAddress>> adapters);
    void SetReceiveDrops(std::optional<unsigned long long> receiveDrops);

    // Copies for rendering, in order of first appearance.
    std::vector<InventoryEntry> Devices() const;
    std::vector<HistoryPoint> History() const;
    ScanFigures Figures() const;
    std::optional<std::vector<LocalAddress>> Adapters() const;
    // Answers of new devices not kept because `limit` devices were.
    std::size_t TurnedAway() const;

private:
    using Entries = std::list<InventoryEntry>;
    Entries::iterator Find(const FoundDevice& device);
    void Evict();

    mutable std::mutex m_mutex;
    std::size_t m_limit;
    std::size_t m_turnedAway = 0;
    Entries m_entries;
    std::unordered_map<std::string, Entries::iterator> m_byKey;
    std::deque<std::string> m_lostOrder;  // keys of down devices, oldest loss first
    std::deque<HistoryPoint> m_history;
    ScanFigures m_figures;
    std::optional<std::vector<LocalAddress>> m_adapters;
};

}  // namespace fpdcli

#endif
