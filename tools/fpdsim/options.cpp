#include "fpdsim/options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

namespace fpdsim {
namespace {

constexpr unsigned kMaxResends = 100;
constexpr unsigned kMaxIntervalMs = 60000;
constexpr double kMaxDurationSeconds = 7 * 24 * 3600.0;
constexpr unsigned kMaxMaxReplies = 1000000;

// A decimal or 0x-prefixed hexadecimal number no larger than `max`; nothing else, not even
// a sign or a space.
std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long max) {
    int base = 10;
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                   : std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!ok) return std::nullopt;
    }
    errno = 0;
    const unsigned long value = std::strtoul(digits.c_str(), nullptr, base);
    if (errno == ERANGE || value > max) return std::nullopt;
    return value;
}

unsigned long NumberOrThrow(const std::string& what, const std::string& text, unsigned long min,
                            unsigned long max) {
    const auto value = ParseNumber(text, max);
    if (!value || *value < min) {
        throw UsageError(what + ": '" + text + "' is not a number from " + std::to_string(min) +
                         " to " + std::to_string(max));
    }
    return *value;
}

// The serial lengths a variant can carry.
bool SerialFits(Variant variant, size_t length) {
    switch (variant) {
        case Variant::Serial13:
        case Variant::Config256:
            return length == 13;
        case Variant::Serial19:
            return length == 19;
        case Variant::Config512:
            return length == 13 || length == 19;
    }
    return false;
}

std::string DefaultSerial(Variant variant, size_t position) {
    const size_t length = variant == Variant::Serial19 ? 19 : 13;
    std::string number = std::to_string(position);
    std::string serial = "FPDSIM";
    serial.append(length - serial.size() - number.size(), '0');
    return serial + number;
}

// Checks a malformation against the detector it is meant for; `who` names the detector.
void CheckMalformation(const std::string& who, Malformation kind, const ReplyConfig& reply) {
    const std::string name = MalformationName(kind);
    if ((kind == Malformation::BadMark || kind == Malformation::HeaderOnly) &&
        reply.generation != 5) {
        throw UsageError(who + ": malformation " + name + " needs gen=5");
    }
    if (kind == Malformation::NoFlag && reply.layout == kShortLayout) {
        throw UsageError(who + ": malformation " + name + " needs the long layout");
    }
}

// Splits "--name=value" into its two halves; `value` is unset without '='.
void SplitOption(const std::string& arg, std::string& name, std::optional<std::string>& value) {
    const size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
    } else {
        name = arg;
        value.reset();
    }
}

}  // namespace

DetectorSetup ParseDetectorSetup(const std::string& keys) {
    const std::string who = "detector '" + keys + "'";
    if (keys.empty()) throw UsageError(who + ": empty (see --help)");

    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start <= keys.size()) {
        const size_t end = std::min(keys.find(',', start), keys.size());
        const std::string item = keys.substr(start, end - start);
        const size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0) {
            throw UsageError(who + ": '" + item + "' is not key=value");
        }
        const std::string key = item.substr(0, eq);
        if (!fields.emplace(key, item.substr(eq + 1)).second) {
            throw UsageError(who + ": key '" + key + "' given twice");
        }
        start = end + 1;
    }

    DetectorSetup d;
    const auto take = [&](const char* key) -> std::optional<std::string> {
        const auto it = fields.find(key);
        if (it == fields.end()) return std::nullopt;
        std::string value = it->second;
        fields.erase(it);
        return value;
    };

    const auto addr = take("addr");
    if (!addr) throw UsageError(who + ": addr=IPv4 address is required");
    in_addr parsed{};
    if (inet_pton(AF_INET, addr->c_str(), &parsed) != 1) {
        throw UsageError(who + ": addr '" + *addr + "' is not an IPv4 address");
    }
    d.address = *addr;
    if (const auto v = take("port")) {
        d.localPort = static_cast<uint16_t>(NumberOrThrow(who + ": port", *v, 0, 65535));
    }
    if (const auto v = take("gen")) {
        if (*v != "4" && *v != "5")
            throw UsageError(who + ": gen must be 4 or 5, not '" + *v + "'");
        d.reply.generation = *v == "4" ? 4 : 5;
    }
    if (const auto v = take("variant")) {
        const auto variant = ParseVariant(*v);
        if (!variant) {
            throw UsageError(who + ": variant '" + *v +
                             "' is not serial13, serial19, config256 or config512");
        }
        d.reply.variant = *variant;
    }
    if (const auto v = take("layout")) {
        if (*v == "short") {
            d.reply.layout = kShortLayout;
        } else if (*v == "long") {
            d.reply.layout = kLongLayout;
        } else {
            const auto byte = ParseNumber(*v, 255);
            if (!byte) {
                throw UsageError(who + ": layout '" + *v + "' is not short, long or a byte value");
            }
            d.reply.layout = static_cast<uint8_t>(*byte);
        }
    }
    if (const auto v = take("product")) {
        d.reply.productCode = static_cast<uint16_t>(NumberOrThrow(who + ": product", *v, 0, 65535));
    }
    d.reply.serial.clear();
    if (const auto v = take("serial")) {
        for (char c : *v) {
            if (c < 0x20 || c > 0x7E) {
                throw UsageError(who + ": serial holds a character that is not printable ASCII");
            }
        }
        if (!SerialFits(d.reply.variant, v->size())) {
            const char* need = d.reply.variant == Variant::Serial19    ? "19 characters"
                               : d.reply.variant == Variant::Config512 ? "13 or 19 characters"
                                                                       : "13 characters";
            throw UsageError(who + ": serial '" + *v + "' has " + std::to_string(v->size()) +
                             " characters; variant " + VariantName(d.reply.variant) + " takes " +
                             need);
        }
        d.reply.serial = *v;
    }
    if (const auto v = take("config")) {
        d.reply.configByte = static_cast<uint8_t>(NumberOrThrow(who + ": config", *v, 0, 255));
    }
    if (const auto v = take("ack")) {
        if (*v != "0" && *v != "1")
            throw UsageError(who + ": ack must be 0 or 1, not '" + *v + "'");
        d.ack = *v == "1";
        if (*d.ack && d.reply.generation != 5) {
            throw UsageError(who + ": ack=1 needs gen=5 (only generation 5 acknowledges)");
        }
    }
    if (const auto v = take("malformed")) {
        const auto kind = ParseMalformation(*v);
        if (!kind) {
            throw UsageError(who + ": malformed '" + *v + "' is not one of " + MalformationNames());
        }
        CheckMalformation(who, *kind, d.reply);
        d.malformation = *kind;
    }
    if (!fields.empty()) {
        throw UsageError(who + ": unknown key '" + fields.begin()->first + "' (see --help)");
    }
    return d;
}

Options ParseCommandLine(const std::vector<std::string>& args) {
    Options options;
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
        if (arg == "--version") {
            options.version = true;
            return options;
        }
    }

    bool ack = false;
    std::optional<Malformation> malformation;
    std::map<std::string, bool> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name;
        std::optional<std::string> inlineValue;
        SplitOption(args[i], name, inlineValue);

        const bool isFlag = name == "--ack" || name == "--log" || name == "--quiet";
        if (isFlag) {
            if (inlineValue) throw UsageError("option " + name + " takes no value");
            if (name == "--ack") ack = true;
            if (name == "--log") options.log = true;
            if (name == "--quiet") options.quiet = true;
            continue;
        }
        static const char* const kValued[] = {"--detector",           "--port",      "--resend",
                                              "--resend-interval-ms", "--malformed", "--duration",
                                              "--max-replies",        "--ready-file",
                                              "--interface"};
        bool known = false;
        for (const char* option : kValued) known = known || name == option;
        if (!known) {
            if (name.rfind("-", 0) == 0) {
                throw UsageError("unknown option '" + name + "' (see --help)");
            }
            throw UsageError("unexpected argument '" + name + "' (detectors go after --detector)");
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            throw UsageError("option " + name + " needs a value");
        }
        if (name != "--detector" && seen[name]) throw UsageError("option " + name + " given twice");
        seen[name] = true;

        if (name == "--detector") {
            options.detectors.push_back(ParseDetectorSetup(value));
        } else if (name == "--port") {
            options.port = static_cast<uint16_t>(NumberOrThrow(name, value, 1, 65535));
        } else if (name == "--resend") {
            options.resendCount = static_cast<unsigned>(NumberOrThrow(name, value, 0, kMaxResends));
        } else if (name == "--resend-interval-ms") {
            options.resendIntervalMs =
                static_cast<unsigned>(NumberOrThrow(name, value, 1, kMaxIntervalMs));
        } else if (name == "--malformed") {
            malformation = ParseMalformation(value);
            if (!malformation) {
                throw UsageError("--malformed: '" + value + "' is not one of " +
                                 MalformationNames());
            }
        } else if (name == "--duration") {
            char* end = nullptr;
            errno = 0;
            const double seconds = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(seconds) ||
                seconds <= 0.0 || seconds > kMaxDurationSeconds) {
                throw UsageError("--duration: '" + value +
                                 "' is not a number of seconds above 0 and at most 604800");
            }
            options.durationMs = static_cast<unsigned>(std::ceil(seconds * 1000.0));
        } else if (name == "--max-replies") {
            options.maxReplies =
                static_cast<unsigned>(NumberOrThrow(name, value, 1, kMaxMaxReplies));
        } else if (name == "--ready-file") {
            if (value.empty()) throw UsageError("--ready-file needs a path");
            options.readyFile = value;
        } else if (name == "--interface") {
            if (value.empty() || value.size() >= 16) {
                throw UsageError("--interface needs an interface name of 1 to 15 characters");
            }
            options.interface = value;
        }
    }

    if (options.log && options.quiet) throw UsageError("--log and --quiet exclude each other");
    if (options.detectors.empty()) {
        throw UsageError("no detector given; add at least one --detector KEYS (see --help)");
    }
    for (size_t i = 0; i < options.detectors.size(); ++i) {
        DetectorSetup& d = options.detectors[i];
        const std::string who = "detector " + std::to_string(i + 1);
        if (!d.ack) d.ack = ack && d.reply.generation == 5;
        if (!d.malformation) {
            d.malformation = malformation.value_or(Malformation::None);
            CheckMalformation(who, *d.malformation, d.reply);
        }
        d.reply.ackRequest = *d.ack;
        d.reply.malformation = *d.malformation;
        if (d.reply.serial.empty()) d.reply.serial = DefaultSerial(d.reply.variant, i + 1);
    }
    return options;
}

std::string UsageText() {
    return "Usage: fpdsim [OPTIONS] --detector KEYS [--detector KEYS ...]\n"
           "\n"
           "Plays one or more flat-panel detectors on UDP: listens for discovery requests\n"
           "on 0.0.0.0 (address reuse on, so several simulators share the port) and lets\n"
           "every detector of the request's generation answer the requester by unicast,\n"
           "from a socket bound to its own address. It sends nothing unprompted but the\n"
           "bounded resends of unacknowledged replies.\n"
           "\n"
           "Detector KEYS, comma-separated key=value pairs:\n"
           "  addr=A          local IPv4 address the replies come from (required)\n"
           "  port=P          local port of the reply socket (default 0: any free port)\n"
           "  gen=4|5         protocol generation it answers (default 4)\n"
           "  variant=V       serial13, serial19, config256 or config512 (default serial13)\n"
           "  layout=L        short (layout byte 0xA5), long (0x00) or any byte value,\n"
           "                  0xA5 meaning short (default short)\n"
           "  product=N       product code, 0..65535 (default 229)\n"
           "  serial=S        serial number, printable ASCII: 13 characters for serial13 and\n"
           "                  config256, 19 for serial19, 13 or 19 for config512\n"
           "                  (default FPDSIM followed by the detector's position, padded)\n"
           "  config=N        configuration block byte 226, 0..255 (default 0)\n"
           "  ack=0|1         gen=5 only: the reply asks for an acknowledgement\n"
           "                  (default: --ack)\n"
           "  malformed=K     send malformation K instead of a good reply\n"
           "                  (default: --malformed)\n"
           "  Numbers are decimal or 0x-prefixed hexadecimal.\n"
           "\n"
           "Options (also as --option=value):\n"
           "  --port P                 discovery port to listen on (default 27888)\n"
           "  --ack                    every gen=5 detector without ack= asks for\n"
           "                           acknowledgements\n"
           "  --resend N               resend an unacknowledged reply up to N times,\n"
           "                           0..100 (default 3)\n"
           "  --resend-interval-ms MS  wait before each resend and, after the last, before\n"
           "                           giving up, 1..60000 (default 200)\n"
           "  --malformed K            malformation for detectors without malformed=\n"
           "                           (default none)\n"
           "  --duration SECONDS       exit after this time, fractions allowed\n"
           "                           (default: run until SIGINT or SIGTERM)\n"
           "  --max-replies N          answer at most N times in all, then exit once no\n"
           "                           acknowledgement is awaited\n"
           "  --ready-file PATH        write \"ready\" into PATH once every socket is bound\n"
           "  --interface NAME         hear requests arriving on this interface only, such as\n"
           "                           lo to keep a simulator to loopback\n"
           "  --log                    print event lines on stdout (below)\n"
           "  --quiet                  print nothing on stdout, not even \"ready\"\n"
           "  --help                   print this text\n"
           "  --version                print the version\n"
           "\n"
           "Without --quiet, \"ready\" is printed on stdout once every socket is bound.\n"
           "\n"
           "Every generation-5 reply carries a fresh frame id (0x04030201, then counting up).\n"
           "\n"
           "Malformations K:\n"
           "  none               a good reply\n"
           "  bad-prefix         the frame starts 55 AC\n"
           "  bad-marker         frame byte 4 is 0x56\n"
           "  bad-mark           gen=5: the header mark is 71 5F AB 9D\n"
           "  short-length       L is one more than the frame holds\n"
           "  wrong-command      the command byte is 0x61\n"
           "  unknown-variant    the variant byte is 0x01\n"
           "  no-flag            long layout: byte 9 is 0x00\n"
           "  truncated-payload  the payload is one byte shorter than its variant needs\n"
           "  short-frame        only the first 11 frame bytes\n"
           "  header-only        gen=5: the 24-byte header alone\n"
           "  empty              a datagram of zero bytes\n"
           "  oversized          the good reply padded with zero bytes to 1472 bytes\n"
           "\n"
           "Event lines (--log):\n"
           "  detector N B:Q gen G variant V layout 0xLL product P serial S [ack]\n"
           "    [malformed K]\n"
           "  request from A:P gen G seq S\n"
           "  reply to A:P from B:Q gen G variant V bytes N [frame 0xID ack-request 0|1]\n"
           "    [malformed K]\n"
           "  resend K of N to A:P from B:Q frame 0xID\n"
           "  ack frame 0xID from A:P to B:Q [repeat|late|unrequested|unknown]\n"
           "  no ack frame 0xID from A:P after K sends\n"
           "  bad ack from A:P to B:Q bytes HEX\n"
           "  ignored N bytes from A:P\n"
           "  reply limit reached; further requests go unanswered\n"
           "  send error to A:P: MESSAGE\n"
           "  done requests R replies N resends S acks A\n"
           "\n"
           "Exit status: 0 after --duration, --max-replies, SIGINT or SIGTERM; 1 when a\n"
           "socket cannot be opened; 2 for a bad command line.\n";
}

}  // namespace fpdsim
