#include <gtest/gtest.h>

#include "summary_line.h"

namespace fpdcli {
namespace {

TEST(SummaryLine, CountsAndTime) {
    EXPECT_EQ(SummaryLine(2, 1, 2.04), "3 devices found (2 network, 1 USB) in 2.0 s");
    EXPECT_EQ(SummaryLine(1, 0, 0.96), "1 device found (1 network, 0 USB) in 1.0 s");
    EXPECT_EQ(SummaryLine(0, 0, 2.0), "no device found in 2.0 s");
    EXPECT_EQ(SummaryLine(0, 2, 10.25, "seen"), "2 devices seen (0 network, 2 USB) in 10.2 s");
}

}  // namespace
}  // namespace fpdcli
