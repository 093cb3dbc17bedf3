// ScanSession: one run of the tool against a scanner: it installs the callbacks, sends the
// scan rounds, listens, prints each new device (or watch event) on the main thread and ends
// with the summary and the exit status. The scanner comes from a factory so that the whole
// run can be driven by a stand-in scanner in tests.
#ifndef FPDSCAN_TOOLS_FPDSCAN_SCAN_SESSION_H
#define FPDSCAN_TOOLS_FPDSCAN_SCAN_SESSION_H

#include <fpdscan/fpdscan.h>

#include <atomic>
#include <cstdio>

#include "cli_options.h"
#include <string>

#include "scan_environment.h"

namespace fpdcli {

struct ScannerFactory {
    IDetectorScanner* (*create)();
    void (*destroy)(IDetectorScanner*);
    // One line on the requests of the scanner's last network scan that did not go out ("" when
    // all did); null when the scanner cannot tell. A scan from every adapter succeeds whatever
    // its sends did, so this is how the run learns of addresses it could not send from.
    std::string (*sendFailures)(IDetectorScanner*) = nullptr;
};

struct SessionIo {
    std::FILE* out;                 // devices, events and (table output) the summary
    std::FILE* err;                 // failures, the JSON summary and the progress line
    bool progress;                  // draw the progress line on `err`
    const std::atomic<bool>* stop;  // set when the run is to end (a signal arrived)
    int (*columns)() = nullptr;     // the terminal's width for the progress line (0: unknown)
    int (*outColumns)() = nullptr;  // the width of `out` when it is a terminal (0: it is not)
};

// Exit status: 0 when a device was found (or seen while watching; with --limit N, when N
// were), 1 when none (or fewer), 2 when the scanner could not be made, the library returned a
// failure code, or the scan could not be sent or listened for (no adapter to send from, the
// port held by another program, an address not of this machine), which `environment` tells.
int RunScanSession(const CliOptions& options, const ScannerFactory& factory, const SessionIo& io,
                   const ScanEnvironment& environment = ScanEnvironment{});

}  // namespace fpdcli

#endif
