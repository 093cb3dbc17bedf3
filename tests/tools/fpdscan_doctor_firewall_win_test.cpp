// The firewall decision from made-up readings: each profile in force with each answer the
// firewall's API can give, and the rule the doctor prints to open the port.
#include <gtest/gtest.h>

#include <string>

#include "doctor_firewall_win.h"

namespace fpdcli {
namespace {

// A plain ASCII path with no backslash before an x, so the command can carry it in its program=
// clause. The last test shows which paths lose that clause.
const char* kProgram = "C:\\kit\\fpdscan.exe";
// The whole command is spelled out here and not built with FirewallRuleCommand, so a changed word,
// quote or port in that function fails the comparison.
const char* kRule =
    "netsh advfirewall firewall add rule name=\"fpdscan UDP 27999\" dir=in action=allow "
    "protocol=UDP localport=27999 program=\"C:\\kit\\fpdscan.exe\" profile=any";

// Joins the lines with a newline after each, so one string comparison checks their number, order,
// status column and wording together.
std::string Text(const FirewallReading& reading) {
    std::string text;
    for (const auto& line : CheckFirewall(reading, kProgram, 27999))
        text += FormatDoctorLine(line) + "\n";
    return text;
}

// Builds a reading with a single profile that is also the one in force: the same value goes into
// currentProfiles and into the entry. The four answers follow in the entry's field order, and
// std::nullopt means the firewall did not give that answer.
FirewallReading One(long profile, std::optional<bool> enabled, std::optional<bool> blockAll,
                    std::optional<bool> unicastBlocked, std::optional<bool> allowByDefault) {
    FirewallReading reading;
    reading.currentProfiles = profile;
    reading.profiles = {{profile, enabled, blockAll, unicastBlocked, allowByDefault}};
    return reading;
}

// The cases also fix which answer wins. A firewall that is off is ok although it blocks unicast
// responses, and inbound traffic allowed by default is ok although unicast responses are blocked.
// Blocking all inbound traffic gives FIX even where unicast responses are allowed, and without the
// rule, since that setting shuts out allowed programs too.
TEST(DoctorFirewallWin, DecidesFromTheProfileInForce) {
    // The five leading spaces are the empty status column, as wide as "ok   " and "FIX  ", so the
    // advice lines up under the verdict.
    const std::string advice =
        std::string("     open the port in a Command Prompt run as administrator: ") + kRule + "\n";
    const struct {
        FirewallReading reading;
        std::string expected;
    } cases[] = {
        {One(kFirewallPrivate, false, false, true, false),
         "ok   firewall, private profile (in force): off, so replies to UDP port 27999 are let "
         "in\n"},
        {One(kFirewallDomain, true, false, false, false),
         "ok   firewall, domain profile (in force): on; it lets unicast responses to a broadcast "
         "in for 3 s after each request, so detector replies come in (one answering later is "
         "dropped)\n"},
        {One(kFirewallPublic, true, false, true, false),
         "FIX  firewall, public profile (in force): on and blocks unicast responses to "
         "broadcasts, so detector replies are dropped unless a rule lets UDP port 27999 in "
         "(rules are not read here)\n" +
             advice},
        {One(kFirewallPublic, true, true, false, false),
         "FIX  firewall, public profile (in force): on and blocks all inbound traffic, allowed "
         "programs too, so no detector reply comes in; turn off \"Block all incoming "
         "connections\" for this profile\n"},
        {One(kFirewallPrivate, true, false, true, true),
         "ok   firewall, private profile (in force): on, but lets inbound traffic in by "
         "default, so replies to UDP port 27999 come in\n"},
        // Partly answered: what was not told is named, and the rule is given.
        {One(kFirewallPrivate, true, false, std::nullopt, std::nullopt),
         "     firewall, private profile (in force): the firewall does not say whether it lets "
         "unicast responses to broadcasts in\n" +
             advice},
        {One(kFirewallPrivate, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
         "     firewall, private profile (in force): the firewall does not say whether it is on, "
         "whether it blocks all inbound traffic, whether it lets unicast responses to broadcasts "
         "in\n" +
             advice},
    };
    // Whole texts are compared, so an advice line that is missing or printed where it does not
    // belong fails the case as well.
    for (const auto& c : cases) EXPECT_EQ(Text(c.reading), c.expected);

    // Two networks, two profiles in force: each is told, the advice once.
    FirewallReading two = One(kFirewallPrivate, false, false, false, false);
    // currentProfiles is a bit mask, so the second profile is added with OR. The matching entry in
    // profiles comes next, so that both bits in force have answers.
    two.currentProfiles |= kFirewallPublic;
    two.profiles.push_back({kFirewallPublic, true, false, true, false});
    const std::string both = Text(two);
    EXPECT_NE(both.find("ok   firewall, private profile"), std::string::npos);
    EXPECT_NE(both.find("FIX  firewall, public profile"), std::string::npos);
    // The first and the last occurrence are at the same offset, so the advice is not repeated for
    // the second profile.
    EXPECT_EQ(both.find(advice), both.rfind(advice));

    // Wine's firewall object answers no profile: no verdict, only the advice.
    FirewallReading wine;
    // Only the reason is set and no profile is added. The reason must come back word for word
    // inside the parentheses of the first line.
    wine.unavailable = "the profile in force is not told: 0x80004001";
    EXPECT_EQ(Text(wine),
              "     firewall: its state cannot be read (the profile in force is not told: "
              "0x80004001); detector replies come as unicast to UDP port 27999, which Windows' "
              "firewall may drop\n"
              "     if a scan finds nothing, open the port in a Command Prompt run as "
              "administrator: " +
                  std::string(kRule) + "\n");
}

TEST(DoctorFirewallWin, TheRuleIsExactlyTheCommandToType) {
    // The command alone, without the indent and the introduction that the doctor's report puts
    // before it.
    EXPECT_EQ(FirewallRuleCommand(kProgram, 27999), kRule);
    // A path the terminal cannot show as it is: the rule opens the port for any program.
    const std::string portOnly =
        "netsh advfirewall firewall add rule name=\"fpdscan UDP 27999\" dir=in action=allow "
        "protocol=UDP localport=27999 profile=any";
    // Three reasons to leave the path out: bytes outside ASCII, a backslash followed by x, which
    // would read as an escaped byte, and an empty path. The rule then has no program= clause but
    // still names the port.
    for (const char* program : {"C:\\M\xc3\xbcller\\fpdscan.exe", "C:\\xray\\fpdscan.exe", ""})
        EXPECT_EQ(FirewallRuleCommand(program, 27999), portOnly) << program;
    // Spaces are no reason to drop the path, because the quotes around it keep it one argument.
    EXPECT_EQ(FirewallRuleCommand("C:\\Program Files\\Kit\\fpdscan.exe", 27999),
              "netsh advfirewall firewall add rule name=\"fpdscan UDP 27999\" dir=in action=allow "
              "protocol=UDP localport=27999 program=\"C:\\Program Files\\Kit\\fpdscan.exe\" "
              "profile=any");
}

}  // namespace
}  // namespace fpdcli
