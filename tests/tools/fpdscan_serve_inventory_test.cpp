/*
 * Feeds watch events, sightings and round ends to an inventory with invented times, then reads
 * back its device list, history and counters. Events add, change or lose a device, a sighting only
 * refreshes one that is up, and closing a round reports who was silent and stores one sample. The
 * last test fills a client's event queue to its count limit and then to its byte limit, checking
 * that further messages are refused.
 */
#include "serve_inventory.h"

#include <gtest/gtest.h>

#include "fpdscan_test_records.h"
#include "serve_sse.h"

namespace fpdcli {
namespace {

using testing_records::Net;
using testing_records::Usb;

// A fixed start keeps the results independent of the real clock; other times are offsets from it.
const WallClock::time_point kT0 = WallClock::time_point(std::chrono::seconds(1798000000));

WatchEvent Event(char kind, const FoundDevice& d) { return WatchEvent{kind, d}; }

TEST(ServeInventory, KeepsFirstAndLastSeenAndMarksALostDeviceDownUntilItReturns) {
    Inventory inventory;
    const auto a = Net("10.77.0.2", "AAAA000000001", 229);
    inventory.Apply(Event('+', a), kT0);
    inventory.Seen(a, kT0 + std::chrono::seconds(2));
    auto changed = a;
    changed.configByte = 7;
    inventory.Apply(Event('=', changed), kT0 + std::chrono::seconds(4));
    auto devices = inventory.Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].firstSeen, kT0);
    EXPECT_EQ(devices[0].lastSeen, kT0 + std::chrono::seconds(4));
    EXPECT_EQ(devices[0].mark, '=');
    EXPECT_EQ(devices[0].device.configByte, 7);

    // The loss at +10 s clears up but leaves lastSeen at +4 s, the last time the device really
    // answered.
    inventory.Apply(Event('-', a), kT0 + std::chrono::seconds(10));
    inventory.Seen(a, kT0 + std::chrono::seconds(11));  // no answer moves a lost device
    devices = inventory.Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_FALSE(devices[0].up);
    EXPECT_EQ(devices[0].lastSeen, kT0 + std::chrono::seconds(4));

    inventory.Apply(Event('+', a), kT0 + std::chrono::seconds(20));
    devices = inventory.Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_TRUE(devices[0].up);
    EXPECT_EQ(devices[0].firstSeen, kT0) << "the first sighting of the run stays";
}

TEST(ServeInventory, ForgetsTheOldestLossesAndTurnsAwayDevicesBeyondItsLimit) {
    // The limit is ten above the number of lost devices kept, so one test can reach both bounds.
    Inventory inventory(Inventory::kLostKept + 10);
    std::vector<FoundDevice> devices;
    for (std::size_t i = 0; i < Inventory::kLostKept + 10; ++i) {
        devices.push_back(Net("10.77.0.2", "S" + std::to_string(i), 229));
        inventory.Apply(Event('+', devices.back()), kT0);
    }
    // The loop has filled the inventory exactly, so this device is counted in TurnedAway and not
    // stored.
    inventory.Apply(Event('+', Net("10.77.0.3", "ONE-TOO-MANY", 229)), kT0);
    EXPECT_EQ(inventory.TurnedAway(), 1u);
    // The losses share one timestamp, so the time alone cannot rank them. S0 to S9, added and lost
    // first, are the ones dropped, which leaves S10 at the front.
    for (const auto& d : devices) inventory.Apply(Event('-', d), kT0 + std::chrono::seconds(1));
    const auto kept = inventory.Devices();
    ASSERT_EQ(kept.size(), Inventory::kLostKept);
    EXPECT_EQ(kept.front().device.serial, "S10") << "the ten oldest losses are gone";
    // Room again for a new device.
    inventory.Apply(Event('+', Net("10.77.0.3", "NEW", 229)), kT0 + std::chrono::seconds(2));
    EXPECT_EQ(inventory.Devices().back().device.serial, "NEW");
}

TEST(ServeInventory, ARoundNamesThePresentDevicesThatMissedItAndSamplesTheCount) {
    Inventory inventory;
    const auto a = Net("10.77.0.2", "A", 229), b = Net("10.77.0.3", "B", 229);
    const auto u = Usb("panel", 146);
    for (const auto& d : {a, b, u}) inventory.Apply(Event('+', d), kT0);
    const auto roundStart = kT0 + std::chrono::seconds(2);
    inventory.Seen(a, roundStart + std::chrono::milliseconds(10));
    inventory.Seen(u, roundStart + std::chrono::milliseconds(10));
    // B was last seen at kT0, two seconds before the round began, so it alone is stale; the other
    // two answered 10 ms into it.
    const auto stale = inventory.EndRound(roundStart, roundStart + std::chrono::seconds(2), 0.25,
                                          3, 17ull);
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_EQ(stale[0].serial, "B");
    const auto history = inventory.History();
    ASSERT_EQ(history.size(), 1u);
    // B still counts here: missing a round does not take a device down, only a '-' event does.
    EXPECT_EQ(history[0].network, 2u);
    EXPECT_EQ(history[0].usb, 1u);
    const auto figures = inventory.Figures();
    EXPECT_EQ(figures.scans, 1u);
    EXPECT_EQ(figures.repliesDropped, 3u);
    EXPECT_EQ(figures.receiveDrops, 17ull);
    // An hour later the old sample is gone.
    inventory.EndRound(kT0 + std::chrono::hours(2), kT0 + std::chrono::hours(2), 0.1, 0, {});
    EXPECT_EQ(inventory.History().size(), 1u);
}

TEST(ServeEventQueue, AClientThatDoesNotReadLosesEventsNotMemory) {
    EventQueue queue;
    const auto message = MakeEventMessage("round", "{}");
    EXPECT_EQ(*message, "event: round\ndata: {}\n\n");
    std::size_t taken = 0;
    // Push returns whether the message was taken, so the sum counts the successes and the last 50
    // add nothing.
    for (std::size_t i = 0; i < kMaxQueuedEvents + 50; ++i) taken += queue.Push(message);
    EXPECT_EQ(taken, kMaxQueuedEvents);
    // The true argument passes the count limit, leaving kMaxQueuedEvents + 1 queued. One Pop
    // brings that down to exactly the limit, still full; the second makes room for one.
    EXPECT_TRUE(queue.Push(message, true)) << "the snapshot is always queued";
    queue.Pop();
    EXPECT_FALSE(queue.Push(message)) << "still full with the snapshot counted";
    queue.Pop();
    EXPECT_TRUE(queue.Push(message));

    EventQueue bytes;
    // The event and data framing adds 24 bytes, so the message ends 76 below the byte limit. One
    // fits and a second does not, although the count limit is far off.
    const auto big = MakeEventMessage("snapshot", std::string(kMaxQueuedEventBytes - 100, 'x'));
    EXPECT_TRUE(bytes.Push(big));
    EXPECT_FALSE(bytes.Push(big)) << "bounded in bytes too";
}

}  // namespace
}  // namespace fpdcli
