/*
 * Tests how command-line text becomes detector setups and global options, and which message comes
 * back when it is refused. ParseDetectorSetup handles one comma-separated key=value text and
 * leaves ack, malformation and serial open when their keys are absent. ParseCommandLine handles
 * the whole argument list, and its results show those gaps filled from the global options and the
 * detector's position. The tests are largely tables run in a loop, with the input attached to each
 * check; refused input goes through ExpectUsageError, which looks for a fragment of the message.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fpdsim/options.h"

namespace fpdsim {
namespace {

// The cases fill this by position, so a new field needs a value at the same place in each
// initializer. An empty ack or malformation means the key was not given, which differs from ack=0
// or malformed=none: those override the global options.
struct Expected {
    std::string address;
    uint16_t localPort;
    int generation;
    Variant variant;
    uint8_t layout;
    uint16_t product;
    std::string serial;
    uint8_t configByte;
    std::optional<bool> ack;
    std::optional<Malformation> malformation;
};

// Sees the setup before global options are applied, so it compares d.ack and d.malformation and
// leaves their counterparts inside reply to the command-line tests.
void ExpectSetup(const DetectorSetup& d, const Expected& e, const std::string& name) {
    EXPECT_EQ(d.address, e.address) << name;
    EXPECT_EQ(d.localPort, e.localPort) << name;
    EXPECT_EQ(d.reply.generation, e.generation) << name;
    EXPECT_EQ(d.reply.variant, e.variant) << name;
    EXPECT_EQ(d.reply.layout, e.layout) << name;
    EXPECT_EQ(d.reply.productCode, e.product) << name;
    EXPECT_EQ(d.reply.serial, e.serial) << name;
    EXPECT_EQ(d.reply.configByte, e.configByte) << name;
    EXPECT_EQ(d.ack, e.ack) << name;
    EXPECT_EQ(d.malformation, e.malformation) << name;
}

// The case with the address alone shows the defaults: port 0, generation 4, serial13, layout 0xA5,
// product 229, no serial and config byte 0. Numbers may be decimal or hexadecimal, so layout=165
// gives the same byte as the default, while layout=long is 0x00. Generation 5 does not change the
// default layout, as the last case shows.
TEST(DetectorSetup, ParsesEveryKey) {
    const struct {
        const char* keys;
        Expected expected;
    } cases[] = {
        {"addr=127.0.0.2,gen=5,variant=config512,layout=long,product=229,serial=SN1234567890A,"
         "config=7,ack=1",
         {"127.0.0.2", 0, 5, Variant::Config512, 0x00, 229, "SN1234567890A", 7, true,
          std::nullopt}},
        {"addr=10.77.0.5",
         {"10.77.0.5", 0, 4, Variant::Serial13, 0xA5, 229, "", 0, std::nullopt, std::nullopt}},
        {"variant=serial19,port=0x7000,product=0xFFFF,config=255,layout=0x12,addr=192.0.2.9,"
         "serial=ABCDEFGHIJKLMNOPQRS,malformed=short-length,ack=0",
         {"192.0.2.9", 0x7000, 4, Variant::Serial19, 0x12, 0xFFFF, "ABCDEFGHIJKLMNOPQRS", 255,
          false, Malformation::ShortLength}},
        {"addr=127.0.0.3,layout=165,variant=config256,serial=a b-c_d.e/f:g",
         {"127.0.0.3", 0, 4, Variant::Config256, 0xA5, 229, "a b-c_d.e/f:g", 0, std::nullopt,
          std::nullopt}},
        {"addr=127.0.0.4,gen=5,layout=long,malformed=no-flag,product=0,port=65535",
         {"127.0.0.4", 65535, 5, Variant::Serial13, 0x00, 0, "", 0, std::nullopt,
          Malformation::NoFlag}},
        {"addr=127.0.0.4,gen=5,malformed=header-only",
         {"127.0.0.4", 0, 5, Variant::Serial13, 0xA5, 229, "", 0, std::nullopt,
          Malformation::HeaderOnly}},
    };
    for (const auto& c : cases) {
        ExpectSetup(ParseDetectorSetup(c.keys), c.expected, c.keys);
    }
}

// Expects `call` to throw UsageError whose text contains `fragment`.
template <typename Call>
void ExpectUsageError(Call call, const std::string& fragment, const std::string& name) {
    // A call that returns normally reaches ADD_FAILURE. Only UsageError is caught, so an exception
    // of another type leaves the helper and fails the test through GoogleTest.
    try {
        call();
        ADD_FAILURE() << name << ": no error";
    } catch (const UsageError& error) {
        EXPECT_NE(std::string(error.what()).find(fragment), std::string::npos)
            << name << ": " << error.what();
    }
}

// The serial with a tab has the right 13 characters, so the check for printable characters must
// catch it, not the length rule. The 20-digit port does not fit in 64 bits and must be refused,
// not wrapped into range. A trailing comma leaves an empty last piece, which is an error just like
// the empty piece between two commas.
TEST(DetectorSetup, RejectsBadKeysWithClearErrors) {
    const struct {
        const char* keys;
        const char* fragment;
    } cases[] = {
        {"", "detector '': empty"},
        {"gen=4", "addr=IPv4 address is required"},
        {"addr=127.0.0.300", "addr '127.0.0.300' is not an IPv4 address"},
        {"addr=localhost", "addr 'localhost' is not an IPv4 address"},
        {"addr=127.0.0.2,gen=6", "gen must be 4 or 5, not '6'"},
        {"addr=127.0.0.2,variant=config", "variant 'config' is not serial13"},
        {"addr=127.0.0.2,product=65536", "product: '65536' is not a number from 0 to 65535"},
        {"addr=127.0.0.2,product=-1", "product: '-1' is not a number"},
        {"addr=127.0.0.2,product=12a", "product: '12a' is not a number"},
        {"addr=127.0.0.2,product=0x", "product: '0x' is not a number"},
        {"addr=127.0.0.2,port=99999999999999999999", "port: '99999999999999999999' is not"},
        {"addr=127.0.0.2,config=256", "config: '256' is not a number from 0 to 255"},
        {"addr=127.0.0.2,layout=middle", "layout 'middle' is not short, long or a byte value"},
        {"addr=127.0.0.2,layout=0x100", "layout '0x100'"},
        {"addr=127.0.0.2,serial=ABC", "serial 'ABC' has 3 characters; variant serial13 takes 13"},
        {"addr=127.0.0.2,variant=serial19,serial=SN1234567890A",
         "has 13 characters; variant serial19 takes 19 characters"},
        {"addr=127.0.0.2,variant=config256,serial=ABCDEFGHIJKLMNOPQRS",
         "variant config256 takes 13 characters"},
        {"addr=127.0.0.2,variant=config512,serial=ABCDEFGHIJKLMN",
         "variant config512 takes 13 or 19 characters"},
        {"addr=127.0.0.2,serial=ABCDEF\tHIJKLM", "not printable ASCII"},
        {"addr=127.0.0.2,ack=1", "ack=1 needs gen=5"},
        {"addr=127.0.0.2,gen=5,ack=yes", "ack must be 0 or 1, not 'yes'"},
        {"addr=127.0.0.2,colour=red", "unknown key 'colour'"},
        {"addr=127.0.0.2,,gen=5", "'' is not key=value"},
        {"addr=127.0.0.2,gen", "'gen' is not key=value"},
        {"addr=127.0.0.2,=5", "'=5' is not key=value"},
        {"addr=127.0.0.2,", "'' is not key=value"},
        {"addr=127.0.0.2,addr=127.0.0.3", "key 'addr' given twice"},
        {"addr=127.0.0.2,malformed=header-only", "malformation header-only needs gen=5"},
        {"addr=127.0.0.2,malformed=bad-mark", "malformation bad-mark needs gen=5"},
        {"addr=127.0.0.2,malformed=no-flag", "malformation no-flag needs the long layout"},
        {"addr=127.0.0.2,malformed=bogus", "malformed 'bogus' is not one of none, bad-prefix"},
    };
    for (const auto& c : cases) {
        ExpectUsageError([&] { ParseDetectorSetup(c.keys); }, c.fragment, c.keys);
        // Parses the same text again to check that the message also quotes the whole detector
        // text, which tells several detectors apart.
        ExpectUsageError([&] { ParseDetectorSetup(c.keys); },
                         std::string("detector '") + c.keys + "'", c.keys);
    }
}

TEST(CommandLine, DefaultsAndGlobalOptions) {
    const Options d = ParseCommandLine({"--detector", "addr=127.0.0.2"});
    EXPECT_EQ(d.port, 27888);
    EXPECT_EQ(d.resendCount, 3u);
    EXPECT_EQ(d.resendIntervalMs, 200u);
    EXPECT_EQ(d.durationMs, std::nullopt);
    EXPECT_EQ(d.maxReplies, std::nullopt);
    // An empty string means the path was not given. A given path cannot look the same, since
    // --ready-file= and --pcap= are refused without a value.
    EXPECT_EQ(d.readyFile, "");
    EXPECT_EQ(d.pcapFile, "");
    EXPECT_FALSE(d.log);
    EXPECT_FALSE(d.quiet);
    ASSERT_EQ(d.detectors.size(), 1u);
    // Without a serial of its own the detector gets one from its position: FPDSIM and the number
    // 1, padded with zeros to the 13 characters of serial13.
    EXPECT_EQ(d.detectors[0].reply.serial, "FPDSIM0000001");
    // An empty optional does not compare equal to false, so this also proves that the open value
    // was settled.
    EXPECT_EQ(d.detectors[0].ack, false);
    EXPECT_FALSE(d.detectors[0].reply.ackRequest);
    EXPECT_EQ(d.detectors[0].reply.malformation, Malformation::None);

    // Values come after an equals sign, as the next argument, or attached to a short option as in
    // -w. The global --ack and --malformed stand before the detectors here and still reach them.
    const Options g =
        ParseCommandLine({"--port=28000",
                          "--resend",
                          "0",
                          "--resend-interval-ms",
                          "50",
                          "--duration",
                          "0.25",
                          "--max-replies",
                          "2",
                          "--ready-file",
                          "/tmp/ready",
                          "--interface",
                          "lo",
                          "-w/tmp/capture.pcap",
                          "--log",
                          "--ack",
                          "--malformed",
                          "bad-marker",
                          "--detector",
                          "addr=127.0.0.2,gen=5",
                          "--detector=addr=127.0.0.3",
                          "--detector",
                          "addr=127.0.0.4,gen=5,ack=0,malformed=none,variant=serial19",
                          "--detector",
                          "addr=127.0.0.5,gen=5,serial=SN1234567890A"});
    EXPECT_EQ(g.port, 28000);
    EXPECT_EQ(g.resendCount, 0u);
    EXPECT_EQ(g.resendIntervalMs, 50u);
    EXPECT_EQ(g.durationMs, 250u);
    EXPECT_EQ(g.maxReplies, 2u);
    EXPECT_EQ(g.readyFile, "/tmp/ready");
    EXPECT_EQ(g.interface, "lo");
    EXPECT_EQ(g.pcapFile, "/tmp/capture.pcap");
    EXPECT_TRUE(g.log);
    ASSERT_EQ(g.detectors.size(), 4u);
    // The first detector takes both global settings. The second is generation 4, so it gets the
    // malformation without the ack. The third has its own ack=0 and malformed=none, which win, and
    // its serial19 variant pads the number 3 to 19 characters. The fourth keeps the serial it was
    // given.
    const struct {
        bool ack;
        Malformation malformation;
        const char* serial;
    } expected[] = {
        {true, Malformation::BadMarker, "FPDSIM0000001"},
        {false, Malformation::BadMarker, "FPDSIM0000002"},  // --ack leaves generation 4 alone
        {false, Malformation::None, "FPDSIM0000000000003"},
        {true, Malformation::BadMarker, "SN1234567890A"},
    };
    for (size_t i = 0; i < 4; ++i) {
        const DetectorSetup& det = g.detectors[i];
        EXPECT_EQ(det.ack, expected[i].ack) << i;
        EXPECT_EQ(det.reply.ackRequest, expected[i].ack) << i;
        EXPECT_EQ(det.malformation, expected[i].malformation) << i;
        EXPECT_EQ(det.reply.malformation, expected[i].malformation) << i;
        EXPECT_EQ(det.reply.serial, expected[i].serial) << i;
    }

    // 0.0001 seconds is 0.1 ms, which must come out as 1 ms and not as 0.
    const Options rounded =
        ParseCommandLine({"--duration", "0.0001", "--detector", "addr=1.2.3.4"});
    EXPECT_EQ(rounded.durationMs, 1u);
    // Needs a call of its own, because --quiet and --log are refused together.
    const Options quiet = ParseCommandLine({"--quiet", "--detector", "addr=1.2.3.4"});
    EXPECT_TRUE(quiet.quiet);
}

// A global --malformed is checked against each detector: with no-flag the first one has the long
// layout and passes, so the message names detector 2, counted from 1. Giving --port twice is
// refused even under two spellings, as with -p and --po. After -- a word such as -l is no longer
// an option, and plain arguments are not accepted.
TEST(CommandLine, RejectsBadArguments) {
    const std::string det = "addr=127.0.0.2";
    // A shortened name must fit one option: --res fits --resend and --resend-interval-ms, and --r
    // fits --ready-file too, so the error lists the candidates. An option that ends a bundle takes
    // its value from the next argument, so a final -lp has none. Errors about values give the full
    // option name even when a short form was typed.
    const struct {
        std::vector<std::string> args;
        const char* fragment;
    } cases[] = {
        {{}, "no detector given"},
        {{"--log"}, "no detector given"},
        {{"--detector"}, "option --detector needs a value"},
        {{"--detector", det, "--port"}, "option --port needs a value"},
        {{"--port", "0", "--detector", det}, "--port: '0' is not a number from 1 to 65535"},
        {{"--port", "65536", "--detector", det}, "--port: '65536'"},
        {{"--port", "1", "--port=2", "--detector", det}, "option --port given twice"},
        {{"--resend", "101", "--detector", det}, "--resend: '101' is not a number from 0 to 100"},
        {{"--resend-interval-ms", "0", "--detector", det}, "from 1 to 60000"},
        {{"--duration", "0", "--detector", det}, "--duration: '0' is not a number of seconds"},
        {{"--duration", "-1", "--detector", det}, "--duration: '-1'"},
        {{"--duration", "1s", "--detector", det}, "--duration: '1s'"},
        {{"--duration", "", "--detector", det}, "--duration: ''"},
        {{"--duration", "inf", "--detector", det}, "--duration: 'inf'"},
        {{"--duration", "nan", "--detector", det}, "--duration: 'nan'"},
        {{"--duration", "604801", "--detector", det}, "--duration: '604801'"},
        {{"--max-replies", "0", "--detector", det}, "--max-replies: '0'"},
        {{"--ready-file=", "--detector", det}, "--ready-file needs a path"},
        {{"--pcap=", "--detector", det}, "--pcap needs a path"},
        {{"--interface=", "--detector", det}, "--interface needs an interface name"},
        {{"--interface", "a-name-too-long-x", "--detector", det},
         "--interface needs an interface name"},
        {{"--malformed", "nope", "--detector", det}, "--malformed: 'nope' is not one of"},
        {{"--malformed", "header-only", "--detector", det},
         "detector 1: malformation header-only needs gen=5"},
        {{"--malformed", "no-flag", "--detector", "addr=127.0.0.2,layout=long", "--detector", det},
         "detector 2: malformation no-flag needs the long layout"},
        {{"--bogus", "--detector", det}, "unknown option '--bogus'"},
        {{"-x", "--detector", det}, "unknown option '-x'"},
        {{"stray", "--detector", det}, "unexpected argument 'stray'"},
        {{"--ack=1", "--detector", det}, "option --ack takes no value"},
        {{"--log", "--quiet", "--detector", det}, "--log and --quiet exclude each other"},
        {{"--detector", "addr=127.0.0.2,gen=7"}, "gen must be 4 or 5"},
        // The conventions of short options, bundles, prefixes and the end of options.
        {{"--res", "1", "-d", det},
         "option '--res' is ambiguous: --resend, --resend-interval-ms"},
        {{"--r=1", "-d", det}, "option '--r' is ambiguous: --resend, --resend-interval-ms, "
                               "--ready-file"},
        {{"-lx", "-d", det}, "unknown option '-x'"},
        {{"-xl", "-d", det}, "unknown option '-x'"},
        {{"-d"}, "option --detector needs a value"},
        {{"-d", det, "-p"}, "option --port needs a value"},
        {{"-d", det, "-lp"}, "option --port needs a value"},
        {{"-d", det, "--resend-interval-ms"}, "option --resend-interval-ms needs a value"},
        {{"--qu=1", "-d", det}, "option --quiet takes no value"},
        {{"-d", det, "--", "-l"}, "unexpected argument '-l'"},
        {{"-d", det, "-"}, "unexpected argument '-'"},
        {{"-p", "1", "--po=2", "-d", det}, "option --port given twice"},
        {{"-p0", "-d", det}, "--port: '0' is not a number from 1 to 65535"},
        {{"-lq", "-d", det}, "--log and --quiet exclude each other"},
        {{"-d", "addr=127.0.0.2,gen=5,malformed=no-flag"},
         "malformation no-flag needs the long layout"},
    };
    for (const auto& c : cases) {
        std::string name;
        // The brackets keep empty arguments visible: --duration with an empty value reads
        // [--duration][].
        for (const auto& a : c.args) name += "[" + a + "]";
        ExpectUsageError([&] { ParseCommandLine(c.args); }, c.fragment, name);
    }
}

TEST(CommandLine, ShortFormsBundlesPrefixesAndTheEndOfOptions) {
    const std::string det = "addr=127.0.0.2";
    const struct {
        std::vector<std::string> args;
        size_t detectors;
        uint16_t port;
        unsigned resends;
        unsigned intervalMs;
        std::optional<unsigned> durationMs;
        std::optional<unsigned> maxReplies;
        const char* interface;
        bool ack;
        bool log;
        bool quiet;
    } cases[] = {
        {{"-d", det}, 1, 27888, 3, 200, std::nullopt, std::nullopt, "", false, false, false},
        {{"-daddr=127.0.0.2"}, 1, 27888, 3, 200, std::nullopt, std::nullopt, "", false, false,
         false},
        {{"-al", "-d", det}, 1, 27888, 3, 200, std::nullopt, std::nullopt, "", false, true, false},
        {{"-lad", det}, 1, 27888, 3, 200, std::nullopt, std::nullopt, "", false, true, false},
        {{"-p28000", "-r", "0", "-t0.5", "-n2", "-ilo", "-q", "-d", det, "-d", det}, 2, 28000, 0,
         200, 500u, 2u, "lo", false, false, true},
        {{"--det", det, "--po=28001", "--resend-i", "50", "--resend", "7", "--max", "3",
          "--inter", "lo", "--lo", "--du=1"},
         1, 28001, 7, 50, 1000u, 3u, "lo", false, true, false},
        {{"-d", det, "--"}, 1, 27888, 3, 200, std::nullopt, std::nullopt, "", false, false,
         false},
        {{"--detector", det, "--detector=addr=127.0.0.3,gen=5", "-a"}, 2, 27888, 3, 200,
         std::nullopt, std::nullopt, "", true, false, false},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& a : c.args) name += "[" + a + "]";
        // Declared outside the try block so that the checks below can read it. A UsageError is
        // recorded and the loop goes on, so one failing row does not hide the others.
        Options o;
        try {
            o = ParseCommandLine(c.args);
        } catch (const UsageError& error) {
            ADD_FAILURE() << name << ": " << error.what();
            continue;
        }
        EXPECT_EQ(o.detectors.size(), c.detectors) << name;
        EXPECT_EQ(o.port, c.port) << name;
        EXPECT_EQ(o.resendCount, c.resends) << name;
        EXPECT_EQ(o.resendIntervalMs, c.intervalMs) << name;
        EXPECT_EQ(o.durationMs, c.durationMs) << name;
        EXPECT_EQ(o.maxReplies, c.maxReplies) << name;
        EXPECT_EQ(o.interface, c.interface) << name;
        EXPECT_EQ(o.log, c.log) << name;
        EXPECT_EQ(o.quiet, c.quiet) << name;
        // --ack reaches generation-5 detectors only.
        EXPECT_EQ(o.detectors.back().reply.ackRequest, c.ack) << name;
    }
}

// Help and version win over errors elsewhere in the arguments: a bad address, an unknown option
// before -h, port 0 or the lack of a detector must not throw here. Help is also found inside a
// bundle, as in -lh, or by a prefix, as in --he.
TEST(CommandLine, HelpAndVersionNeedNothingElse) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--detector", "addr=bad", "--help"},
                                               {"-h"},
                                               {"--he"},
                                               {"-lh"},
                                               {"--bogus", "-h"},
                                               {"-p", "0", "--help"}}) {
        EXPECT_TRUE(ParseCommandLine(args).help) << args[0];
    }
    EXPECT_TRUE(ParseCommandLine({"--version"}).version);
    EXPECT_TRUE(ParseCommandLine({"-V"}).version);
    EXPECT_TRUE(ParseCommandLine({"--vers", "stray"}).version);
}

TEST(CommandLine, HelpExplainsEveryOptionKeyAndMalformation) {
    const std::string help = UsageText();
    // This is a plain substring search, so the space after --resend matters: without it,
    // --resend-interval-ms alone would satisfy the check.
    for (const char* word :
         {"-d, --detector", "-p, --port", "-a, --ack", "-r, --resend", "-m, --malformed",
          "-t, --duration", "-n, --max-replies", "-i, --interface", "-w, --pcap", "-l, --log", "-q, --quiet",
          "-h, --help", "-V, --version", "unique prefix",
          "--detector",  "--port",     "--ack",         "--resend ",    "--resend-interval-ms",
          "--malformed", "--duration", "--max-replies", "--ready-file", "--interface", "--log",
          "--quiet",     "--help",     "--version",     "addr=",        "port=",
          "gen=",        "variant=",   "layout=",       "product=",     "serial=",
          "config=",     "ack=",       "malformed="}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
    for (const char* name : {"none", "bad-prefix", "bad-marker", "bad-mark", "short-length",
                             "wrong-command", "unknown-variant", "no-flag", "truncated-payload",
                             "short-frame", "header-only", "empty", "oversized"}) {
        ASSERT_TRUE(ParseMalformation(name).has_value()) << name;
        // The spaces make the name match as a whole entry; without the last one, bad-mark would be
        // found inside bad-marker.
        EXPECT_NE(help.find(std::string("  ") + name + " "), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace fpdsim
