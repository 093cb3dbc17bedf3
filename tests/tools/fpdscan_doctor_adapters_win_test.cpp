// The Windows form of the adapter check, from made-up readings of GetAdaptersAddresses.
#include <gtest/gtest.h>

#include <string>

#include "doctor_adapters_win.h"

namespace fpdcli {
namespace {

// Joins the formatted lines into one text, so a test can compare a whole report or search it for
// one line.
std::string Text(const WindowsAdapterReading& reading) {
    std::string text;
    for (const auto& line : CheckWindowsAdapters(reading)) text += FormatDoctorLine(line) + "\n";
    return text;
}

const char* kGuid1 = "{6F0F1A2B-0000-4000-8000-000000000001}";
const char* kGuid2 = "{6F0F1A2B-0000-4000-8000-000000000002}";

TEST(DoctorAdaptersWin, NamesAdaptersAsWindowsDoesAndTellsApipa) {
    WindowsAdapterReading reading;
    // Each entry holds the identifier, the name shown to the user, whether the adapter is up, and
    // its address and mask pairs. The four cover two addresses, an automatic private address, an
    // adapter that is down, and one that is up without an address.
    reading.adapters = {
        {kGuid1, "Ethernet 2", true, {{"10.77.1.1", "255.255.255.0"}, {"10.77.9.1", "255.255.0.0"}}},
        {kGuid2, "Ethernet", true, {{"169.254.12.7", "255.255.0.0"}}},
        {"{X3}", "Wi-Fi", false, {}},
        {"{X4}", "vEthernet \x1b[1m", true, {}},
    };
    // Compares the whole report, so order counts too: four adapters give five lines, as the first
    // has two addresses. The escape byte in the last name must come out as the visible text \x1b,
    // or printing the report would send a control sequence to the terminal.
    EXPECT_EQ(Text(reading),
              std::string("ok   adapter \"Ethernet 2\" ") + kGuid1 +
                  ": up, a scan sends from 10.77.1.1 mask 255.255.255.0\n"
                  "ok   adapter \"Ethernet 2\" " + kGuid1 +
                  ": up, a scan sends from 10.77.9.1 mask 255.255.0.0\n"
                  "     adapter \"Ethernet\" " + kGuid2 +
                  ": up, a scan sends from 169.254.12.7 mask 255.255.0.0, an automatic private "
                  "address (APIPA): no DHCP server answered on this link, as on a cable straight "
                  "to a detector; a detector with a fixed address answers from another subnet, "
                  "so give this adapter a fixed address in the detector's subnet\n"
                  "     adapter \"Wi-Fi\" {X3}: not up (no cable, or turned off), so nothing is "
                  "sent from it\n"
                  "     adapter \"vEthernet \\x1b[1m\" {X4}: up, no IPv4 address, not scanned "
                  "from\n");

    EXPECT_TRUE(IsAutomaticPrivateAddress("169.254.0.1"));
    EXPECT_FALSE(IsAutomaticPrivateAddress("169.25.4.1"));
    EXPECT_FALSE(IsAutomaticPrivateAddress("10.169.254.1"));
}

TEST(DoctorAdaptersWin, AskForAFixWhenNothingCanBeScannedFrom) {
    WindowsAdapterReading none;
    none.code = 232;
    EXPECT_NE(Text(none).find("FIX  adapters: none besides loopback"), std::string::npos);
    WindowsAdapterReading down;
    // The adapter has an address but is down, so the address does not count.
    down.adapters = {{kGuid1, "Ethernet", false, {{"10.77.1.1", "255.255.255.0"}}}};
    EXPECT_NE(Text(down).find("FIX  adapters: none is up with an IPv4 address"), std::string::npos);
    WindowsAdapterReading broken;
    // A code other than 232 is reported as a failed read, with its number in the line.
    broken.code = 8;
    EXPECT_NE(Text(broken).find("FIX  adapters: the adapter list cannot be read "
                                "(GetAdaptersAddresses: error 8)"),
              std::string::npos);
}

}  // namespace
}  // namespace fpdcli
