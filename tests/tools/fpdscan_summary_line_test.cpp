/*
 * Pins the exact wording of the scan's closing line and of its JSON form. Each test fills a
 * SummaryFacts, usually through a helper, and compares the whole text, so a changed space, unit or
 * member order fails. ScannedText and StoppedText build the last part of the sentence, which is
 * stored in the facts before the line is made. The JSON contains that same sentence as its "text"
 * member, so a change of wording shows in both forms.
 */
#include <gtest/gtest.h>

#include "summary_line.h"

namespace fpdcli {
namespace {

// Sets only the counts, time and verb; other members keep their defaults until a test changes
// them.
SummaryFacts Facts(std::size_t network, std::size_t usb, double seconds,
                   const char* verb = "found") {
    SummaryFacts facts;
    facts.network = network;
    facts.usb = usb;
    facts.seconds = seconds;
    facts.verb = verb;
    return facts;
}

TEST(SummaryLine, CountsTimeConflictsAndWhatWasScanned) {
    EXPECT_EQ(SummaryLine(Facts(2, 1, 2.04)), "3 devices found (2 network, 1 USB) in 2.0 s");
    EXPECT_EQ(SummaryLine(Facts(1, 0, 0.96)), "1 device found (1 network, 0 USB) in 1.0 s");
    EXPECT_EQ(SummaryLine(Facts(0, 0, 2.0)), "no device found in 2.0 s");
    // 10.25 is exact in binary and lies halfway, so it is rounded to the even digit, 10.2.
    EXPECT_EQ(SummaryLine(Facts(0, 2, 10.25, "seen")),
              "2 devices seen (0 network, 2 USB) in 10.2 s");
    SummaryFacts facts = Facts(3, 0, 2.0);
    facts.conflicts = 1;
    // Generation 0 stands for both, 4 and 5; another number is printed alone.
    facts.scanned = ScannedText("eth0 10.77.1.1, eth1 10.77.2.1", 0, "listening 2.0 s");
    EXPECT_EQ(SummaryLine(facts),
              "3 devices found (3 network, 0 USB) in 2.0 s, 1 address conflict; sent from eth0 "
              "10.77.1.1, eth1 10.77.2.1 (generations 4 and 5), listening 2.0 s");
    facts.conflicts = 2;
    facts.scanned = ScannedText("10.77.1.1", 4, "rounds of 1.0 s");
    EXPECT_EQ(SummaryLine(facts),
              "3 devices found (3 network, 0 USB) in 2.0 s, 2 address conflicts; sent from "
              "10.77.1.1 (generation 4), rounds of 1.0 s");
    facts = Facts(0, 0, 0.01);
    facts.nothingSent = "no adapter to send from";
    // With no device and nothing sent, the reason replaces the whole sentence, time included. One
    // USB device below brings the count back and moves the reason to the end.
    EXPECT_EQ(SummaryLine(facts), "nothing scanned: no adapter to send from");
    facts.usb = 1;
    EXPECT_EQ(SummaryLine(facts), "1 device found (0 network, 1 USB) in 0.0 s; nothing sent on "
                                  "the network: no adapter to send from");
}

TEST(SummaryLine, AnEarlyStopSaysHowFarTheScanGot) {
    // A limit of 0 means that no limit ended the scan.
    EXPECT_EQ(StoppedText(3.46, 25.0, 0), "stopped after 3.5 s of 25.0 s");
    EXPECT_EQ(StoppedText(0.2, 1.5, 3), "stopped at --limit 3 after 0.2 s of 1.5 s");
}

TEST(SummaryJson, TheSameFactsAsMembers) {
    SummaryFacts facts = Facts(2, 1, 3.4567);
    facts.conflicts = 1;
    facts.sentFrom = "eth0 10.77.1.1";
    facts.generation = 5;
    facts.plannedSeconds = 25;
    facts.stopped = "interrupted";
    facts.scanned = ScannedText(facts.sentFrom, 5, StoppedText(3.4567, 25, 0));
    // The same 3.4567 s appears as 3.5 in the text and as 3.457 in the member.
    EXPECT_EQ(SummaryJson(facts),
              "{\"schema\":\"fpdscan-summary/1\",\"text\":\"3 devices found (2 network, 1 USB) in "
              "3.5 s, 1 address conflict; sent from eth0 10.77.1.1 (generation 5), stopped after "
              "3.5 s of 25.0 s\",\"mode\":\"scan\",\"devices\":3,\"network\":2,\"usb\":1,"
              "\"conflicts\":1,\"seconds\":3.457,\"planned_seconds\":25.000,"
              "\"stopped\":\"interrupted\",\"sent_from\":\"eth0 10.77.1.1\",\"generations\":[5],"
              "\"nothing_sent\":null}");
    facts = Facts(0, 0, 0.01, "seen");
    facts.watch = true;
    facts.sentFrom = "eth0 10.77.1.1";
    facts.nothingSent = "no adapter to send from";
    // Although sentFrom is set, sent_from and generations are null, because nothingSent takes
    // precedence.
    EXPECT_EQ(SummaryJson(facts),
              "{\"schema\":\"fpdscan-summary/1\",\"text\":\"nothing scanned: no adapter to send "
              "from\",\"mode\":\"watch\",\"devices\":0,\"network\":0,\"usb\":0,\"conflicts\":0,"
              "\"seconds\":0.010,\"planned_seconds\":null,\"stopped\":null,\"sent_from\":null,"
              "\"generations\":null,\"nothing_sent\":\"no adapter to send from\"}");
}

}  // namespace
}  // namespace fpdcli
