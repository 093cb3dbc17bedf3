// fpdscan doctor: what a field engineer checks first when a scan finds nothing. It only
// reads the system's state (and binds, then closes, one socket); it sends nothing.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DOCTOR_H
#define FPDSCAN_TOOLS_FPDSCAN_DOCTOR_H

#include <cstdio>

namespace fpdcli {

// Prints the report to `out`, as text or (json) as JSON lines. Returns 0 when every check passed or only warned (a missing USB
// library does not stop a network scan), 1 when a line says what to fix.
int RunDoctor(std::FILE* out, bool json = false);

}  // namespace fpdcli

#endif
