#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "conflict_tracker.h"
#include "fpdscan_test_records.h"

namespace fpdcli {
namespace {

using namespace testing_records;

// One address with two serials and one serial at two addresses: two conflicts, whichever
// order the replies come in, and the reply that reveals one is marked.
TEST(ConflictTracker, CountsTheSameInEveryOrder) {
    std::vector<FoundDevice> replies = {Net("10.77.2.30", "BBBB", 229),
                                        Net("10.77.2.30", "CCCC", 229),
                                        Net("10.77.2.31", "BBBB", 229)};
    std::sort(replies.begin(), replies.end(), [](const FoundDevice& a, const FoundDevice& b) {
        return a.address + a.serial < b.address + b.serial;
    });
    do {
        ConflictTracker tracker;
        EXPECT_EQ(tracker.Check(replies[0]), nullptr);
        int marked = 0;
        for (std::size_t i = 1; i < replies.size(); ++i) marked += tracker.Check(replies[i]) != nullptr;
        EXPECT_GE(marked, 1);
        EXPECT_EQ(tracker.Count(), 2u);
    } while (std::next_permutation(replies.begin(), replies.end(),
                                   [](const FoundDevice& a, const FoundDevice& b) {
                                       return a.address + a.serial < b.address + b.serial;
                                   }));
}

TEST(ConflictTracker, WhatIsNoConflict) {
    ConflictTracker tracker;
    EXPECT_EQ(tracker.Check(Net("10.77.1.20", "AAAA", 229)), nullptr);
    EXPECT_EQ(tracker.Check(Net("10.77.1.20", "AAAA", 111)), nullptr);  // same device again
    EXPECT_EQ(tracker.Check(Net("10.77.1.21", "DDDD", 229)), nullptr);
    EXPECT_EQ(tracker.Check(Usb("AAAA", 146)), nullptr);  // USB names are no serials
    EXPECT_EQ(tracker.Count(), 0u);
    EXPECT_STREQ(tracker.Check(Net("10.77.1.20", "EEEE", 229)), "address");
    EXPECT_STREQ(tracker.Check(Net("10.77.1.22", "DDDD", 229)), "serial");
    EXPECT_EQ(tracker.Count(), 2u);
}

}  // namespace
}  // namespace fpdcli
