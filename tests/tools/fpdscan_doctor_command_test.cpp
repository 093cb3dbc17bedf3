// `fpdscan doctor` as a program, in the network namespace the test runner made: its report
// on the USB connection library as the loader finds it, and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "fpdscan_child_process.h"
#include "support/json_schema_check.h"
#include "support/netns.h"

namespace {

using testtools::ChildEnvironment;
using testtools::ChildResult;

ChildResult Doctor(const ChildEnvironment& env) {
    // The doctor sends nothing, but it binds the scanner's port: keep it in this namespace.
    testsupport::RequireOwnNetworkNamespace();
    return testtools::RunChild({FPDSCAN_BIN, "doctor"}, env, 30);
}

TEST(DoctorCommand, ReportsTheUsbLibraryAsTheLoaderFindsIt) {
    struct Case {
        ChildEnvironment env;
        std::string expected;
    };
    ChildEnvironment none;
    none.unset = {"LD_LIBRARY_PATH"};
    ChildEnvironment good;
    good.set = {std::string("LD_LIBRARY_PATH=") + FAKE_USB_DIR};
    ChildEnvironment incomplete;
    incomplete.set = {std::string("LD_LIBRARY_PATH=") + FAKE_USB_MISSING_EXPORT_DIR};
    const Case cases[] = {
        {none, "warn libMorvane.so was not found: put it in one of the directories above"},
        {good, std::string("ok   libMorvane.so loads from ") + FAKE_USB_DIR +
                   "/libMorvane.so and has both entry points\n"},
        {incomplete, std::string("FIX  libMorvane.so loads from ") + FAKE_USB_MISSING_EXPORT_DIR +
                         "/libMorvane.so but lacks DestroyFpdConnectionObj"},
    };
    for (const Case& c : cases) {
        const ChildResult r = Doctor(c.env);
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        // Only loopback in this namespace: the adapter check always asks for a fix.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("FIX  adapters: none besides loopback"), std::string::npos);
        EXPECT_NE(r.out.find("ok   UDP port 27999 can be bound on 0.0.0.0 with address reuse"),
                  std::string::npos);
        EXPECT_NE(r.out.find("ok   receive buffer: a request of 10240 bytes was granted"),
                  std::string::npos);
        EXPECT_NE(r.out.find("reverse-path filter of lo: "), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    const ChildResult found = Doctor(good);
    EXPECT_NE(
        found.out.find(std::string("     searched ") + FAKE_USB_DIR + ": libMorvane.so is there"),
        std::string::npos)
        << found.out;
}

// The Linux report keeps its Linux checks in their order, and none of the Windows form's.
TEST(DoctorCommand, TheLinuxReportKeepsItsLinuxForm) {
    ChildEnvironment none;
    none.unset = {"LD_LIBRARY_PATH"};
    const ChildResult r = Doctor(none);
    const char* inOrder[] = {
        "FIX  adapters: none besides loopback",
        "ok   UDP port 27999 can be bound on 0.0.0.0 with address reuse\n",
        "ok   receive buffer: a request of 10240 bytes was granted ",
        "ok   send socket receive buffer (replies to a scan): a request of 4194304 bytes was "
        "granted ",
        "     UDP datagrams dropped so far for a full receive buffer: ",
        "reverse-path filter of lo: ",
        "     USB connection library: libMorvane.so; LD_LIBRARY_PATH is not set\n",
        "     the loader's cache (ldconfig -p) is searched too\n",
        "warn libMorvane.so was not found: put it in one of the directories above or add its "
        "directory to LD_LIBRARY_PATH",
        "doctor: see the FIX lines above\n",
    };
    std::size_t at = 0;
    for (const char* line : inOrder) {
        const std::size_t found = r.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << r.out;
        at = found;
    }
    for (const char* windowsWord : {"netsh", "firewall", "APIPA", "program's folder", "PATH)"})
        EXPECT_EQ(r.out.find(windowsWord), std::string::npos) << windowsWord;
}

TEST(DoctorCommand, AllChecksPassWithAnAdapterAndTheLibrary) {
    testsupport::RequireOwnNetworkNamespace();
    ASSERT_TRUE(testsupport::AddVethPair("fdc0", {"10.77.8.1/24"}));
    // The namespace may inherit a strict reverse-path filter from the machine; that check has
    // tests of its own, so set this namespace loose.
    for (const char* name : {"all", "default", "lo", "fdc0", "fdc0p"})
        std::ofstream(std::string("/proc/sys/net/ipv4/conf/") + name + "/rp_filter") << "2\n";
    ChildEnvironment good;
    good.set = {std::string("LD_LIBRARY_PATH=") + FAKE_USB_DIR};
    const ChildResult r = Doctor(good);
    EXPECT_NE(r.out.find("ok   adapter fdc0: a scan sends from 10.77.8.1\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("doctor: no problem found\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);

    // A network-only user without the USB library: a warning, and a healthy network side.
    ChildEnvironment none;
    none.unset = {"LD_LIBRARY_PATH"};
    const ChildResult networkOnly = Doctor(none);
    EXPECT_NE(networkOnly.out.find("warn libMorvane.so was not found"), std::string::npos)
        << networkOnly.out;
    EXPECT_EQ(networkOnly.out.find("FIX "), std::string::npos) << networkOnly.out;
    EXPECT_NE(networkOnly.out.find("doctor: no problem found for network scans; see the warn "
                                   "lines above for USB\n"),
              std::string::npos);
    EXPECT_EQ(networkOnly.status, 0);

    // The same checks as JSON lines, held to the schema: one object per check, then the verdict.
    const ChildResult json = testtools::RunChild({FPDSCAN_BIN, "--json", "doctor"}, none, 30);
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(testsupport::ValidJson(json.out, testsupport::JsonText::Lines, "doctor"));
    EXPECT_NE(json.out.find("{\"schema\":\"fpdscan-doctor/1\",\"type\":\"check\",\"status\":\"ok\","
                            "\"text\":\"adapter fdc0: a scan sends from 10.77.8.1\"}\n"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"type\":\"check\",\"status\":\"warn\",\"text\":\"libMorvane.so was not found"),
              std::string::npos);
    EXPECT_NE(json.out.find("{\"schema\":\"fpdscan-doctor/1\",\"type\":\"verdict\",\"status\":\"warn\","
                            "\"text\":\"doctor: no problem found for network scans; see the warn "
                            "lines above for USB\"}\n"),
              std::string::npos);
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'),
              std::count(networkOnly.out.begin(), networkOnly.out.end(), '\n'));

    // Global options may come before the command.
    const ChildResult after = testtools::RunChild({FPDSCAN_BIN, "--no-progress", "doctor"}, good, 30);
    EXPECT_EQ(after.status, 0) << after.out << after.err;
    testsupport::DeleteLink("fdc0");
}

}  // namespace
