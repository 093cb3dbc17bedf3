/*
 * Checks the adapter part of the doctor in its two steps: ReadAdapters fills a reading with a code
 * and a list of adapters, and CheckAdapters turns a reading into report lines. The first test uses
 * made-up readings and needs no network. The second reads real adapters, in a network namespace
 * where it creates veth pairs and deletes them at the end.
 */
#include <gtest/gtest.h>

#include "doctor_adapters.h"
#include "support/netns.h"

namespace fpdcli {
namespace {

std::string Report(const AdapterReading& reading) {
    std::string text;
    for (const auto& line : CheckAdapters(reading)) text += FormatDoctorLine(line) + "\n";
    return text;
}

TEST(DoctorAdapters, LinesForEachKindOfList) {
    AdapterReading normal;
    normal.adapters = {{"eth0", {"10.77.0.1", "10.77.9.1"}, {"255.255.255.0", "255.255.0.0"}},
                       {"wlan0", {"0.0.0.0"}, {"0.0.0.0"}}};
    EXPECT_EQ(Report(normal),
              "ok   adapter eth0: a scan sends from 10.77.0.1\n"
              "ok   adapter eth0: a scan sends from 10.77.9.1\n"
              "     adapter wlan0: no IPv4 address, not scanned from\n");

    AdapterReading none;
    none.code = 232;
    EXPECT_NE(Report(none).find("FIX  adapters: none besides loopback"), std::string::npos);

    // Unlike the reading before, this one lists an adapter, yet it still asks for a fix because no
    // address is usable.
    AdapterReading noAddress;
    noAddress.adapters = {{"eth0", {"0.0.0.0"}, {"0.0.0.0"}}};
    EXPECT_NE(Report(noAddress).find("FIX  adapters: none has an IPv4 address"), std::string::npos);

    AdapterReading broken;
    broken.code = 31;
    EXPECT_NE(Report(broken).find("FIX  adapters: the adapter list cannot be read (code 31)"),
              std::string::npos);
}

TEST(DoctorAdapters, ReadsEveryAdapterOfThisNamespace) {
    // Has to come first: the code below adds and deletes links, and the next check expects
    // loopback alone.
    testsupport::RequireOwnNetworkNamespace();
    EXPECT_EQ(ReadAdapters().code, 232u);  // only loopback, which the list leaves out
    // More adapters and addresses than the first buffer holds.
    ASSERT_TRUE(testsupport::AddVethPair("fsd0", {"10.77.3.1/24", "10.77.4.1/24"}));
    ASSERT_TRUE(testsupport::AddVethPair("fsd1", {"192.0.2.9/24"}));
    const AdapterReading reading = ReadAdapters();
    ASSERT_EQ(reading.code, 0u);
    const std::string report = Report(reading);
    EXPECT_NE(report.find("ok   adapter fsd0: a scan sends from 10.77.3.1\n"
                          "ok   adapter fsd0: a scan sends from 10.77.4.1\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("ok   adapter fsd1: a scan sends from 192.0.2.9\n"), std::string::npos);
    // The other end of the pair is an adapter too, listed without an address.
    EXPECT_NE(report.find("     adapter fsd0p: no IPv4 address"), std::string::npos);
    for (const auto& adapter : reading.adapters)
        if (adapter.name == "fsd0") {
            // Both addresses are /24, so the same mask must appear twice, once for each.
            EXPECT_EQ(adapter.masks, (std::vector<std::string>{"255.255.255.0", "255.255.255.0"}));
        }
    testsupport::DeleteLink("fsd0");
    testsupport::DeleteLink("fsd1");
}

}  // namespace
}  // namespace fpdcli
