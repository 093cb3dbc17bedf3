// The command line of fpdscan: parsing into CliOptions with every value checked, and the
// usage text. Parsing has no side effects, so bad input can be tested without running a scan.
#ifndef FPDSCAN_TOOLS_FPDSCAN_CLI_OPTIONS_H
#define FPDSCAN_TOOLS_FPDSCAN_CLI_OPTIONS_H

#include <string>
#include <vector>

#include "device_filter.h"

namespace fpdcli {

enum class Command { Scan, Doctor, Help, Version };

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
    bool config = false;
    bool watch = false;
    int lostAfter = 3;  // watch: missed rounds in a row before "-"
    DeviceFilter filter;
};

struct ParseOutcome {
    bool ok = false;
    CliOptions options;
    std::string error;  // when !ok: one line saying what is wrong
};

// Parses the arguments after the program name. Options take their value as the next
// argument or after '=' ("--timeout 1.5", "--timeout=1.5"). A first argument "doctor"
// selects the doctor command.
ParseOutcome ParseCliOptions(const std::vector<std::string>& args);

// The --help text, ending with a line end.
std::string UsageText();

}  // namespace fpdcli

#endif
