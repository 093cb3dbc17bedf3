/*
 * Turns the arguments into checked settings or throws UsageError with a message for the user.
 * ParseCommandLine works in two passes: getopt_long splits the arguments into pairs of id and
 * value, then those pairs are checked in the order given, and ParseDetectorSetup reads the value
 * of each --detector. What a detector leaves open stays unset until the global options are known,
 * when a last loop fills it in. The scanner's state lives in the process-wide optind, optopt and
 * optarg, so RefusedOption has to run right after a refusal, before the next getopt_long call
 * changes optopt.
 */
#include "fpdsim/options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

#include <boost/asio/ip/address_v4.hpp>

#include "fpdsim/suboption.h"

namespace fpdsim {
namespace {

// The help text spells this limit and the next one out as 0..100 and 1..60000, so a change here
// has to be repeated there.
constexpr unsigned kMaxResends = 100;
constexpr unsigned kMaxIntervalMs = 60000;
// This is 604800 seconds, a figure the --duration error message repeats as text. In milliseconds
// it is 604800000, which still fits the 32 bits of an unsigned durationMs.
constexpr double kMaxDurationSeconds = 7 * 24 * 3600.0;
constexpr unsigned kMaxMaxReplies = 1000000;

// A decimal or 0x-prefixed hexadecimal number no larger than `max`; nothing else, not even
// a sign or a space.
std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long max) {
    // Base 10 is fixed rather than detected, so a leading zero does not mean octal: "010" is ten.
    int base = 10;
    std::string digits = text;
    // The size must exceed 2 so that at least one digit follows the prefix. A bare "0x" stays in
    // base 10 and is then refused at its 'x'.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    // strtoul would turn an empty text into 0, so it is refused before the conversion.
    if (digits.empty()) return std::nullopt;
    // strtoul by itself skips leading spaces, accepts a sign and stops quietly at the first
    // foreign character. Checking each character first rules all of that out, which is why no end
    // pointer is needed below.
    for (char c : digits) {
        // The cast matters where char is signed: a byte above 0x7F would be negative, which the
        // ctype functions do not accept.
        const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                   : std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!ok) return std::nullopt;
    }
    // strtoul sets errno on overflow but does not clear it on success, so an old ERANGE would look
    // like a new failure.
    errno = 0;
    const unsigned long value = std::strtoul(digits.c_str(), nullptr, base);
    // On overflow strtoul returns ULONG_MAX. The errno test tells that apart from a real value
    // even if max is that large.
    if (errno == ERANGE || value > max) return std::nullopt;
    return value;
}

// ParseNumber enforces only the upper bound, and the lower one is added here. Both bounds are
// inclusive and both kinds of failure give the same message, so callers may cast the result to any
// type that holds max.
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
    // There is no default case, so a compiler can warn when a new Variant is not handled. The
    // return after the switch covers a value outside the enumeration.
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

// Fills the gap between the prefix and the position with zeros: position 1 gives 13 - 6 - 1 = 6
// zeros, hence FPDSIM0000001, and 12 zeros for Serial19. Config512 takes either length and gets
// the 13-character form. The shorter form has room for a position of seven digits, and the
// subtraction is unsigned, so the position must not be longer.
std::string DefaultSerial(Variant variant, size_t position) {
    const size_t length = variant == Variant::Serial19 ? 19 : 13;
    std::string number = std::to_string(position);
    std::string serial = "FPDSIM";
    serial.append(length - serial.size() - number.size(), '0');
    return serial + number;
}

// Checks a malformation against the detector it is meant for; `who` names the detector.
void CheckMalformation(const std::string& who, Malformation kind, const ReplyConfig& reply) {
    // The caller must have settled generation and layout in the reply first, because both tests
    // read them. Malformations not tested here are accepted for any detector.
    const std::string name = MalformationName(kind);
    if ((kind == Malformation::BadMark || kind == Malformation::HeaderOnly) &&
        reply.generation != 5) {
        throw UsageError(who + ": malformation " + name + " needs gen=5");
    }
    if (kind == Malformation::NoFlag && reply.layout == kShortLayout) {
        throw UsageError(who + ": malformation " + name + " needs the long layout");
    }
}

// The keys of --detector, in the form the suboption scanner takes.
char kKeyAddr[] = "addr";
// These are writable arrays because a string literal does not convert to the char* the table below
// holds.
char kKeyPort[] = "port";
char kKeyGen[] = "gen";
char kKeyVariant[] = "variant";
char kKeyLayout[] = "layout";
char kKeyProduct[] = "product";
char kKeySerial[] = "serial";
char kKeyConfig[] = "config";
char kKeyAck[] = "ack";
char kKeyMalformed[] = "malformed";
// The index NextSubOption returns is used to look the key up again here, and the null pointer ends
// the list. The spellings must match the names passed to take() in ParseDetectorSetup, or a key
// would be accepted and then ignored.
char* const kDetectorKeys[] = {kKeyAddr,   kKeyPort,   kKeyGen,    kKeyVariant, kKeyLayout,
                               kKeyProduct, kKeySerial, kKeyConfig, kKeyAck,     kKeyMalformed,
                               nullptr};

// Options without a short form get values above every character.
enum LongOnly : int { kResendInterval = 256, kReadyFile };

// The last member is the id that getopt_long returns, and where a short form exists it is the same
// letter, so -p 5 and --port 5 arrive alike. A letter added to kShortOptions needs an entry here
// too, since ParseCommandLine uses the result of OptionWithValue without a null check. The entry
// with the null name ends the loops over the table.
const option kOptions[] = {
    {"detector", required_argument, nullptr, 'd'},
    {"port", required_argument, nullptr, 'p'},
    {"ack", no_argument, nullptr, 'a'},
    {"resend", required_argument, nullptr, 'r'},
    {"resend-interval-ms", required_argument, nullptr, kResendInterval},
    {"malformed", required_argument, nullptr, 'm'},
    {"duration", required_argument, nullptr, 't'},
    {"max-replies", required_argument, nullptr, 'n'},
    {"ready-file", required_argument, nullptr, kReadyFile},
    {"interface", required_argument, nullptr, 'i'},
    {"pcap", required_argument, nullptr, 'w'},
    {"log", no_argument, nullptr, 'l'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// '+': the first operand ends the options, so a stray word is reported rather than moved;
// ':': a missing value is told apart from an unknown option.
constexpr char kShortOptions[] = "+:d:p:ar:m:t:n:i:w:lqhV";

// Maps an id back to its entry so that messages can give the long name even when the short form
// was typed. The result is null for an id not in the table, including the 0 that optopt holds for
// an unknown long option.
const option* OptionWithValue(int value) {
    for (const option* o = kOptions; o->name != nullptr; ++o) {
        if (o->val == value) return o;
    }
    return nullptr;
}

// Skips '+' and ':' because in kShortOptions they are marks for getopt_long and not options.
bool IsShortOption(int c) {
    for (const char* p = kShortOptions; *p != '\0'; ++p) {
        if (*p == c && c != ':' && c != '+') return true;
    }
    return false;
}

// Explains what getopt_long refused; `arg` is the argument it was reading.
std::string RefusedOption(int result, const std::string& arg) {
    // After a refusal optopt holds the id of the option concerned, the unknown letter, or 0 when a
    // long name was unknown or ambiguous. The tests below tell these cases apart in that light.
    const option* known = OptionWithValue(optopt);
    if (result == ':') {
        return std::string("option --") + (known ? known->name : "?") + " needs a value";
    }
    // Handles a value given to an option without one: --log=1 leaves 'l' in optopt. As 'l' is also
    // a short option, the leading "--" of the argument is what shows that the long form was typed.
    // Ids from 256 up have no short form and need no such check.
    if (optopt != 0 && (!IsShortOption(optopt) || arg.rfind("--", 0) == 0) && known) {
        return std::string("option --") + known->name + " takes no value";
    }
    // What remains with optopt set is a letter from a short bundle. It is named alone, because the
    // argument may hold other letters that are fine.
    if (optopt != 0) return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
    // From here on optopt is 0, so the long name itself was not accepted. The part from '=' on is
    // dropped to compare names only.
    const std::string name = arg.substr(0, arg.find('='));
    std::string matches;
    size_t count = 0;
    for (const option* o = kOptions; o->name != nullptr; ++o) {
        if (std::string("--") + o->name == name) return "option " + name + " is not understood";
        // Tests whether the typed text is a prefix of this option's name. For --re the matches are
        // --resend, --resend-interval-ms and --ready-file, and the message lists all three in
        // table order.
        if ((std::string("--") + o->name).rfind(name, 0) == 0) {
            matches += std::string(count++ == 0 ? "" : ", ") + "--" + o->name;
        }
    }
    if (count > 1) return "option '" + name + "' is ambiguous: " + matches;
    return "unknown option '" + name + "' (see --help)";
}

}  // namespace

// First splits the text into a map, then reads the keys in a fixed order. Checks that depend on
// another key therefore work however the user orders them: serial needs variant, ack needs gen,
// and malformed needs gen and layout. The first problem found is thrown.
DetectorSetup ParseDetectorSetup(const std::string& keys) {
    const std::string who = "detector '" + keys + "'";
    if (keys.empty()) throw UsageError(who + ": empty (see --help)");

    // The scanner stops at an empty rest, so an empty item would pass unseen.
    if (keys.front() == ',' || keys.back() == ',' || keys.find(",,") != std::string::npos) {
        throw UsageError(who + ": '' is not key=value");
    }
    std::map<std::string, std::string> fields;
    // The scanner writes terminators into its input, so it gets a writable copy with a closing
    // zero byte, and keys stays whole for the messages.
    std::vector<char> buffer(keys.begin(), keys.end());
    buffer.push_back('\0');
    char* rest = buffer.data();
    while (*rest != '\0') {
        char* const item = rest;
        char* value = nullptr;
        const int index = NextSubOption(&rest, kDetectorKeys, &value);
        const std::string text = item;  // the item is terminated in place
        const size_t eq = text.find('=');
        // Refuses an item without '=', such as "gen", and one without a key, such as "=5". This
        // comes before the unknown-key test so that a malformed item is not reported as an unknown
        // key.
        if (eq == std::string::npos || eq == 0 || (index >= 0 && value == nullptr)) {
            throw UsageError(who + ": '" + text + "' is not key=value");
        }
        if (index < 0) {
            throw UsageError(who + ": unknown key '" + text.substr(0, eq) + "' (see --help)");
        }
        // emplace leaves an existing entry alone and returns false, which is how a repeated key is
        // noticed instead of one value silently winning.
        if (!fields.emplace(kDetectorKeys[index], value).second) {
            throw UsageError(who + ": key '" + std::string(kDetectorKeys[index]) +
                             "' given twice");
        }
    }

    DetectorSetup d;
    // Returns nothing for an absent key, which is different from a key with an empty value:
    // "port=" yields an empty string and fails in NumberOrThrow.
    const auto take = [&](const char* key) -> std::optional<std::string> {
        const auto it = fields.find(key);
        if (it == fields.end()) return std::nullopt;
        std::string value = it->second;
        fields.erase(it);
        return value;
    };

    const auto addr = take("addr");
    if (!addr) throw UsageError(who + ": addr=IPv4 address is required");
    boost::system::error_code invalid;
    // The overload with an error code reports bad text without throwing, so the failure can become
    // a UsageError. Only the check matters here; the setup keeps the address as text.
    boost::asio::ip::make_address_v4(*addr, invalid);
    if (invalid) {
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
    // Must come before the serial is read, because SerialFits judges its length by the variant.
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
            // Uses ParseNumber directly because the message must also mention the words short and
            // long. A number can name the short layout as well, and CheckMalformation then treats
            // it like the word.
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
    // Empty is the mark for "no serial given", on which ParseCommandLine later fills in the
    // default. An explicit "serial=" cannot be mistaken for it, since SerialFits accepts no length
    // of 0.
    d.reply.serial.clear();
    if (const auto v = take("serial")) {
        for (char c : *v) {
            // Bytes from 0x80 up are caught whether char is signed or not: they are either
            // negative and below 0x20, or above 0x7E.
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
        // Only ack=1 is refused for generation 4; an explicit ack=0 is harmless there and passes.
        if (*d.ack && d.reply.generation != 5) {
            throw UsageError(who + ": ack=1 needs gen=5 (only generation 5 acknowledges)");
        }
    }
    if (const auto v = take("malformed")) {
        const auto kind = ParseMalformation(*v);
        if (!kind) {
            throw UsageError(who + ": malformed '" + *v + "' is not one of " + MalformationNames());
        }
        // Generation and layout are final at this point, as the check requires. A malformation
        // inherited from --malformed is checked in ParseCommandLine instead.
        CheckMalformation(who, *kind, d.reply);
        d.malformation = *kind;
    }
    return d;
}

Options ParseCommandLine(const std::vector<std::string>& args) {
    // getopt_long permutes and terminates in place, so it works on a copy it may change.
    std::vector<std::string> storage;
    // Slot 0 stands for the program name, which getopt_long skips. Positions in storage therefore
    // equal positions in argv, and the code below relies on that to quote arguments.
    storage.reserve(args.size() + 1);
    storage.emplace_back("fpdsim");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only after storage is complete, because growing the vector could move the
    // strings and leave them dangling.
    for (std::string& arg : storage) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    // Every option is collected first, so that --help and --version win over any mistake.
    struct Given {
        int id;
        std::string value;
    };
    std::vector<Given> given;
    std::optional<std::string> refused;
    Options options;
    optind = 0;  // a full reset: each call parses afresh
    // Keeps getopt_long from printing messages of its own; RefusedOption words them instead.
    opterr = 0;
    for (;;) {
        // optind is still 0 before the first call, while the first argument to be read is at index
        // 1.
        const int before = optind > 0 ? optind : 1;
        const int c = getopt_long(argc, argv.data(), kShortOptions, kOptions, nullptr);
        if (c == -1) break;
        if (c == '?' || c == ':') {
            // A long option always moves optind on; a short one in a bundle may not.
            const int at = optind > before ? optind - 1 : before;
            // Only the first refusal is kept, but the scan goes on so that a later --help is still
            // seen. With -xa, the refused 'x' leaves optind at 1, so the argument is found at
            // before; with --bogus, optind moves from 1 to 2 and the argument is at 2 - 1.
            if (!refused) {
                refused = RefusedOption(c, at < argc ? storage[static_cast<size_t>(at)] : "");
            }
            continue;
        }
        if (c == 'h') options.help = true;
        if (c == 'V') options.version = true;
        // optarg is null for an option that takes no value. The text is copied, so the second pass
        // does not depend on getopt_long's state.
        given.push_back({c, optarg != nullptr ? optarg : ""});
    }
    if (options.help || options.version) return options;
    if (refused) throw UsageError(*refused);
    // The scan ended before the last argument, so a word that is no option is left over.
    if (optind < argc) {
        throw UsageError("unexpected argument '" + storage[static_cast<size_t>(optind)] +
                         "' (detectors go after --detector)");
    }

    bool ack = false;
    // Held back until all options are read, as is ack, so that --malformed applies to a --detector
    // placed before it as well as after it.
    std::optional<Malformation> malformation;
    std::map<int, bool> seen;
    for (const Given& option : given) {
        const std::string name = std::string("--") + OptionWithValue(option.id)->name;
        const std::string& value = option.value;
        // Both forms of an option share one id, so -p 1 --port 2 counts as a repeat. Only
        // --detector may occur more than once.
        if (option.id != 'd' && seen[option.id]) {
            throw UsageError("option " + name + " given twice");
        }
        seen[option.id] = true;
        switch (option.id) {
            case 'a':
                ack = true;
                break;
            case 'l':
                options.log = true;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'd':
                options.detectors.push_back(ParseDetectorSetup(value));
                break;
            case 'p':
                options.port = static_cast<uint16_t>(NumberOrThrow(name, value, 1, 65535));
                break;
            case 'r':
                options.resendCount =
                    static_cast<unsigned>(NumberOrThrow(name, value, 0, kMaxResends));
                break;
            case kResendInterval:
                options.resendIntervalMs =
                    static_cast<unsigned>(NumberOrThrow(name, value, 1, kMaxIntervalMs));
                break;
            case 'm':
                malformation = ParseMalformation(value);
                if (!malformation) {
                    throw UsageError("--malformed: '" + value + "' is not one of " +
                                     MalformationNames());
                }
                break;
            case 't': {
                char* end = nullptr;
                errno = 0;
                // An empty value skips strtod and leaves end null; the test for empty comes first
                // in the condition below, so end is not read then.
                const double seconds = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
                // The end pointer must reach the end of the text, which refuses "5s". The isfinite
                // test refuses "nan" and "inf", both of which strtod accepts; a NaN would pass the
                // two range comparisons.
                if (value.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(seconds) ||
                    seconds <= 0.0 || seconds > kMaxDurationSeconds) {
                    throw UsageError("--duration: '" + value +
                                     "' is not a number of seconds above 0 and at most 604800");
                }
                // Rounds up so that a tiny duration does not become 0: 0.0001 seconds is 0.1 ms
                // and gives 1.
                options.durationMs = static_cast<unsigned>(std::ceil(seconds * 1000.0));
                break;
            }
            case 'n':
                options.maxReplies =
                    static_cast<unsigned>(NumberOrThrow(name, value, 1, kMaxMaxReplies));
                break;
            case kReadyFile:
                if (value.empty()) throw UsageError("--ready-file needs a path");
                options.readyFile = value;
                break;
            case 'w':
                if (value.empty()) throw UsageError("--pcap needs a path");
                options.pcapFile = value;
                break;
            case 'i':
                if (value.empty() || value.size() >= 16) {
                    throw UsageError("--interface needs an interface name of 1 to 15 characters");
                }
                options.interface = value;
                break;
            default:
                break;
        }
    }

    if (options.log && options.quiet) throw UsageError("--log and --quiet exclude each other");
    if (options.detectors.empty()) {
        throw UsageError("no detector given; add at least one --detector KEYS (see --help)");
    }
    for (size_t i = 0; i < options.detectors.size(); ++i) {
        DetectorSetup& d = options.detectors[i];
        const std::string who = "detector " + std::to_string(i + 1);
        // The global --ack passes over generation 4 detectors without an error, unlike ack=1 in
        // the keys, so one command line can mix both generations.
        if (!d.ack) d.ack = ack && d.reply.generation == 5;
        if (!d.malformation) {
            // An explicit malformed=none is set and so keeps a detector out of the global
            // --malformed. An inherited malformation is checked against each detector that takes
            // it: --malformed bad-mark with a gen=4 detector fails here under that detector's
            // position.
            d.malformation = malformation.value_or(Malformation::None);
            CheckMalformation(who, *d.malformation, d.reply);
        }
        // The reply settings carry their own copies of both choices, which are written only now
        // that the values are final.
        d.reply.ackRequest = *d.ack;
        d.reply.malformation = *d.malformation;
        if (d.reply.serial.empty()) d.reply.serial = DefaultSerial(d.reply.variant, i + 1);
    }
    return options;
}

// The ranges and defaults in this text are typed out and nothing ties them to the constants above
// or to the initial values in Options and ReplyConfig, so they must be changed together. The same
// holds for the option, key and malformation names.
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
           "Options (long ones also as --option=value and by any unique prefix; short ones\n"
           "bundle, as -al; -- ends the options):\n"
           "  -d, --detector KEYS          one simulated detector (repeatable; keys above)\n"
           "  -p, --port P                 discovery port to listen on (default 27888)\n"
           "  -a, --ack                    every gen=5 detector without ack= asks for\n"
           "                               acknowledgements\n"
           "  -r, --resend N               resend an unacknowledged reply up to N times,\n"
           "                               0..100 (default 3)\n"
           "      --resend-interval-ms MS  wait before each resend and, after the last,\n"
           "                               before giving up, 1..60000 (default 200)\n"
           "  -m, --malformed K            malformation for detectors without malformed=\n"
           "                               (default none)\n"
           "  -t, --duration SECONDS       exit after this time, fractions allowed\n"
           "                               (default: run until SIGINT or SIGTERM)\n"
           "  -n, --max-replies N          answer at most N times in all, then exit once no\n"
           "                               acknowledgement is awaited\n"
           "      --ready-file PATH        write \"ready\" into PATH once every socket is\n"
           "                               bound\n"
           "  -i, --interface NAME         hear requests arriving on this interface only,\n"
           "                               such as lo to keep a simulator to loopback\n"
           "  -w, --pcap FILE              write every datagram sent and received into FILE\n"
           "                               (pcap, raw IPv4; requests are recorded as sent\n"
           "                               to 0.0.0.0, the listener's address)\n"
           "  -l, --log                    print event lines on stdout (below)\n"
           "  -q, --quiet                  print nothing on stdout, not even \"ready\"\n"
           "  -h, --help                   print this text\n"
           "  -V, --version                print the version\n"
           "\n"
           "Without --quiet, \"ready\" is printed on stdout once every socket is bound.\n"
           "\n"
           "Every generation-5 reply carries a fresh frame id (0x04030201, then counting\n"
           "up).\n"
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
           "socket cannot be opened or a file cannot be written; 2 for a bad command line.\n";
}

}  // namespace fpdsim
