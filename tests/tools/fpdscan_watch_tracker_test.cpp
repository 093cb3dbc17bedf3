#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watch_tracker.h"

namespace fpdcli {
namespace {

FoundDevice Net(const std::string& serial) {
    FoundDevice d;
    d.source = DeviceSource::Network;
    d.address = "10.77.0.2";
    d.serial = serial;
    return d;
}

// A script of rounds: who answers in each round, and the events expected from it, written
// as "+A" / "-B" in the order they come (answers first, then the round's end).
struct Round {
    std::vector<std::string> answering;
    std::vector<std::string> events;
};

void Play(int lostAfter, const std::vector<Round>& rounds) {
    WatchTracker tracker(lostAfter);
    for (std::size_t r = 0; r < rounds.size(); ++r) {
        std::vector<std::string> events;
        for (const auto& serial : rounds[r].answering)
            if (const auto e = tracker.Seen(Net(serial)))
                events.push_back(std::string(1, e->kind) + e->device.serial);
        for (const auto& e : tracker.EndRound())
            events.push_back(std::string(1, e.kind) + e.device.serial);
        EXPECT_EQ(events, rounds[r].events) << "lostAfter " << lostAfter << ", round " << r + 1;
    }
}

TEST(WatchTracker, DeviceAppearsOnceAndIsLostAfterKMissedRoundsInARow) {
    Play(3, {
                {{"A", "B"}, {"+A", "+B"}},
                {{"A", "B", "A"}, {}},        // repeats within a round and across rounds: nothing
                {{"A"}, {}},                  // B misses 1
                {{"A"}, {}},                  // B misses 2
                {{"A", "B"}, {}},             // B answers again: its count starts over
                {{}, {}},                     // A misses 1, B misses 1
                {{}, {}},                     // 2
                {{"C"}, {"+C", "-A", "-B"}},  // 3: both lost, in order of appearance
                {{"A"}, {"+A"}},              // a lost device that answers again reappears
                {{}, {}},
            });
}

TEST(WatchTracker, LostAfterOneAndLargeK) {
    Play(1, {
                {{"A"}, {"+A"}},
                {{}, {"-A"}},
                {{}, {}},
                {{"A"}, {"+A"}},
                {{"A"}, {}},
            });
    Play(5, {
                {{"A"}, {"+A"}},
                {{}, {}},
                {{}, {}},
                {{}, {}},
                {{}, {}},
                {{}, {"-A"}},
            });
}

TEST(WatchTracker, AChangedDeviceIsAnEqualsEventAndIsLostAsItWasLastSeen) {
    WatchTracker tracker(2);
    FoundDevice first = Net("A");
    first.productCode = 229;
    ASSERT_EQ(tracker.Seen(first)->kind, '+');
    EXPECT_FALSE(tracker.Seen(first));
    FoundDevice product = first;
    product.productCode = 111;
    auto event = tracker.Seen(product);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, '=');
    EXPECT_EQ(event->device.productCode, 111);
    EXPECT_FALSE(tracker.Seen(product));  // reported once
    FoundDevice config = product;
    config.configByte = 7;
    ASSERT_TRUE(tracker.Seen(config));
    EXPECT_EQ(tracker.Seen(config), std::nullopt);
    // The same serial from a new address: the device moved (or two claim the serial).
    FoundDevice moved = config;
    moved.address = "10.77.0.9";
    event = tracker.Seen(moved);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, '=');
    EXPECT_EQ(event->device.address, "10.77.0.9");
    ASSERT_EQ(tracker.Seen(Net("B"))->kind, '+');
    EXPECT_EQ(tracker.PresentCount(), 3u);
    EXPECT_TRUE(tracker.EndRound().empty());  // the round they answered in
    EXPECT_TRUE(tracker.Seen(moved) == std::nullopt);
    EXPECT_TRUE(tracker.EndRound().empty());  // the old address missed once
    const auto lost = tracker.EndRound();
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[0].device.address, "10.77.0.2");
    EXPECT_EQ(lost[0].device.configByte, 7);  // as it was last seen
    EXPECT_EQ(lost[1].device.serial, "B");
    EXPECT_EQ(tracker.PresentCount(), 1u);
    EXPECT_EQ(tracker.EndRound().size(), 1u);
    // Once no address holds the serial any more, it appears afresh.
    FoundDevice again = Net("A");
    again.address = "10.77.0.3";
    EXPECT_EQ(tracker.Seen(again)->kind, '+');
}

// Beyond its limit the tracker remembers nothing new: such devices are '+' each time and
// never lost, while the remembered ones go on as before.
TEST(WatchTracker, RemembersAtMostItsLimit) {
    WatchTracker tracker(1, 2);
    EXPECT_EQ(tracker.Seen(Net("A"))->kind, '+');
    EXPECT_EQ(tracker.Seen(Net("B"))->kind, '+');
    EXPECT_FALSE(tracker.Full());
    EXPECT_EQ(tracker.Seen(Net("C"))->kind, '+');
    EXPECT_TRUE(tracker.Full());
    EXPECT_EQ(tracker.Seen(Net("C"))->kind, '+');
    EXPECT_FALSE(tracker.Seen(Net("A")));
    EXPECT_EQ(tracker.PresentCount(), 2u);
    const auto lost = tracker.EndRound();
    EXPECT_TRUE(lost.empty());
    const auto next = tracker.EndRound();
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].device.serial, "A");
    EXPECT_EQ(tracker.Seen(Net("C"))->kind, '+');  // room again
    EXPECT_EQ(tracker.PresentCount(), 1u);
}

}  // namespace
}  // namespace fpdcli
