// fpdscan: finds flat-panel detectors on the local networks and on USB, for field engineers.
// Built on the public headers and the shared libraries, as a host application uses them; its
// scanner is the C interface's, whose records tell where each reply arrived.
#include <fpdscan/fpdscan.h>

#include <cstdio>
#include <string>
#include <vector>

#include "c_interface_scanner.h"
#include "cli_options.h"
#include "doctor.h"
#include "scan_session.h"
#include "serve_session.h"
#include "stop_signals.h"
#include "system_scan_environment.h"
#include "terminal.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const fpdcli::ParseOutcome parsed = fpdcli::ParseCliOptions(args);
    if (!parsed.ok) {
        std::fprintf(stderr, "fpdscan: %s\nTry 'fpdscan --help'.\n", parsed.error.c_str());
        return 2;
    }
    const fpdcli::CliOptions& options = parsed.options;
    switch (options.command) {
        case fpdcli::Command::Help:
            std::fputs(fpdcli::UsageText().c_str(), stdout);
            return 0;
        case fpdcli::Command::Version:
            std::printf("fpdscan %d.%d.%d\n", FPDSCAN_VERSION_MAJOR, FPDSCAN_VERSION_MINOR,
                        FPDSCAN_VERSION_PATCH);
            return 0;
        case fpdcli::Command::Doctor:
            return fpdcli::RunDoctor(stdout, options.json);
        case fpdcli::Command::Scan:
        case fpdcli::Command::Serve:
            break;
    }
    fpdcli::InstallStopSignals();
    const fpdcli::ScannerFactory factory{fpdcli::CreateCInterfaceScanner,
                                         fpdcli::DestroyCInterfaceScanner,
                                         fpdcli::CInterfaceSendFailures};
    if (options.command == fpdcli::Command::Serve)
        return fpdcli::RunServe(options, factory, fpdcli::SystemScanEnvironment(),
                                fpdcli::StopRequested(), stderr);
    // A progress line on a terminal stderr would glue itself to rows piped from stdout.
    const bool progress =
        options.progress && fpdcli::IsTerminal(stdout) && fpdcli::IsTerminal(stderr);
    fpdcli::SessionIo io{stdout, stderr, progress, &fpdcli::StopRequested(),
                         fpdcli::StderrColumns};
    if (fpdcli::IsTerminal(stdout)) io.outColumns = fpdcli::StdoutColumns;
    return fpdcli::RunScanSession(options, factory, io, fpdcli::SystemScanEnvironment());
}
