#include "cli_options.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace fpdcli {

namespace {

constexpr int kMaxRepeat = 1000;
constexpr int kMinIntervalMs = 100;  // the library hands over replies about every 100 ms
constexpr int kMaxIntervalMs = 3600 * 1000;
constexpr double kMaxTimeoutSeconds = 3600.0;
constexpr int kMaxLostAfter = 1000;

// A decimal integer of digits only, within [lo, hi].
std::optional<int> ParseInt(const std::string& text, int lo, int hi) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < lo || value > hi) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<double> ParseSeconds(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) ||
        value > kMaxTimeoutSeconds)
        return std::nullopt;
    return value;
}

bool IsIpv4Text(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

ParseOutcome Fail(std::string message) {
    ParseOutcome outcome;
    outcome.error = std::move(message);
    return outcome;
}

}  // namespace

ParseOutcome ParseCliOptions(const std::vector<std::string>& args) {
    ParseOutcome outcome;
    CliOptions& o = outcome.options;
    std::size_t i = 0;
    if (!args.empty() && args[0] == "doctor") {
        o.command = Command::Doctor;
        i = 1;
    }
    bool timeoutGiven = false;
    bool repeatGiven = false;
    bool lostAfterGiven = false;
    bool generationGiven = false;
    bool usbOnly = false;

    for (; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (name.rfind("--", 0) == 0) {
            const auto eq = name.find('=');
            if (eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.erase(eq);
            }
        }
        if (name == "--help" || name == "-h") {
            o.command = Command::Help;
            outcome.ok = true;
            return outcome;
        }
        if (o.command == Command::Doctor)
            return Fail("doctor takes no option but --help (got '" + args[i] + "')");

        const bool takesValue = name == "--from" || name == "--generation" || name == "--timeout" ||
                                name == "--repeat" || name == "--interval" ||
                                name == "--lost-after" || name == "--filter";
        std::string value;
        if (takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return Fail(name + " needs a value");
            }
        } else if (inlineValue) {
            return Fail(name + " takes no value");
        }

        if (name == "--version") {
            o.command = Command::Version;
        } else if (name == "--from") {
            if (!IsIpv4Text(value))
                return Fail("--from needs a local IPv4 address such as 192.168.1.10 (got '" +
                            value + "')");
            o.from = value;
        } else if (name == "--generation") {
            if (value != "0" && value != "4" && value != "5")
                return Fail("--generation must be 0 (both), 4 or 5 (got '" + value + "')");
            o.generation = value[0] - '0';
            generationGiven = true;
        } else if (name == "--timeout") {
            const auto seconds = ParseSeconds(value);
            if (!seconds)
                return Fail("--timeout must be a number of seconds from 0 to 3600 (got '" + value +
                            "')");
            o.timeoutSeconds = *seconds;
            timeoutGiven = true;
        } else if (name == "--repeat") {
            const auto n = ParseInt(value, 1, kMaxRepeat);
            if (!n)
                return Fail("--repeat must be a whole number from 1 to 1000 (got '" + value + "')");
            o.repeat = *n;
            repeatGiven = true;
        } else if (name == "--interval") {
            const auto ms = ParseInt(value, kMinIntervalMs, kMaxIntervalMs);
            if (!ms)
                return Fail("--interval must be milliseconds from 100 to 3600000 (got '" + value +
                            "')");
            o.intervalMs = *ms;
        } else if (name == "--lost-after") {
            const auto k = ParseInt(value, 1, kMaxLostAfter);
            if (!k)
                return Fail("--lost-after must be a number of rounds from 1 to 1000 (got '" +
                            value + "')");
            o.lostAfter = *k;
            lostAfterGiven = true;
        } else if (name == "--filter") {
            const std::string problem = o.filter.AddRule(value);
            if (!problem.empty()) return Fail(problem);
        } else if (name == "--usb") {
            o.usb = true;
        } else if (name == "--usb-only") {
            o.usb = true;
            usbOnly = true;
        } else if (name == "--json") {
            o.json = true;
        } else if (name == "--config") {
            o.config = true;
        } else if (name == "--watch") {
            o.watch = true;
        } else if (name.rfind("-", 0) == 0) {
            return Fail("unknown option '" + args[i] + "'");
        } else {
            return Fail("unexpected argument '" + args[i] + "'");
        }
    }

    if (o.command == Command::Scan) {
        if (usbOnly && (!o.from.empty() || generationGiven))
            return Fail("--usb-only sends no network request: drop --from and --generation");
        if (lostAfterGiven && !o.watch) return Fail("--lost-after applies only to --watch");
        if (timeoutGiven && o.watch)
            return Fail("--timeout does not apply to --watch: each round lasts --interval ms");
        if (o.watch && !repeatGiven) o.repeat = 0;
        o.network = !usbOnly;
    }
    outcome.ok = true;
    return outcome;
}

std::string UsageText() {
    return "Usage: fpdscan [options]\n"
           "       fpdscan doctor\n"
           "\n"
           "Finds flat-panel detectors on the local networks and on USB and prints each once,\n"
           "as soon as it answers.\n"
           "\n"
           "Options:\n"
           "  --from ADDR          scan from this local IPv4 address (default: every adapter)\n"
           "  --generation 0|4|5   protocol generation of the request; 0 sends both (default 0)\n"
           "  --timeout SECONDS    how long to listen after the last request (default 2)\n"
           "  --repeat N           send the request N times in all (default 1; 1 to 1000)\n"
           "  --interval MS        time between requests and watch rounds (default 1000)\n"
           "  --usb                also list USB devices\n"
           "  --usb-only           list USB devices only; send nothing on the network\n"
           "  --json               one JSON object per device per line\n"
           "  --config             hex dump of the 512-byte configuration block of replies\n"
           "                       that carry one\n"
           "  --watch              keep scanning in rounds until interrupted; print '+' when a\n"
           "                       device appears and '-' when it is lost (--repeat N: stop\n"
           "                       after N rounds)\n"
           "  --lost-after K       watch: a device is lost after K missed rounds (default 3)\n"
           "  --filter KEY=GLOB    show only matching devices; keys: serial, product (code or\n"
           "                       model name), address, name (USB); repeat a key for\n"
           "                       alternatives, different keys must all match\n"
           "  --help               this text\n"
           "  --version            the library version\n"
           "\n"
           "doctor: checks what stops a scan from finding anything (adapters, port 27999,\n"
           "receive buffer, reverse-path filter, the USB connection library). Sends nothing.\n"
           "\n"
           "Exit status: 0 when a device was found, 1 when none, 2 for bad usage or a\n"
           "library failure.\n";
}

}  // namespace fpdcli
