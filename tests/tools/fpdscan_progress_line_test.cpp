/*
 * Checks the one-line progress display by writing to a temporary file and comparing the exact
 * bytes, escape sequences included. Width comes from a callback reading a shared global, so cases
 * can change it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "progress_line.h"
#include "fpdscan_test_records.h"

namespace fpdcli {
namespace {

using namespace testing_records;

TEST(ProgressLine, RedrawsInPlaceAndClearsOnlyWhatItShowed) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ProgressLine line(f, true);
    line.Clear();  // nothing shown yet: nothing written
    line.Show("listening: 1.0 s left, 0 devices");
    line.Show("b");
    line.Clear();
    line.Clear();
    // Each Show begins with its own return-and-erase; the single trailing erase comes from the
    // first of the last two Clear calls.
    EXPECT_EQ(Contents(f), "\r\x1b[Klistening: 1.0 s left, 0 devices\r\x1b[Kb\r\x1b[K");
    std::fclose(f);
}

int g_columns = 0;
int Columns() { return g_columns; }

TEST(ProgressLine, IsCutToOneColumnLessThanTheTerminalFollowingItsWidth) {
    struct Case {
        int columns;
        const char* shown;
    };
    // The text has 21 characters: 22 columns leave room for all of it, 21 keep 20 characters, 12
    // keep 11.
    const Case cases[] = {
        {0, "listening: 1.0 s left"},   // width unknown: not cut
        {80, "listening: 1.0 s left"},  // fits
        {22, "listening: 1.0 s left"},  // exactly one column to spare
        {21, "listening: 1.0 s lef"},
        {12, "listening: "},
        {1, "listening: 1.0 s left"},  // no sensible width
    };
    for (const Case& c : cases) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ProgressLine line(f, true, Columns);
        // Set after the line is constructed, so the expected cut depends on the width being read
        // later than construction.
        g_columns = c.columns;
        line.Show("listening: 1.0 s left");
        EXPECT_EQ(Contents(f), std::string("\r\x1b[K") + c.shown) << c.columns;
        std::fclose(f);
    }
}

TEST(ProgressLine, WritesNothingWhenDisabled) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ProgressLine line(f, false);
    line.Show("x");
    line.Clear();
    EXPECT_EQ(Contents(f), "");
    std::fclose(f);
}

TEST(ProgressLine, Texts) {
    // Seconds round to one decimal (1.96 gives 2.0), negative time shows as 0.0, and only a count
    // of 1 takes the singular.
    EXPECT_EQ(ListeningText(1.96, 0), "listening: 2.0 s left, 0 devices");
    EXPECT_EQ(ListeningText(0.04, 1), "listening: 0.0 s left, 1 device");
    EXPECT_EQ(ListeningText(-0.5, 12), "listening: 0.0 s left, 12 devices");
    EXPECT_EQ(WatchingText(3, 1), "watching: round 3, 1 device present");
}

}  // namespace
}  // namespace fpdcli
