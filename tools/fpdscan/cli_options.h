// The command line of fpdscan: parsing into CliOptions with every value checked, and the
// usage text. Parsing has no side effects, so bad input can be tested without running a scan.
#ifndef FPDSCAN_TOOLS_FPDSCAN_CLI_OPTIONS_H
#define FPDSCAN_TOOLS_FPDSCAN_CLI_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

#include "device_filter.h"

namespace fpdcli {

enum class Command { Scan, Doctor, Serve, Help, Version };

enum class SortKey { None, Address, Serial, Product };

struct CliOptions {
    Command command = Command::Scan;
    std::string from;             // local address to scan from; empty: every adapter
    int generation = 0;           // 0 (both), 4 or 5
    double timeoutSeconds = 2.0;  // listening time after the last request
    int repeat = 1;               // requests in all; with --watch 0 means until interrupted
    int intervalMs = 1000;        // between requests, and the length of a watch round
    bool usb = false;             // also list USB devices
    bool network = true;          // false with --usb-only
    bool json = false;
    bool jsonArray = false;  // --json-array: the JSON objects as one array
    bool config = false;
    bool progress = true;  // false with --no-progress
    bool header = true;    // false with --no-header: the table without its header line
    std::size_t limit = 0;  // --limit N: end once N distinct devices are found; 0: no limit
    SortKey sort = SortKey::None;
    bool watch = false;
    int lostAfter = 3;  // watch: missed rounds in a row before "-"
    DeviceFilter filter;
    std::string listen = "127.0.0.1:9277";  // serve: the HTTP server's address and port
};

struct ParseOutcome {
    bool ok = false;
    CliOptions options;
    std::string error;  // when !ok: one line saying what is wrong
};

// Parses the arguments after the program name with the usual conventions: long options
// take their value as the next argument or after '=' ("--timeout 1.5", "--timeout=1.5") and
// may be shortened to a unique prefix; short options bundle ("-jt1") and take their value
// attached or as the next argument; "--" ends the options. An operand "doctor" selects the
// doctor command and "help" the usage text, wherever they stand among the options.
ParseOutcome ParseCliOptions(const std::vector<std::string>& args);

// The --help text, ending with a line end.
std::string UsageText();

// One option of the table the parser uses, for the shell completion.
struct OptionSpec {
    std::string longName;   // without the leading "--"
    char shortName = 0;     // 0: none
    bool takesValue = false;
    std::string values;     // the words a value may be, space-separated; empty: any text
};

std::vector<OptionSpec> OptionSpecs();

// The bash completion script for fpdscan, made from OptionSpecs() and the commands.
std::string BashCompletionScript();

}  // namespace fpdcli

#endif
