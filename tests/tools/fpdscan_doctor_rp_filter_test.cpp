/*
 * Checks how the doctor judges the kernel's reverse-path filter settings and how it reads them
 * from disk. The first test passes maps of interface name to value straight to
 * CheckReversePathFilters and looks at the printed lines. The second builds a small directory tree
 * under /tmp and expects ReadReversePathFilters to return such a map.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "doctor_rp_filter.h"

namespace fpdcli {
namespace {

std::string Report(const std::map<std::string, int>& values) {
    std::string text;
    for (const auto& line : CheckReversePathFilters(values)) text += FormatDoctorLine(line) + "\n";
    return text;
}

TEST(DoctorReversePathFilter, TheLargerOfAllAndTheInterfaceApplies) {
    // "all" and "default" get no line of their own. With "all" at 0 each interface keeps its own
    // value: eth0 has max(0, 0) = 0 and eth1 max(0, 2) = 2.
    EXPECT_EQ(Report({{"all", 0}, {"default", 1}, {"eth0", 0}, {"eth1", 2}}),
              "ok   reverse-path filter of eth0: 0 (off)\n"
              "ok   reverse-path filter of eth1: 2 (loose)\n");

    // With "all" at 1, eth0 becomes strict although its own value is 0, while eth1 stays loose
    // because max(1, 2) = 2.
    const std::string strict = Report({{"all", 1}, {"eth0", 0}, {"eth1", 2}, {"lo", 1}});
    EXPECT_NE(strict.find("FIX  reverse-path filter of eth0: 1 (strict): replies that arrive on "
                          "eth0 from a sender routed through another interface are dropped"),
              std::string::npos)
        << strict;
    EXPECT_NE(strict.find("sysctl -w net.ipv4.conf.eth0.rp_filter=2"), std::string::npos);
    EXPECT_NE(strict.find("ok   reverse-path filter of eth1: 2 (loose)"), std::string::npos);
    EXPECT_NE(strict.find("FIX  reverse-path filter of lo: 1 (strict)"), std::string::npos);

    // An empty map still yields a line, so taking element 0 is valid here.
    EXPECT_EQ(CheckReversePathFilters({})[0].status, DoctorStatus::Info);
}

TEST(DoctorReversePathFilter, ReadsEachInterfaceDirectory) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/fpdscan-conf-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"all", "0\n"},
                                      {"eth0", "1\n"},
                                      {"veth7", "2\n"},
                                      {"broken", "x\n"}}) {
        // The directory must exist before the stream opens the file in it, since std::ofstream
        // creates no directories.
        mkdir((root + "/" + name).c_str(), 0755);
        std::ofstream(root + "/" + name + "/rp_filter") << value;
    }
    mkdir((root + "/empty").c_str(), 0755);
    const auto values = ReadReversePathFilters(root);
    // "broken" holds no number and "empty" has no rp_filter file, so both are left out and not
    // reported as 0, which would mean off.
    EXPECT_EQ(values, (std::map<std::string, int>{{"all", 0}, {"eth0", 1}, {"veth7", 2}}));
    EXPECT_TRUE(ReadReversePathFilters(root + "/none").empty());
    ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
}  // namespace fpdcli
