// The simulator's command line: detector setups and global options, and their help text.
#ifndef FPDSIM_OPTIONS_H
#define FPDSIM_OPTIONS_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fpdsim/reply_builder.h"

namespace fpdsim {

// A command line that cannot be used; what() says which argument and why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One simulated detector.
struct DetectorSetup {
    std::string address;     // IPv4 address text the reply socket binds to
    uint16_t localPort = 0;  // port of the reply socket; 0: any free port
    ReplyConfig reply;       // generation, variant, layout, product, serial, config byte
    // Whether a generation-5 reply asks for an acknowledgement; unset: the global --ack.
    std::optional<bool> ack;
    // What to send instead of a good reply; unset: the global --malformed.
    std::optional<Malformation> malformation;
};

struct Options {
    std::vector<DetectorSetup> detectors;  // complete: ack and malformation always set
    uint16_t port = kDiscoveryPort;
    unsigned resendCount = 3;            // resends of an unacknowledged reply
    unsigned resendIntervalMs = 200;     // pause before each resend and after the last
    std::optional<unsigned> durationMs;  // unset: until SIGINT or SIGTERM
    std::optional<unsigned> maxReplies;
    std::string readyFile;
    std::string pcapFile;   // empty: no capture file
    std::string interface;  // empty: requests on every interface are heard
    bool log = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Parses the value of one --detector, "key=value[,key=value...]". The serial number is left empty
// when the keys name none; ack and malformation stay unset when the keys do not set them.
// Throws UsageError.
DetectorSetup ParseDetectorSetup(const std::string& keys);

// Parses the arguments after the program name. Detectors get the global --ack and
// --malformed where their keys say nothing, and a serial number "FPDSIM" + their 1-based
// position, zero-padded to the length their variant needs, where it names none. Without
// --help or --version at least one detector is required. Throws UsageError. Parses with
// getopt_long, whose state is process-wide: call it from one thread at a time.
Options ParseCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string UsageText();

}  // namespace fpdsim

#endif
