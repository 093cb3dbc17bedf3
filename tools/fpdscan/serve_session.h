// `fpdscan serve`: watch rounds every --interval with the library, the inventory they keep,
// and the HTTP server over it, until a stop is requested.
#ifndef FPDSCAN_TOOLS_FPDSCAN_SERVE_SESSION_H
#define FPDSCAN_TOOLS_FPDSCAN_SERVE_SESSION_H

#include <atomic>
#include <cstdio>

#include "cli_options.h"
#include "scan_environment.h"
#include "scan_session.h"

namespace fpdcli {

// Exit status: 0 after a requested stop, 2 when the server could not listen or the scanner
// could not be made.
int RunServe(const CliOptions& options, const ScannerFactory& factory,
             const ScanEnvironment& environment, const std::atomic<bool>& stop, std::FILE* err);

}  // namespace fpdcli

#endif
