/*
 * Checks ParseCliOptions, which turns a list of arguments into a ParseOutcome: either ok with
 * filled options, or an error text. The tests go from defaults and spellings through refusals,
 * short forms, time units and limits to the serve command. Most are tables run in a loop, with the
 * arguments in the failure message to identify the row. Errors are compared by substring, so a
 * table fixes the part that matters and leaves the rest of the wording free.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_options.h"

namespace fpdcli {
namespace {

using Args = std::vector<std::string>;

// These values are the baseline for the later tables, where an option that is not given must keep
// its default.
TEST(CliOptions, DefaultsWithoutArguments) {
    const ParseOutcome p = ParseCliOptions({});
    ASSERT_TRUE(p.ok) << p.error;
    const CliOptions& o = p.options;
    EXPECT_EQ(o.command, Command::Scan);
    EXPECT_EQ(o.from, "");
    EXPECT_EQ(o.generation, 0);
    EXPECT_DOUBLE_EQ(o.timeoutSeconds, 2.0);
    EXPECT_EQ(o.repeat, 1);
    EXPECT_EQ(o.intervalMs, 1000);
    EXPECT_FALSE(o.usb);
    EXPECT_TRUE(o.network);
    EXPECT_FALSE(o.json || o.config || o.watch);
    EXPECT_EQ(o.lostAfter, 3);
    EXPECT_TRUE(o.filter.Empty());
}

TEST(CliOptions, AcceptsEveryOptionInBothSpellings) {
    // Both rows must give identical options. In the second, the filter value contains an equals
    // sign itself, so only the first one may separate name from value: --filter=serial=AB* has the
    // value serial=AB*.
    for (const Args& args :
         {Args{"--from", "127.0.0.1", "--generation", "5", "--timeout", "0.25", "--repeat", "3",
               "--interval", "150", "--usb", "--json", "--config", "--filter", "serial=AB*"},
          Args{"--from=127.0.0.1", "--generation=5", "--timeout=0.25", "--repeat=3",
               "--interval=150", "--usb", "--json", "--config", "--filter=serial=AB*"}}) {
        const ParseOutcome p = ParseCliOptions(args);
        ASSERT_TRUE(p.ok) << p.error;
        const CliOptions& o = p.options;
        EXPECT_EQ(o.from, "127.0.0.1");
        EXPECT_EQ(o.generation, 5);
        EXPECT_DOUBLE_EQ(o.timeoutSeconds, 0.25);
        EXPECT_EQ(o.repeat, 3);
        EXPECT_EQ(o.intervalMs, 150);
        // --usb adds to the network scan and does not replace it; --usb-only, tested below, turns
        // the network off.
        EXPECT_TRUE(o.usb && o.network && o.json && o.config);
        EXPECT_FALSE(o.filter.Empty());
    }
}

TEST(CliOptions, UsbOnlyWatchAndCommands) {
    ParseOutcome p = ParseCliOptions({"--usb-only"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.options.usb);
    EXPECT_FALSE(p.options.network);

    // Watching runs until interrupted unless --repeat bounds the rounds.
    p = ParseCliOptions({"--watch", "--lost-after", "2"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.watch);
    // Zero stands for no bound on the rounds. It arises only as a default here, since an explicit
    // --repeat 0 is refused in the table of bad usage.
    EXPECT_EQ(p.options.repeat, 0);
    EXPECT_EQ(p.options.lostAfter, 2);
    p = ParseCliOptions({"--watch", "--repeat", "4"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.repeat, 4);

    EXPECT_EQ(ParseCliOptions({"doctor"}).options.command, Command::Doctor);
    // Help wins after a command too, not only among options.
    EXPECT_EQ(ParseCliOptions({"doctor", "--help"}).options.command, Command::Help);
    EXPECT_EQ(ParseCliOptions({"--version"}).options.command, Command::Version);
    // --help wins over anything after it, also over bad values.
    p = ParseCliOptions({"--json", "--help", "--generation", "9"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.command, Command::Help);
    EXPECT_NE(UsageText().find("--lost-after"), std::string::npos);
}

// Each row must fail, and its message must contain messagePart. Rows that give just an option name
// require only that the message names it, also when the user typed the short form: -t1 is reported
// as --timeout.
TEST(CliOptions, RejectsBadUsageWithAMessageNamingTheProblem) {
    struct Case {
        Args args;
        const char* messagePart;
    };
    // Several rows fail on syntax although the number would be in range: 1e3, +3 and 04. Others
    // lie just outside a limit: 3600001ms is 3600.001 s against a maximum of 3600 s, and 0.1505s
    // is 150.5 ms, not a whole millisecond. The twenty-digit repeat is too large for a 64-bit
    // integer, so it must be refused and not wrap. Prefix rows show that --time resolves to
    // --timeout, while --js fits two options. After "--", even --json is an operand.
    const Case cases[] = {
        {{"--from"}, "--from needs a value"},
        {{"--from", "eth0"}, "--from needs a local IPv4 address"},
        {{"--from", "10.0.0.256"}, "got '10.0.0.256'"},
        {{"--from", "10.0.0.1 "}, "--from"},
        {{"--generation", "3"}, "--generation must be 0"},
        {{"--generation", "04"}, "--generation"},
        {{"--generation="}, "--generation"},
        {{"--timeout", "-1"}, "--timeout must be"},
        {{"--timeout", "nan"}, "--timeout"},
        {{"--timeout", "1e3"}, "--timeout"},
        {{"--timeout", "3600.5"}, "--timeout"},
        {{"--timeout", "1.2.3"}, "--timeout"},
        {{"--repeat", "0"}, "--repeat must be"},
        {{"--repeat", "1001"}, "--repeat"},
        {{"--repeat", "+3"}, "--repeat"},
        {{"--repeat", "99999999999999999999"}, "--repeat"},
        {{"--interval", "99"}, "--interval must be"},
        {{"--interval", "1.5"}, "--interval"},
        {{"--lost-after", "0", "--watch"}, "--lost-after must be"},
        {{"--lost-after", "2"}, "--lost-after applies only to --watch"},
        {{"--watch", "--timeout", "1"}, "--timeout does not apply to --watch"},
        {{"--usb-only", "--from", "127.0.0.1"}, "--usb-only sends no network request"},
        {{"--usb-only", "--generation", "4"}, "--usb-only"},
        {{"--filter", "serial"}, "not KEY=PATTERN"},
        {{"--filter", "colour=red"}, "unknown filter key 'colour'"},
        {{"--json=yes"}, "--json takes no value"},
        {{"--frob"}, "unknown option '--frob'"},
        {{"-x"}, "unknown option '-x'"},
        {{"scan"}, "unexpected argument 'scan'"},
        {{"--json-array", "doctor"}, "doctor takes no scan option (got '--json-array')"},
        {{"doctor", "-t1"}, "doctor takes no scan option (got '--timeout')"},
        {{"doctor", "doctor"}, "unexpected argument 'doctor'"},
        {{"help", "scan"}, "unexpected argument 'scan'"},
        {{"-t"}, "--timeout needs a value"},
        {{"-jt"}, "--timeout needs a value"},
        {{"--time"}, "--timeout needs a value"},
        {{"--l", "2"}, "option '--l' is ambiguous: --lost-after, --limit"},
        {{"--js"}, "option '--js' is ambiguous: --json, --json-array"},
        {{"--no"}, "option '--no' is ambiguous: --no-progress, --no-header"},
        {{"--interval", "0.1505s"}, "--interval must be whole milliseconds"},
        {{"--interval", "99ms"}, "--interval must be"},
        {{"--interval", "3601s"}, "--interval must be"},
        {{"--timeout", "5m"}, "--timeout must be seconds from 0 to 3600, or a time with its unit"},
        {{"--timeout", "ms"}, "--timeout must be"},
        {{"--timeout", "s"}, "--timeout must be"},
        {{"--timeout", "3600001ms"}, "--timeout must be"},
        {{"--no-header", "doctor"}, "doctor takes no scan option (got '--no-header')"},
        {{"--con=1"}, "--config takes no value"},
        {{"-jx"}, "unknown option '-x'"},
        {{"--", "--json"}, "unexpected argument '--json'"},
        {{"--limit", "0"}, "--limit must be"},
        {{"--watch", "--limit", "2"}, "--limit does not apply to --watch"},
        {{"--sort", "colour"}, "--sort must be address, serial or product (got 'colour')"},
        {{"-w", "-s", "serial"}, "--sort does not apply to --watch"},
        {{"--watch", "--json-array"}, "--json-array does not apply to --watch"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        const ParseOutcome p = ParseCliOptions(c.args);
        // A failed expectation does not stop the loop, so one run reports each wrong row.
        EXPECT_FALSE(p.ok) << joined;
        EXPECT_NE(p.error.find(c.messagePart), std::string::npos)
            << joined << "-> '" << p.error << "'";
    }
}

// The conventions of the usual command-line tools: short forms, bundling, attached values,
// unique prefixes, "--", operands anywhere.
TEST(CliOptions, ShortFormsBundlingPrefixesAndOperands) {
    struct Case {
        Args args;
        Command command;
        // A plain function pointer is enough because the lambda below captures nothing. Null means
        // that only the command is compared.
        std::string (*summary)(const CliOptions&);
        // Null marks a row that must be refused; the loop tests this first and then ignores the
        // row's command and summary.
        const char* expected;
    };
    // Packs the options into one string: from, generation, timeout, repeat, interval, flags,
    // limit, sort and filter, separated by bars. For -jut 1 that is "|0|1.00|1|1000|ju|0|0|": no
    // address, 1 second, JSON and USB. Flags come in the fixed order of this code, not in argument
    // order. The timeout is cut to four characters, so 0.5 reads 0.50, and rows should keep it
    // below 10.
    const auto scan = [](const CliOptions& o) {
        return o.from + "|" + std::to_string(o.generation) + "|" +
               std::to_string(o.timeoutSeconds).substr(0, 4) + "|" + std::to_string(o.repeat) +
               "|" + std::to_string(o.intervalMs) + "|" + (o.json ? "j" : "") +
               (o.jsonArray ? "a" : "") + (o.watch ? "w" : "") + (o.usb ? "u" : "") +
               (o.network ? "" : "!net") + (o.config ? "c" : "") + (o.progress ? "" : "q") +
               "|" + std::to_string(o.limit) + "|" + std::to_string(static_cast<int>(o.sort)) +
               "|" + (o.filter.Empty() ? "" : "F");
    };
    // In a bundle, the first letter that takes a value claims the rest: -jut1 equals -jut 1. Of
    // -wck 2, the summary shows w and c and a repeat of 0, but not the value of -k. When -s is
    // given twice the last one counts, so address then serial gives sort 2. --json-a is long
    // enough to be unique. --json and --no-progress are accepted before doctor, whereas
    // --json-array and --no-header are refused in the table above.
    const Case cases[] = {
        {{"-f", "10.77.1.1", "-g", "4", "-t", "0.5", "-r", "2", "-i", "200"}, Command::Scan, scan,
         "10.77.1.1|4|0.50|2|200||0|0|"},
        {{"-f10.77.1.1", "-g4", "-t0.5", "-r2", "-i200"}, Command::Scan, scan,
         "10.77.1.1|4|0.50|2|200||0|0|"},
        {{"-jut", "1"}, Command::Scan, scan, "|0|1.00|1|1000|ju|0|0|"},
        {{"-jut1"}, Command::Scan, scan, "|0|1.00|1|1000|ju|0|0|"},
        {{"-wck", "2"}, Command::Scan, scan, "|0|2.00|0|1000|wc|0|0|"},
        {{"--gen=5", "--time", "3", "--int=150", "--conf"}, Command::Scan, scan,
         "|5|3.00|1|150|c|0|0|"},
        {{"--json-a", "--no-p", "-n", "3", "--sort=product"}, Command::Scan, scan,
         "|0|2.00|1|1000|jaq|3|3|"},
        {{"--usb-o", "-F", "name=v*"}, Command::Scan, scan, "|0|2.00|1|1000|u!net|0|0|F"},
        {{"--limit", "2", "-s", "address", "-sserial"}, Command::Scan, scan,
         "|0|2.00|1|1000||2|2|"},
        {{"-t", "-1"}, Command::Scan, nullptr, nullptr},  // "-1" is the value, and a bad one
        {{"doctor"}, Command::Doctor, nullptr, ""},
        {{"--no-progress", "doctor"}, Command::Doctor, nullptr, ""},
        {{"--json", "doctor"}, Command::Doctor, nullptr, ""},
        {{"-V"}, Command::Version, nullptr, ""},
        {{"help"}, Command::Help, nullptr, ""},
        {{"-h"}, Command::Help, nullptr, ""},
        {{"--he"}, Command::Help, nullptr, ""},
        {{"-g", "9", "-h"}, Command::Help, nullptr, ""},  // help wins over a bad value
        {{"--", "doctor"}, Command::Doctor, nullptr, ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        const ParseOutcome p = ParseCliOptions(c.args);
        if (c.expected == nullptr) {
            EXPECT_FALSE(p.ok) << joined;
            continue;
        }
        // ASSERT leaves the whole test at the first row that does not parse, since its options
        // would mean nothing; rows after it are then not run.
        ASSERT_TRUE(p.ok) << joined << ": " << p.error;
        EXPECT_EQ(p.options.command, c.command) << joined;
        if (c.summary != nullptr) {
            EXPECT_EQ(c.summary(p.options), c.expected) << joined;
        }
    }
    // Parsing twice gives the same result: the parser's state does not leak between calls.
    EXPECT_EQ(ParseCliOptions({"-jt1"}).options.timeoutSeconds, 1.0);
    // A value remembered from the call before would satisfy -t here and hide the missing one. The
    // next line checks that a failed parse leaves nothing behind either.
    EXPECT_FALSE(ParseCliOptions({"-j", "-t"}).ok);
    EXPECT_TRUE(ParseCliOptions({"-j"}).ok);
}

// --timeout and --interval take the same unit suffixes; a bare number keeps each one's unit.
TEST(CliOptions, TimesTakeAUnit) {
    // Each row states both times, so it also shows that setting one leaves the other at its
    // default of 2.0 seconds or 1000 ms.
    struct Case {
        Args args;
        double timeoutSeconds;
        int intervalMs;
    };
    // A suffix overrides the option's own unit: -i2s becomes 2000 ms and --timeout 500ms becomes
    // 0.5 seconds. Without one, --interval 150 stays 150 ms. 3600s is exactly the upper limit and
    // must pass.
    const Case cases[] = {
        {{"--timeout", "500ms"}, 0.5, 1000},
        {{"--timeout", "2s"}, 2.0, 1000},
        {{"-t1.5s", "-i2s"}, 1.5, 2000},
        {{"--interval", "500ms"}, 2.0, 500},
        {{"--interval=0.25s"}, 2.0, 250},
        {{"--interval", "150"}, 2.0, 150},
        {{"--timeout", "3600s"}, 3600.0, 1000},
    };
    for (const Case& c : cases) {
        const ParseOutcome p = ParseCliOptions(c.args);
        ASSERT_TRUE(p.ok) << c.args[0] << ": " << p.error;
        EXPECT_DOUBLE_EQ(p.options.timeoutSeconds, c.timeoutSeconds) << c.args[0];
        EXPECT_EQ(p.options.intervalMs, c.intervalMs) << c.args[0];
    }
    EXPECT_TRUE(ParseCliOptions({}).options.header);
    EXPECT_FALSE(ParseCliOptions({"--no-header"}).options.header);
}

TEST(CliOptions, ValueLimitsAreInclusive) {
    for (const Args& args :
         {Args{"--timeout", "0"}, Args{"--timeout", "3600"}, Args{"--timeout", ".5"},
          Args{"--repeat", "1000"}, Args{"--interval", "100"}, Args{"--interval", "3600000"},
          Args{"--watch", "--lost-after", "1000"}, Args{"--from", "0.0.0.0"},
          Args{"--limit", "1"}, Args{"--limit", "1000000"}}) {
        const ParseOutcome p = ParseCliOptions(args);
        EXPECT_TRUE(p.ok) << args[0] << " " << args.back() << ": " << p.error;
    }
}

// Serve behaves as a watch without an end, so watch is true and repeat is 0, though --watch itself
// may not be given with it. Its default interval is 2000 ms, twice that of a scan.
TEST(CliOptions, ServeTakesTheListenAddressAndTheOptionsOfAWatch) {
    ParseOutcome p = ParseCliOptions({"serve"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.command, Command::Serve);
    EXPECT_EQ(p.options.listen, "127.0.0.1:9277");
    EXPECT_EQ(p.options.intervalMs, 2000);
    EXPECT_TRUE(p.options.watch);
    EXPECT_EQ(p.options.repeat, 0);

    // Here serve comes last, so the options before it must be accepted although the command is not
    // yet known when they are read. The given interval must also survive the default that serve
    // brings.
    p = ParseCliOptions({"--listen=0.0.0.0:8080", "-i", "500", "-k", "2", "--usb", "-F",
                         "serial=AB*", "serve"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.listen, "0.0.0.0:8080");
    EXPECT_EQ(p.options.intervalMs, 500);
    EXPECT_EQ(p.options.lostAfter, 2);
    EXPECT_TRUE(p.options.usb);

    // The listen address must be a numeric IPv4 address with a port: localhost is refused, and so
    // is 65536, one above the highest port. --listen without serve is an error and not ignored. A
    // second command counts as a stray operand, and the conflict between --usb-only and -f holds
    // for serve as for a scan.
    const struct {
        Args args;
        const char* error;  // a part of the message
    } refused[] = {
        {{"--listen", "127.0.0.1:9277"}, "--listen applies only to serve"},
        {{"--listen", "localhost:9277", "serve"}, "--listen needs ADDR:PORT"},
        {{"--listen", "127.0.0.1", "serve"}, "--listen needs ADDR:PORT"},
        {{"--listen", "127.0.0.1:65536", "serve"}, "--listen needs ADDR:PORT"},
        {{"--json", "serve"}, "serve takes"},
        {{"serve", "--watch"}, "serve takes"},
        {{"-t", "1", "serve"}, "serve takes"},
        {{"serve", "doctor"}, "unexpected argument 'doctor'"},
        {{"--usb-only", "-f", "127.0.0.1", "serve"}, "--usb-only sends no network request"},
    };
    for (const auto& r : refused) {
        p = ParseCliOptions(r.args);
        EXPECT_FALSE(p.ok) << r.args[0];
        EXPECT_NE(p.error.find(r.error), std::string::npos) << p.error;
    }
}

}  // namespace
}  // namespace fpdcli
