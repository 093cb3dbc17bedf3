// The fpdscan program against simulated detectors and the stand-in USB library, each test in
// the network namespace that the test runner made for this binary: the scan is sent from
// 127.0.0.1 and the detectors answer from 127.0.0.2 to 127.0.0.4.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fpdscan_child_process.h"
#include "fpdscan_watch_times.h"
#include "support/json_schema_check.h"
#include "support/netns.h"

namespace {

using testtools::BackgroundChild;
using testtools::ChildEnvironment;
using testtools::ChildResult;
using testtools::RunChild;

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". An empty part would give the text's length plus one.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Only text ended by a newline becomes a line: "a\nb" gives just "a". A size check on the result
// therefore also shows that the output ended its lines properly.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The semicolon separates two devices, which the scans report as model C and model 4. Each call
// returns a fresh value, so a test can append its own variables without touching another case.
ChildEnvironment UsbEnvironment(const std::string& libraryDir = FAKE_USB_DIR) {
    ChildEnvironment env;
    env.set = {"FAKE_MORVANE_DEVICES=vornC-100;VORN4 panel", "LD_LIBRARY_PATH=" + libraryDir};
    return env;
}

bool Has(const std::vector<std::string>& args, const char* arg) {
    return std::find(args.begin(), args.end(), arg) != args.end();
}

// Every JSON output a scan gives is held to the schemas: the devices on stdout, the summary
// on stderr among the warnings.
void ExpectValidJsonOutput(const std::vector<std::string>& args, const ChildResult& r) {
    using testsupport::JsonText;
    using testsupport::ValidJson;
    // Has compares whole arguments, so "--json" does not match "--json-array" and the order of
    // these tests is free. Table output leaves before the stderr check, because its summary goes
    // to stdout as plain text.
    if (Has(args, "--json-array"))
        EXPECT_TRUE(ValidJson(r.out, JsonText::Array));
    else if (Has(args, "--json") || Has(args, "-j"))
        EXPECT_TRUE(ValidJson(r.out));
    else
        return;
    EXPECT_TRUE(ValidJson(r.err, JsonText::Mixed, "summary"));
}

// Runs one scan to its end and hands back its output and status. The arguments are taken by value
// because the program's path is put in front of them. A schema failure is recorded without
// stopping the test, so the caller's own checks still run and show more of the cause.
ChildResult Scan(std::vector<std::string> args, const ChildEnvironment& env = UsbEnvironment()) {
    // Checked before every spawn: the program sends.
    testsupport::RequireOwnNetworkNamespace();
    args.insert(args.begin(), FPDSCAN_BIN);
    ChildResult r = RunChild(args, env, 30);
    ExpectValidJsonOutput(args, r);
    return r;
}

// Tests call StartDetectors themselves, since some need a network on which nothing answers. The
// fixture owns the simulator process, and TearDown ends it even when an assertion left the test
// early.
class EndToEnd : public ::testing::Test {
protected:
    // Detector A answers both generations, so every scan hears it twice; B is a 19-character
    // generation-5 detector; C sends a configuration reply.
    void StartDetectors() {
        testsupport::RequireOwnNetworkNamespace();
        // The process id keeps two runs of this binary from sharing a ready file. A file left by
        // an earlier process with the same id is removed first, or the wait below would end before
        // the simulator is up.
        const std::string ready = "/tmp/fpdscan-e2e-ready-" + std::to_string(getpid());
        unlink(ready.c_str());
        m_simulator = std::make_unique<BackgroundChild>(
            std::vector<std::string>{FPDSIM_BIN, "--quiet", "--duration", "60", "--ready-file",
                                     ready, "--detector",
                                     "addr=127.0.0.2,gen=4,serial=AAAA000000001", "--detector",
                                     "addr=127.0.0.2,gen=5,serial=AAAA000000001", "--detector",
                                     "addr=127.0.0.3,gen=5,variant=serial19,product=111,"
                                     "serial=BBBB000000000000002",
                                     "--detector",
                                     "addr=127.0.0.4,gen=4,variant=config512,product=146,"
                                     "serial=CCCC000000003,config=66"},
            ChildEnvironment{});
        // The ASSERT macros return from the function they stand in, which is why StartDetectors
        // has to return void.
        ASSERT_TRUE(m_simulator->Started());
        ASSERT_TRUE(testtools::WaitForFile(ready, 10)) << "the simulator did not get ready";
        unlink(ready.c_str());
    }
    // May be called at any time and more than once: without a simulator it does nothing. A test
    // can thus stop the detectors midway and leave TearDown to call it again.
    void StopDetectors() {
        if (m_simulator) m_simulator->Stop(SIGTERM, 5);
        m_simulator.reset();
    }
    void TearDown() override { StopDetectors(); }

    std::unique_ptr<BackgroundChild> m_simulator;
};

TEST_F(EndToEnd, ReportsEachDeviceOnceAsJsonAndExitsZero) {
    StartDetectors();
    const ChildResult r = Scan({"--from", "127.0.0.1", "--usb", "--json", "--timeout", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    for (const auto& line : lines) EXPECT_TRUE(line.front() == '{' && line.back() == '}') << line;
    EXPECT_EQ(Count(r.out,
                    "\"source\":\"network\",\"address\":\"127.0.0.2\",\"interface\":\"loopback\",\"local_address\":\"127.0.0.1\",\"product_code\":229,"
                    "\"model\":\"model 4\",\"serial\":\"AAAA000000001\",\"config_byte\":null,\"conflict\":null,\"generation\":"),
              1u)
        << r.out;
    // Only the first two digits of the year are matched, which is enough to show that every record
    // opens with the schema and then a time.
    EXPECT_EQ(Count(r.out, "{\"schema\":\"fpdscan-record/1\",\"time\":\"20"), 5u) << r.out;
    EXPECT_EQ(Count(r.out,
                    "\"address\":\"127.0.0.3\",\"interface\":\"loopback\",\"local_address\":\"127.0.0.1\",\"product_code\":111,\"model\":\"model 1\","
                    "\"serial\":\"BBBB000000000000002\""),
              1u);
    EXPECT_EQ(Count(r.out,
                    "\"address\":\"127.0.0.4\",\"interface\":\"loopback\",\"local_address\":\"127.0.0.1\",\"product_code\":146,\"model\":\"model C\","
                    "\"serial\":\"CCCC000000003\",\"config_byte\":66,\"conflict\":null,\"generation\":4}"),
              1u);
    EXPECT_EQ(Count(r.out,
                    "\"source\":\"usb\",\"product_code\":146,\"model\":\"model C\","
                    "\"name\":\"vornC-100\"}"),
              1u);
    EXPECT_EQ(Count(r.out,
                    "\"source\":\"usb\",\"product_code\":229,\"model\":\"model 4\","
                    "\"name\":\"VORN4 panel\"}"),
              1u);
    // The text is matched up to "in " because the elapsed time after it differs from run to run.
    EXPECT_NE(r.err.find("\"text\":\"5 devices found (3 network, 2 USB) in "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\"devices\":5,\"network\":3,\"usb\":2,"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;  // the summary alone
}

TEST_F(EndToEnd, RepeatedScansInTableFormStillReportEachDeviceOnce) {
    StartDetectors();
    const ChildResult r = Scan({"--from", "127.0.0.1", "--repeat", "3", "--interval", "200",
                                "--timeout", "0.8", "--config"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(r.out, "network  127.0.0.2        229 (model 4)    -       loopback 127.0.0.1       -          AAAA000000001\n"),
              1u)
        << r.out;
    EXPECT_EQ(
        Count(r.out, "network  127.0.0.3        111 (model 1)    -       loopback 127.0.0.1       -          BBBB000000000000002\n"),
        1u);
    EXPECT_EQ(Count(r.out, "network  127.0.0.4        146 (model C)    66      loopback 127.0.0.1       -          CCCC000000003\n"),
              1u);
    EXPECT_EQ(Count(r.out, "    000  92 00 "), 1u);  // the block starts with the product code
    EXPECT_NE(r.out.find("3 devices found (3 network, 0 USB)"), std::string::npos);
}

TEST_F(EndToEnd, FiltersNarrowTheResultAndTheExitStatus) {
    StartDetectors();
    struct Case {
        std::vector<std::string> filters;
        std::vector<std::string> expected;  // addresses
        int status;
    };
    const Case cases[] = {
        {{"serial=B*"}, {"127.0.0.3"}, 0},
        {{"product=model C", "product=111"}, {"127.0.0.3", "127.0.0.4"}, 0},
        {{"address=127.0.0.[24]", "serial=A*"}, {"127.0.0.2"}, 0},
        {{"address=127.0.0.9"}, {}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--from", "127.0.0.1", "--json", "--timeout", "0.6"};
        for (const auto& f : c.filters) {
            args.push_back("--filter");
            args.push_back(f);
        }
        const ChildResult r = Scan(args);
        EXPECT_EQ(r.status, c.status) << c.filters[0] << ": " << r.err;
        // The line count together with one hit for each expected address pins the exact set: an
        // extra device would change the count, and a missing one would fail its own check.
        EXPECT_EQ(Lines(r.out).size(), c.expected.size()) << r.out;
        for (const auto& address : c.expected)
            EXPECT_EQ(Count(r.out, "\"address\":\"" + address + "\""), 1u) << r.out;
    }
}

// No simulator is started, so the scan hears nothing. That is a result and not an error: the
// message goes to stdout, stderr stays empty, and status 1 keeps it apart from the failures that
// give 2.
TEST_F(EndToEnd, NoDetectorIsExitOne) {
    const ChildResult r = Scan({"--from", "127.0.0.1", "--timeout", "0.5"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("no device found in "), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(EndToEnd, LibraryFailuresAreExitTwoInPlainWords) {
    struct Case {
        ChildEnvironment env;
        std::vector<std::string> args;
        const char* message;
    };
    ChildEnvironment noLibrary;
    noLibrary.unset = {"LD_LIBRARY_PATH"};
    ChildEnvironment failing = UsbEnvironment();
    failing.set.push_back("FAKE_MORVANE_RESULT=5");
    ChildEnvironment vendorNine = UsbEnvironment();
    vendorNine.set.push_back("FAKE_MORVANE_RESULT=9");
    ChildEnvironment noObject = UsbEnvironment();
    noObject.set.push_back("FAKE_MORVANE_NULL_OBJECT=1");
    const Case cases[] = {
        {noLibrary, {"--usb-only"}, "fpdscan: USB connection library libMorvane.so not found"},
        {UsbEnvironment(FAKE_USB_MISSING_EXPORT_DIR), {"--usb-only"}, "lacks an entry point"},
        // The USB library loads, so its own results are given as such, whatever the number.
        {failing, {"--usb-only"}, "the USB library libMorvane.so reported 5\n"},
        {vendorNine, {"--usb-only"}, "the USB library libMorvane.so reported 9\n"},
        {noObject, {"--usb-only"}, "reported 2 (or made no connection object)"},
        {UsbEnvironment(),
         {"--from", "10.77.99.1", "--timeout", "0.3"},
         "fpdscan: nothing was sent: 10.77.99.1 is not an address of this machine"},
    };
    for (const Case& c : cases) {
        const ChildResult r = Scan(c.args, c.env);
        EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Counting newlines checks two things: the message is ended, and no second line follows
        // it.
        EXPECT_EQ(Count(r.err, "\n"), 1u) << "the cause in one line: " << r.err;
    }
}

TEST_F(EndToEnd, WatchEndsCleanlyOnSigintAndSigterm) {
    StartDetectors();
    for (const int signal : {SIGINT, SIGTERM}) {
        testsupport::RequireOwnNetworkNamespace();
        // Started directly and not through Scan, because a watch runs until it is signalled. The
        // namespace check and the schema checks that Scan would make are therefore written out
        // here, with the event schema for stdout.
        BackgroundChild watch(
            {FPDSCAN_BIN, "--watch", "--json", "--from", "127.0.0.1", "--interval", "200"},
            UsbEnvironment());
        ASSERT_TRUE(watch.Started());
        // At 200 ms a round this leaves time for about six, so detectors that answer again and
        // again must still give one "+" event each and no "-" event.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        ChildResult r = watch.Stop(signal, 10);
        // A process that a signal killed would have that signal's number here. Zero means that the
        // program caught it and returned by itself, which is also what makes the exit status
        // meaningful.
        EXPECT_EQ(r.signal, 0) << "killed by a signal, not ended by the program";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(testsupport::ValidJson(r.out, testsupport::JsonText::Lines, "event"));
        EXPECT_TRUE(testsupport::ValidJson(r.err, testsupport::JsonText::Mixed, "summary"));
        // In the raw event the time stands between "event" and "source". With the times taken out
        // the two are neighbours, and one fixed pattern can count the events.
        r.out = fpdcli::testing_records::WithoutTimes(r.out);
        EXPECT_EQ(Count(r.out, "{\"schema\":\"fpdscan-event/1\",\"event\":\"+\",\"source\":\"network\""), 3u) << r.out;
        EXPECT_EQ(Count(r.out, "\"event\":\"-\""), 0u);
        EXPECT_NE(r.err.find("3 devices seen (3 network, 0 USB)"), std::string::npos) << r.err;
    }
}

// A field laptop: two adapters, detectors on both subnets, one with an address from another
// site, and two address conflicts. Each wire's detectors live in a namespace of their own,
// behind the far end of its veth pair, as devices on two wires would: each row names the
// adapter the reply arrived on.
TEST(EndToEndTwoAdapters, RowsNameTheAdapterAndFlagOffSubnetAndConflicts) {
    testsupport::RequireOwnNetworkNamespace();
    ASSERT_TRUE(testsupport::AddVethPair("fva0", {"10.77.1.1/24"}));
    ASSERT_TRUE(testsupport::AddVethPair("fvb0", {"10.77.2.1/24"}));
    // Replies from the stray address have no route back here: no reverse-path filter.
    for (const char* name : {"all", "default", "fva0", "fvb0"})
        std::ofstream(std::string("/proc/sys/net/ipv4/conf/") + name + "/rp_filter") << "0\n";
    // Each wire's detectors in a namespace of their own, so that each hears only its adapter.
    // Each script says when its namespace exists, so that its link is not moved before.
    const auto wire = [](const std::string& ready, const std::string& peer,
                         const std::string& addresses, const std::string& detectors) {
        // The script waits up to 200 times 0.05 s, so 10 s, for the adapter to be moved in. The
        // addresses stay unquoted so that the shell splits them at spaces, and the detectors text
        // must begin with a space because nothing separates it from the ready file's name. With
        // exec the simulator takes over the shell's process, so the pid used to move the link is
        // also the one that Stop signals.
        return "echo ns > " + ready + ".ns; "
               "for i in $(seq 200); do ip link show " + peer + " >/dev/null 2>&1 && break; "
               "sleep 0.05; done; ip link set lo up && "
               "for a in " + addresses + "; do ip addr add $a dev " + peer + " || exit 1; done; "
               "ip link set " + peer + " up && "
               "exec " FPDSIM_BIN " --quiet --duration 30 --ready-file " + ready + detectors;
    };
    const std::string base = "/tmp/fpdscan-e2e-two-" + std::to_string(getpid());
    const std::string readyA = base + "-a", readyB = base + "-b";
    unlink(readyA.c_str());
    unlink(readyB.c_str());
    BackgroundChild wireA({"/usr/bin/unshare", "--net", "/bin/sh", "-c",
                           wire(readyA, "fva0p", "10.77.1.20/24 192.168.77.7/24",
                                " --detector addr=10.77.1.20,serial=AAAA000000001"
                                " --detector addr=192.168.77.7,serial=STRAY00000002")},
                          ChildEnvironment{});
    BackgroundChild wireB({"/usr/bin/unshare", "--net", "/bin/sh", "-c",
                           wire(readyB, "fvb0p", "10.77.2.30/24 10.77.2.31/24",
                                " --detector addr=10.77.2.30,serial=BBBB000000003"
                                " --detector addr=10.77.2.30,serial=CCCC000000004"
                                " --detector addr=10.77.2.31,serial=BBBB000000003")},
                          ChildEnvironment{});
    struct Wire {
        BackgroundChild* child;
        const std::string* ready;
        const char* peer;
    };
    // The order matters: the child must run and have its own namespace before its pid can name the
    // target of the move. Both links are moved before either simulator is awaited, as a simulator
    // cannot get ready without its adapter.
    for (const Wire& w : {Wire{&wireA, &readyA, "fva0p"}, Wire{&wireB, &readyB, "fvb0p"}}) {
        ASSERT_TRUE(w.child->Started());
        ASSERT_TRUE(testtools::WaitForFile(*w.ready + ".ns", 10));
        unlink((*w.ready + ".ns").c_str());
        ASSERT_TRUE(testsupport::MustRun(
            {"ip", "link", "set", w.peer, "netns", std::to_string(w.child->Pid())}));
    }
    for (const Wire& w : {Wire{&wireA, &readyA, "fva0p"}, Wire{&wireB, &readyB, "fvb0p"}}) {
        if (!testtools::WaitForFile(*w.ready, 10)) {
            // Stopping the child collects what it printed, so the failure shows the script's or
            // the simulator's own message.
            const ChildResult failed = w.child->Stop(SIGTERM, 5);
            FAIL() << "the detectors did not get ready: " << failed.out << failed.err;
        }
        unlink(w.ready->c_str());
    }

    const ChildResult table = Scan({"--generation", "4", "--timeout", "1", "--sort", "address"});
    EXPECT_EQ(table.status, 0) << table.err;
    const std::string rows[] = {
        "network  10.77.1.20       229 (model 4)    -       fva0 10.77.1.1           -          "
        "AAAA000000001\n",
        "network  10.77.2.30       229 (model 4)    -       fvb0 10.77.2.1           conflict   "
        "BBBB000000003\n",
        "network  10.77.2.30       229 (model 4)    -       fvb0 10.77.2.1           conflict   "
        "CCCC000000004\n",
        "network  10.77.2.31       229 (model 4)    -       fvb0 10.77.2.1           conflict   "
        "BBBB000000003\n",
        "network  192.168.77.7     229 (model 4)    -       fva0 10.77.1.1           off-subnet "
        "STRAY00000002\n",
    };
    // Each row must be found no earlier in the output than the one before it, which checks the
    // order as well as the presence.
    std::size_t last = 0;
    for (const auto& row : rows) {
        const auto at = table.out.find(row);
        EXPECT_NE(at, std::string::npos) << row << table.out;
        if (at != std::string::npos) {
            EXPECT_GE(at, last) << "sorted by address";
        }
        last = at;
    }
    EXPECT_NE(table.err.find("fpdscan: 192.168.77.7 (serial STRAY00000002) answered on fva0 "
                             "(10.77.1.1/24), outside its subnet: give the detector an address "
                             "in 10.77.1.0/24, or fva0 one in 192.168.77.0/24\n"),
              std::string::npos)
        << table.err;
    EXPECT_NE(table.out.find("5 devices found (5 network, 0 USB) in "), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find(", 2 address conflicts; sent from fva0 10.77.1.1, fvb0 10.77.2.1 "
                             "(generation 4), listening 1.0 s\n"),
              std::string::npos)
        << table.out;

    const ChildResult json = Scan({"--generation", "4", "--timeout", "1", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"address\":\"10.77.1.20\",\"interface\":\"fva0\","
                            "\"local_address\":\"10.77.1.1\""),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"address\":\"192.168.77.7\",\"interface\":\"fva0\","
                            "\"local_address\":\"10.77.1.1\""),
              std::string::npos);
    // Which rows reveal a conflict depends on the order the replies came in; the count of
    // addresses and serials in conflict does not.
    EXPECT_GE(Count(json.out, "\"conflict\":\""), 1u) << json.out;
    EXPECT_NE(json.err.find(", 2 address conflicts; "), std::string::npos) << json.err;

    wireA.Stop(SIGTERM, 5);
    wireB.Stop(SIGTERM, 5);
    // Deleting one end of a veth pair removes its peer too. The links would otherwise stay in the
    // namespace that later tests of this binary use.
    testsupport::DeleteLink("fva0");
    testsupport::DeleteLink("fvb0");
}

// The progress line goes to a terminal stderr only while stdout is a terminal too, cut to the
// terminal's width: under script(1) both are one, and a pipe on stdout turns it off.
TEST_F(EndToEnd, ProgressLineOnlyOnTwoTerminalsAndWithinTheWidth) {
    StartDetectors();
    testsupport::RequireOwnNetworkNamespace();
    struct Case {
        const char* tail;  // after the fpdscan command, in the shell script runs
        bool drawn;
    };
    // In turn: both streams on the terminal; stdout a pipe with stderr still on the terminal; both
    // on the pipe; both on the terminal with the line switched off by option. Only the first may
    // draw.
    const Case cases[] = {
        {"", true},
        {" | cat", false},
        {" 2>&1 | cat", false},
        {" --no-progress", false},
    };
    const std::string scan = std::string(FPDSCAN_BIN) + " --from 127.0.0.1 --timeout 0.6";
    for (const Case& c : cases) {
        // script gives the command a terminal of its own and, with -e, passes on its exit status.
        // The width is set by stty inside that terminal before the scan starts. Both streams of
        // the scan end up in r.out.
        const ChildResult r = RunChild(
            {"/usr/bin/script", "-qec", "stty cols 30; " + scan + c.tail, "/dev/null"},
            UsbEnvironment(), 30);
        EXPECT_EQ(r.status, 0) << c.tail << r.err;
        EXPECT_NE(r.out.find("3 devices found"), std::string::npos) << c.tail << r.out;
        EXPECT_EQ(r.out.find("\x1b[Klistening: ") != std::string::npos, c.drawn)
            << "'" << c.tail << "': " << r.out;
        if (!c.drawn) continue;
        // Each drawing is cut to 29 columns: "listening: 0.6 s left, 0 devices" has 32.
        for (auto at = r.out.find("\x1b[Klistening"); at != std::string::npos;
             at = r.out.find("\x1b[Klistening", at + 1)) {
            const auto end = r.out.find_first_of("\r\n", at);
            // The 3 is the length of the erase sequence, ESC [ K, which takes no column. What
            // remains, up to the next carriage return or newline, is the visible text.
            const std::size_t length = (end == std::string::npos ? r.out.size() : end) - at - 3;
            EXPECT_LE(length, 29u) << r.out.substr(at, end - at);
        }
    }
}

// GNU `timeout -s INT` signals the child and then its group: the second signal must not cut
// the shutdown short.
TEST_F(EndToEnd, ASecondSigintDuringTheShutdownKeepsTheSummary) {
    StartDetectors();
    testsupport::RequireOwnNetworkNamespace();
    // Whether the second signal lands during the shutdown depends on timing, so the sequence is
    // run three times.
    for (int run = 0; run < 3; ++run) {
        BackgroundChild watch({FPDSCAN_BIN, "--watch", "--from", "127.0.0.1", "--interval", "200"},
                              UsbEnvironment());
        ASSERT_TRUE(watch.Started());
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        // Signal only sends, while Stop sends again and collects the result. With nothing in
        // between, the second SIGINT follows the first at once.
        watch.Signal(SIGINT);
        const ChildResult r = watch.Stop(SIGINT, 10);
        EXPECT_EQ(r.signal, 0) << "killed by the second signal";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("3 devices seen (3 network, 0 USB)"), std::string::npos) << r.out;
    }
}

TEST_F(EndToEnd, WatchReportsDetectorsThatGoAway) {
    StartDetectors();
    testsupport::RequireOwnNetworkNamespace();
    // At most 14 rounds of 200 ms: the program ends by itself.
    BackgroundChild watch({FPDSCAN_BIN, "--watch", "--from", "127.0.0.1", "--interval", "200",
                           "--lost-after", "3", "--repeat", "14"},
                          UsbEnvironment());
    ASSERT_TRUE(watch.Started());
    // The rounds last about 14 times 200 ms, so 2.8 s. The detectors are up for the first 0.9 s,
    // roughly four rounds, and three silent rounds, 0.6 s, are enough to call them lost. The
    // second sleep brings the total to at least 3.3 s, past the last round.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    StopDetectors();
    std::this_thread::sleep_for(std::chrono::milliseconds(2400));
    ChildResult r = watch.Stop(SIGTERM, 10);
    EXPECT_EQ(r.status, 0) << r.err;
    r.out = fpdcli::testing_records::WithoutTimes(r.out);
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        EXPECT_EQ(Count(r.out, std::string("+ network  ") + address), 1u) << r.out;
        EXPECT_EQ(Count(r.out, std::string("- network  ") + address), 1u) << r.out;
        // Both events occur once, so comparing their positions shows that each device was reported
        // as found before it was reported as lost.
        EXPECT_LT(r.out.find(std::string("+ network  ") + address),
                  r.out.find(std::string("- network  ") + address));
    }
    // The summary counts devices seen during the watch, so the three that went away are still in
    // it.
    EXPECT_NE(r.out.find("3 devices seen (3 network, 0 USB)"), std::string::npos) << r.out;
}

}  // namespace
