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

namespace fpdcli {

struct ScannerFactory {
    IDetectorScanner* (*create)();
    void (*destroy)(IDetectorScanner*);
};

struct SessionIo {
    std::FILE* out;                 // devices, events and (table output) the summary
    std::FILE* err;                 // failures, the JSON summary and the progress line
    bool progress;                  // draw the progress line on `err`
    const std::atomic<bool>* stop;  // set when the run is to end (a signal arrived)
    int (*columns)() = nullptr;     // the terminal's width for the progress line (0: unknown)
};

// Exit status: 0 when a device was found (or seen while watching), 1 when none, 2 when the
// scanner could not be made or the library returned a failure code.
int RunScanSession(const CliOptions& options, const ScannerFactory& factory, const SessionIo& io);

}  // namespace fpdcli

#endif
