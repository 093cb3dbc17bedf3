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

TEST(WatchTracker, KeepsThePresentCountAndTheFirstRecord) {
    WatchTracker tracker(2);
    FoundDevice first = Net("A");
    first.productCode = 229;
    ASSERT_TRUE(tracker.Seen(first));
    FoundDevice later = Net("A");
    later.productCode = 111;
    EXPECT_FALSE(tracker.Seen(later));
    ASSERT_TRUE(tracker.Seen(Net("B")));
    EXPECT_EQ(tracker.PresentCount(), 2u);
    EXPECT_TRUE(tracker.EndRound().empty());  // the round they answered in
    EXPECT_TRUE(tracker.EndRound().empty());  // missed once
    const auto lost = tracker.EndRound();
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[0].device.productCode, 229);  // the event shows the device as it appeared
    EXPECT_EQ(tracker.PresentCount(), 0u);
}

}  // namespace
}  // namespace fpdcli
