/*
 * Turns the command line into CliOptions or one error message, and describes the same options for
 * shell completion and the usage text. ParseCliOptions runs getopt_long over copies of the
 * arguments, and Apply checks and stores each value while Seen notes which options were given. The
 * operands then choose the command, and CheckCombination applies the rules between options and
 * fills in the defaults that depend on them. The option table also feeds the error texts and the
 * completion script. Since getopt_long works on globals, parsing holds a lock.
 */
#include "cli_options.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace fpdcli {

namespace {

// The limits are spelled out again as plain numbers in the messages of Apply and in UsageText, so
// a change here has to be made there too.
constexpr int kMaxRepeat = 1000;
constexpr int kMinIntervalMs = 100;  // the library hands over replies about every 100 ms
constexpr int kMaxIntervalMs = 3600 * 1000;
constexpr double kMaxTimeoutSeconds = 3600.0;
constexpr int kMaxLostAfter = 1000;
constexpr int kMaxLimit = 1000000;

// Long options without a short form get codes above the character range.
enum LongOnly : int {
    // OptionSpecs relies on this border as well: a code below 256 is given out as a short name,
    // one from 256 up is not.
    kNoProgress = 256,
    kJsonArray,
    kUsbOnly,
    kNoHeader,
    kListen,
};

// Each code needs a case in Apply, except 'h', which ParseCliOptions handles itself. A code with a
// letter must also stand in kShortOptions, with a ':' if it takes a value. The null entry at the
// end stops the loops that walk the table.
const option kLongOptions[] = {
    {"from", required_argument, nullptr, 'f'},
    {"generation", required_argument, nullptr, 'g'},
    {"timeout", required_argument, nullptr, 't'},
    {"repeat", required_argument, nullptr, 'r'},
    {"interval", required_argument, nullptr, 'i'},
    {"usb", no_argument, nullptr, 'u'},
    {"usb-only", no_argument, nullptr, kUsbOnly},
    {"json", no_argument, nullptr, 'j'},
    {"json-array", no_argument, nullptr, kJsonArray},
    {"config", no_argument, nullptr, 'c'},
    {"watch", no_argument, nullptr, 'w'},
    {"lost-after", required_argument, nullptr, 'k'},
    {"filter", required_argument, nullptr, 'F'},
    {"limit", required_argument, nullptr, 'n'},
    {"sort", required_argument, nullptr, 's'},
    {"no-progress", no_argument, nullptr, kNoProgress},
    {"no-header", no_argument, nullptr, kNoHeader},
    {"listen", required_argument, nullptr, kListen},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// The leading ':' makes a missing value answer ':' instead of '?'.
constexpr const char* kShortOptions = ":f:g:t:r:i:ujcwk:F:n:s:hV";

// getopt_long keeps its state in globals.
std::mutex g_getoptLock;

// A decimal integer of digits only, within [lo, hi].
std::optional<int> ParseInt(const std::string& text, int lo, int hi) {
    // Nine digits reach at most 999999999, which fits a 32-bit int, so neither strtol nor the cast
    // can overflow. The price is that a longer text is refused even if its extra digits are
    // leading zeros.
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < lo || value > hi) return std::nullopt;
    return static_cast<int>(value);
}

// A duration in milliseconds: a decimal number with the unit "ms" or "s" after it, or
// `bareUnitMs` milliseconds per unit without one (--timeout counts seconds, --interval ms).
std::optional<double> ParseDurationMs(const std::string& given, double bareUnitMs) {
    std::string text = given;
    double unitMs = bareUnitMs;
    const auto endsWith = [&text](const char* suffix) {
        const std::size_t n = std::strlen(suffix);
        // The text must be longer than the suffix, so that a unit alone never leaves an empty
        // number. "ms" by itself fails here, then matches "s" and leaves "m", which the character
        // check refuses.
        return text.size() > n && text.compare(text.size() - n, n, suffix) == 0;
    };
    // Tested before "s", because "500ms" ends in "s" too and would otherwise leave "500m".
    if (endsWith("ms")) {
        unitMs = 1;
        text.resize(text.size() - 2);
    } else if (endsWith("s")) {
        unitMs = 1000;
        text.resize(text.size() - 1);
    }
    // Letting through just digits and dots keeps out what strtod would also accept: signs,
    // exponents, hexadecimal, "inf" and "nan". A text such as "1.2.3" passes here, but strtod
    // stops at its second dot and the check of end refuses it.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        text == ".")
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) ||
        value > 1e9)
        return std::nullopt;
    // "1.5s" gives 1.5 * 1000 = 1500; a bare "2" gives 2000 for --timeout and 2 for --interval.
    return value * unitMs;
}

std::optional<double> ParseSeconds(const std::string& text) {
    const auto ms = ParseDurationMs(text, 1000);
    // The limit is compared in seconds and includes its end: "3600" passes and "3601" does not,
    // while "500ms" comes back as 0.5. Zero is allowed.
    if (!ms || *ms / 1000 > kMaxTimeoutSeconds) return std::nullopt;
    return *ms / 1000;
}

// Whole milliseconds within [kMinIntervalMs, kMaxIntervalMs].
std::optional<int> ParseIntervalMs(const std::string& text) {
    const auto ms = ParseDurationMs(text, 1);
    // The comparison with floor refuses fractions of a millisecond: "0.25s" is 250 and passes,
    // "100.5" does not. The range check also makes the cast to int fit.
    if (!ms || *ms < kMinIntervalMs || *ms > kMaxIntervalMs || std::floor(*ms) != *ms)
        return std::nullopt;
    return static_cast<int>(*ms);
}

bool IsIpv4Text(const std::string& text) {
    in_addr address{};
    // inet_pton takes nothing but four decimal parts, so shortened forms such as "127.1" and host
    // names are refused.
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Starts from a fresh outcome, so the options read before the error do not reach the caller.
ParseOutcome Fail(std::string message) {
    ParseOutcome outcome;
    outcome.error = std::move(message);
    return outcome;
}

// The name an option was given by, for messages: "--timeout" or "-t".
std::string Spelling(int code) {
    // The table is searched first, so a code with a long name is always shown by it: 't' gives
    // "--timeout" even when the user typed -t. The short form remains for letters that the table
    // does not have.
    for (const option* o = kLongOptions; o->name != nullptr; ++o)
        if (o->val == code) return std::string("--") + o->name;
    return std::string("-") + static_cast<char>(code);
}

// The message for an argument getopt_long turned down: `text` is the argument as given.
std::string RefusalText(const std::string& text, int optopt) {
    if (text.rfind("--", 0) == 0) {
        // Cuts the name out between the dashes and the '=': "--usb=1" gives "usb". Without an '='
        // the count is still huge, and substr takes the rest of the text.
        const std::string name = text.substr(2, text.find('=') - 2);
        int matches = 0;
        const option* exact = nullptr;
        for (const option* o = kLongOptions; o->name != nullptr; ++o) {
            // Compares by prefix, as getopt_long does for shortened names, to find out why it
            // refused the argument.
            if (std::strncmp(o->name, name.c_str(), name.size()) != 0) continue;
            ++matches;
            if (name == o->name) exact = o;
        }
        // A name that fits one option, or is spelled out in full, was refused because of the value
        // attached to it. "--usb=1" matches both usb and usb-only by prefix, but is exactly the
        // first, so it counts as clear and not as ambiguous.
        if (exact != nullptr || matches == 1) return Spelling(optopt) + " takes no value";
        // "--li" fits two options and is answered with the candidates "--limit, --listen", in
        // table order.
        if (matches > 1) {
            std::string candidates;
            for (const option* o = kLongOptions; o->name != nullptr; ++o)
                if (std::strncmp(o->name, name.c_str(), name.size()) == 0)
                    candidates += std::string(candidates.empty() ? "" : ", ") + "--" + o->name;
            return "option '--" + name + "' is ambiguous: " + candidates;
        }
        return "unknown option '" + text + "'";
    }
    // Names the single letter from optopt and not the whole argument, which may bundle several
    // letters.
    return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
}

// Scan options that the doctor does not take (--json gives its report as JSON lines).
bool IsScanOption(int code) {
    // The array form of JSON has a code of its own and still counts as a scan option, so doctor
    // accepts --json but refuses --json-array.
    return code != 'h' && code != 'V' && code != kNoProgress && code != 'j';
}

// Notes that an option was given, which its value cannot tell: "--watch --repeat 1" has to stop
// after one round, while --watch alone runs on, though both may hold the same repeat count.
struct Seen {
    bool timeout = false, repeat = false, lostAfter = false, generation = false, usbOnly = false;
    bool limit = false, sort = false;
    bool interval = false, listen = false, output = false;  // output: --json, --config, ...
    // 0 means none so far, which works because no entry of the table has the code 0. Kept for the
    // message that doctor gives.
    int firstScanOption = 0;
};

// Applies one option and its value; returns an error message or an empty string.
std::string Apply(int code, const std::string& value, CliOptions& o, Seen& seen) {
    // Each value is checked before it is stored, so a refused one leaves the options as they were.
    // An option given twice keeps its last value, but --filter adds a rule each time.
    switch (code) {
        case 'f':
            if (!IsIpv4Text(value))
                return "--from needs a local IPv4 address such as 192.168.1.10 (got '" + value +
                       "')";
            o.from = value;
            return "";
        case 'g':
            if (value != "0" && value != "4" && value != "5")
                return "--generation must be 0 (both), 4 or 5 (got '" + value + "')";
            // The text is exactly one digit after the check above, so subtracting '0' gives its
            // value, such as 5 for "5".
            o.generation = value[0] - '0';
            seen.generation = true;
            return "";
        case 't': {
            const auto seconds = ParseSeconds(value);
            if (!seconds)
                return "--timeout must be seconds from 0 to 3600, or a time with its unit such "
                       "as 500ms or 2s (got '" + value + "')";
            o.timeoutSeconds = *seconds;
            seen.timeout = true;
            return "";
        }
        case 'r': {
            const auto n = ParseInt(value, 1, kMaxRepeat);
            if (!n) return "--repeat must be a whole number from 1 to 1000 (got '" + value + "')";
            o.repeat = *n;
            seen.repeat = true;
            return "";
        }
        case 'i': {
            const auto ms = ParseIntervalMs(value);
            if (!ms)
                return "--interval must be whole milliseconds from 100 to 3600000, or a time "
                       "with its unit such as 500ms or 2s (got '" + value + "')";
            o.intervalMs = *ms;
            seen.interval = true;
            return "";
        }
        case 'k': {
            const auto k = ParseInt(value, 1, kMaxLostAfter);
            if (!k)
                return "--lost-after must be a number of rounds from 1 to 1000 (got '" + value +
                       "')";
            o.lostAfter = *k;
            seen.lostAfter = true;
            return "";
        }
        case 'n': {
            const auto n = ParseInt(value, 1, kMaxLimit);
            if (!n)
                return "--limit must be a number of devices from 1 to 1000000 (got '" + value +
                       "')";
            o.limit = static_cast<std::size_t>(*n);
            seen.limit = true;
            return "";
        }
        case 's':
            if (value == "address")
                o.sort = SortKey::Address;
            else if (value == "serial")
                o.sort = SortKey::Serial;
            else if (value == "product")
                o.sort = SortKey::Product;
            else
                return "--sort must be address, serial or product (got '" + value + "')";
            seen.sort = true;
            return "";
        case 'F':
            // The returned text is taken as it is, so AddRule has to follow the same convention: a
            // message on failure, an empty string on success.
            return o.filter.AddRule(value);
        case 'u':
            o.usb = true;
            return "";
        case kUsbOnly:
            o.usb = true;
            // Only noted here. CheckCombination turns the network off from it later, whatever the
            // order in which the options were given.
            seen.usbOnly = true;
            return "";
        case 'j':
            seen.output = true;
            o.json = true;
            return "";
        case kJsonArray:
            seen.output = true;
            o.json = true;
            o.jsonArray = true;
            return "";
        case 'c':
            seen.output = true;
            o.config = true;
            return "";
        case 'w':
            // Counted as an output option, so that serve, which switches watching on for itself,
            // turns down an explicit --watch.
            seen.output = true;
            o.watch = true;
            return "";
        case kNoProgress:
            o.progress = false;
            return "";
        case kNoHeader:
            o.header = false;
            return "";
        case kListen: {
            const auto colon = value.rfind(':');
            const std::string port = colon == std::string::npos ? "" : value.substr(colon + 1);
            if (colon == std::string::npos || !IsIpv4Text(value.substr(0, colon)) ||
                !ParseInt(port, 0, 65535))
                return "--listen needs ADDR:PORT with an IPv4 address, such as 127.0.0.1:9277 "
                       "(got '" + value + "')";
            o.listen = value;
            seen.listen = true;
            return "";
        }
        case 'V':
            // Unlike help, this does not end the parse: the options after it are still read, and a
            // mistake among them is reported in place of the version.
            o.command = Command::Version;
            return "";
        default:
            // Reached by an option that is in the table but has no case here.
            return "unknown option";
    }
}

// The rules between options, checked once all are read.
std::string CheckCombination(CliOptions& o, const Seen& seen) {
    if (seen.listen && o.command != Command::Serve) return "--listen applies only to serve";
    if (o.command == Command::Serve) {
        // Checked before serve sets watch and repeat for itself below, so these flags speak only
        // of what the user typed. --lost-after is left out of the test because serve accepts it.
        if (seen.timeout || seen.repeat || seen.limit || seen.sort || seen.output)
            return "serve takes --listen, --interval, --lost-after, --from, --generation, --usb, "
                   "--usb-only and --filter; it runs until stopped and serves its own output";
        // Serve has a slower default round than the other commands, but an interval given by the
        // user stays, even one equal to the general default.
        if (!seen.interval) o.intervalMs = 2000;
        o.watch = true;
        // 0 stands for rounds without an end.
        o.repeat = 0;
        o.network = !seen.usbOnly;
        if (seen.usbOnly && (!o.from.empty() || seen.generation))
            return "--usb-only sends no network request: drop --from and --generation";
        return "";
    }
    if (seen.usbOnly && (!o.from.empty() || seen.generation))
        return "--usb-only sends no network request: drop --from and --generation";
    // Serve has returned by now, so this and the rules below concern plain scans, with or without
    // --watch.
    if (seen.lostAfter && !o.watch) return "--lost-after applies only to --watch";
    if (seen.timeout && o.watch)
        return "--timeout does not apply to --watch: each round lasts --interval ms";
    if (seen.limit && o.watch) return "--limit does not apply to --watch, which runs until stopped";
    if (seen.sort && o.watch) return "--sort does not apply to --watch, which prints events";
    if (o.jsonArray && o.watch)
        return "--json-array does not apply to --watch; use --json for a stream of events";
    // Watching runs without an end unless --repeat was given, in which case "--watch --repeat 5"
    // keeps its 5 rounds.
    if (o.watch && !seen.repeat) o.repeat = 0;
    o.network = !seen.usbOnly;
    return "";
}

}  // namespace

ParseOutcome ParseCliOptions(const std::vector<std::string>& args) {
    // getopt_long permutes the pointers, never the strings; it gets copies all the same.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    // Takes the place of the program name, which getopt_long skips; without it the first real
    // argument would be lost.
    storage.emplace_back("fpdscan");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken once storage has its final size, since growing the vector would move the
    // strings and leave the pointers dangling. The null added after them closes the array as a C
    // argv requires.
    for (auto& arg : storage) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    ParseOutcome outcome;
    CliOptions& o = outcome.options;
    Seen seen;
    std::string error;
    std::vector<std::string> operands;
    {
        // Held until the operands are copied out, because optind is shared as well. The early
        // return for help releases it too.
        std::lock_guard<std::mutex> lock(g_getoptLock);
        optind = 0;  // a full restart, also of a scan left half done by an earlier call
        // Keeps getopt_long from printing its own messages; the caller gets the text in the
        // outcome.
        opterr = 0;
        int code = 0;
        while ((code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) !=
               -1) {
            const std::string given = argv[optind - 1] != nullptr ? argv[optind - 1] : "";
            if (code == 'h') {
                o.command = Command::Help;
                // Help ends the parse at once: an earlier error is dropped, and what follows is
                // not looked at.
                outcome.ok = true;
                return outcome;
            }
            // The first error is the one reported; the loop goes on just to look for a request for
            // help.
            if (!error.empty()) continue;  // a later --help still wins
            if (code == '?') {
                error = RefusalText(given, optopt);
            } else if (code == ':') {
                // Some getopt_long forms report "--flag=value" for a flag without a value here
                // rather than as '?'; an argument that carries its value cannot lack one.
                const bool carriesValue =
                    given.rfind("--", 0) == 0 && given.find('=') != std::string::npos;
                error = carriesValue ? RefusalText(given, optopt)
                                     : Spelling(optopt) + " needs a value";
            } else {
                // Noted before the value is checked, and never overwritten, so the message names
                // the first scan option on the line.
                if (IsScanOption(code) && seen.firstScanOption == 0) seen.firstScanOption = code;
                error = Apply(code, optarg != nullptr ? optarg : "", o, seen);
            }
        }
        // getopt_long moves operands behind the options as it reads, so "doctor --json" and
        // "--json doctor" normally come out the same. What is left from optind on are the
        // operands.
        for (int i = optind; i < argc; ++i) operands.emplace_back(argv[i]);
    }
    if (!error.empty()) return Fail(error);

    for (const auto& operand : operands) {
        // A command word counts only while the command is still the default one. "doctor serve"
        // therefore fails on "serve", and --version followed by a command word fails as well.
        if ((operand == "doctor" || operand == "help") && o.command == Command::Scan) {
            o.command = operand == "doctor" ? Command::Doctor : Command::Help;
            continue;
        }
        if (operand == "serve" && o.command == Command::Scan) {
            o.command = Command::Serve;
            continue;
        }
        return Fail("unexpected argument '" + operand + "'");
    }
    // The word "help" skips the rules between options, but unlike --help it comes too late to hide
    // an error in an option.
    if (o.command == Command::Help) {
        outcome.ok = true;
        return outcome;
    }
    if (o.command == Command::Doctor && seen.firstScanOption != 0)
        return Fail("doctor takes no scan option (got '" + Spelling(seen.firstScanOption) + "')");
    // Doctor and version skip these rules, so a conflict between options is not reported for
    // --version.
    if (o.command == Command::Scan || o.command == Command::Serve) {
        error = CheckCombination(o, seen);
        if (!error.empty()) return Fail(error);
    }
    outcome.ok = true;
    return outcome;
}

// Derived from the parser's table, so a new option appears in the completion without further work.
// Just the fixed value lists below are kept by hand.
std::vector<OptionSpec> OptionSpecs() {
    std::vector<OptionSpec> specs;
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
        OptionSpec spec;
        spec.longName = o->name;
        spec.shortName = o->val < 256 ? static_cast<char>(o->val) : 0;
        spec.takesValue = o->has_arg == required_argument;
        switch (o->val) {
            case 'g':
                // Must agree with what Apply accepts for this option, as nothing ties the two
                // together.
                spec.values = "0 4 5";
                break;
            case 's':
                spec.values = "address serial product";
                break;
            case 'F':
                // These are beginnings of values and not whole ones: the user still types the
                // pattern after the '='.
                spec.values = "serial= product= address= name=";
                break;
            default:
                break;
        }
        specs.push_back(spec);
    }
    return specs;
}

// Collects three texts in one pass: all option names, one case arm for each option with a fixed
// set of values, and a joint pattern for the options with a free value. The script first looks at
// the word before the cursor, to complete a value, and then at the current word, to complete a
// name.
std::string BashCompletionScript() {
    std::string words;
    std::string valueCases;
    std::string freeValues;
    for (const auto& spec : OptionSpecs()) {
        std::string names = "--" + spec.longName;
        words += (words.empty() ? "" : " ") + names;
        if (spec.shortName != 0) {
            // Builds a shell pattern for both spellings, such as "--generation|-g", while the word
            // list takes them separately as "--generation -g".
            names += std::string("|-") + spec.shortName;
            words += std::string(" -") + spec.shortName;
        }
        // A flag needs no arm: after it the script falls through to the part that offers options
        // and commands.
        if (!spec.takesValue) continue;
        // Options with a free value share one arm that offers nothing, so no option name is
        // suggested where a value belongs. The table has to keep at least one such option, or that
        // arm would have no pattern and the script would not parse.
        if (spec.values.empty())
            freeValues += (freeValues.empty() ? "" : "|") + names;
        else
            valueCases += "        " + names + ")\n            COMPREPLY=($(compgen -W '" +
                          spec.values + "' -- \"$cur\"))\n            return ;;\n";
    }
    return "# bash completion for fpdscan, generated from the option table of fpdscan's parser\n"
           "_fpdscan() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    case $prev in\n" +
           valueCases + "        " + freeValues +
           ")\n"
           "            COMPREPLY=()\n"
           "            return ;;\n"
           "    esac\n"
           "    case $cur in\n"
           "        -*) COMPREPLY=($(compgen -W '" +
           words +
           "' -- \"$cur\")) ;;\n"
           "        *) COMPREPLY=($(compgen -W 'doctor help' -- \"$cur\")) ;;\n"
           "    esac\n"
           "}\n"
           "complete -F _fpdscan fpdscan\n";
}

// Written by hand, unlike the completion script: a new option, a changed limit or another default,
// such as the 2000 ms that CheckCombination sets for serve, has to be entered here as well.
std::string UsageText() {
    return "Usage: fpdscan [options]\n"
           "       fpdscan [options] doctor\n"
           "       fpdscan [--listen ADDR:PORT] [--interval MS] [scan options] serve\n"
           "       fpdscan help\n"
           "\n"
           "Finds flat-panel detectors on the local networks and on USB and prints each once,\n"
           "as soon as it answers.\n"
           "\n"
           "Options (long ones may be shortened to a unique prefix; short ones bundle):\n"
           "  -f, --from ADDR        scan from this local IPv4 address (default: every adapter)\n"
           "  -g, --generation 0|4|5 protocol generation of the request; 0 sends both (default 0)\n"
           "  -t, --timeout TIME     how long to listen after the last request (default 2 s);\n"
           "                         seconds, or with a unit: 500ms, 2s\n"
           "  -r, --repeat N         send the request N times in all (default 1; 1 to 1000)\n"
           "  -i, --interval TIME    time between requests and watch rounds (default 1000 ms);\n"
           "                         milliseconds, or with a unit: 500ms, 2s\n"
           "  -n, --limit N          stop as soon as N distinct devices are found\n"
           "  -s, --sort KEY         print the table at the end, sorted by address, serial or\n"
           "                         product\n"
           "  -u, --usb              also list USB devices\n"
           "      --usb-only         list USB devices only; send nothing on the network\n"
           "  -j, --json             JSON Lines: one JSON object per device per line\n"
           "      --json-array       the same objects as one JSON array\n"
           "  -c, --config           hex dump of the 512-byte configuration block of replies\n"
           "                         that carry one\n"
           "  -w, --watch            keep scanning in rounds until interrupted; print '+' when a\n"
           "                         device appears, '=' when it changes and '-' when it is\n"
           "                         lost, each with its time (--repeat N: stop after N rounds)\n"
           "  -k, --lost-after K     watch: a device is lost after K missed rounds (default 3)\n"
           "  -F, --filter KEY=GLOB  show only matching devices; keys: serial, product (code or\n"
           "                         model name), address, name (USB); repeat a key for\n"
           "                         alternatives, different keys must all match\n"
           "      --no-progress      no progress line (it is drawn only when stdout and stderr\n"
           "                         are both terminals)\n"
           "      --no-header        no header line over the table, for scripts\n"
           "  -h, --help             this text\n"
           "  -V, --version          the library version\n"
           "\n"
           "      --listen ADDR:PORT serve: the HTTP server's address (default 127.0.0.1:9277)\n"
           "\n"
           "serve: scans in watch rounds (--interval, default 2000 ms here) and serves a live\n"
           "page (/), its events (/events), JSON (/api/devices, /api/adapters) and Prometheus\n"
           "metrics (/metrics) over HTTP, read-only, until interrupted.\n"
           "\n"
           "doctor: checks what stops a scan from finding anything (adapters, port 27999,\n"
           "receive buffer, reverse-path filter, the USB connection library). Sends nothing.\n"
           "\n"
           "Exit status: 0 when a device was found (with --limit N: N devices), 1 when none\n"
           "(or fewer), 2 for bad usage, a scan that could not be sent or listened for, or a\n"
           "library failure.\n";
}

}  // namespace fpdcli
