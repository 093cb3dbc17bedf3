// The ScanEnvironment of this machine, made of the doctor's checks.
#ifndef FPDSCAN_TOOLS_FPDSCAN_SYSTEM_SCAN_ENVIRONMENT_H
#define FPDSCAN_TOOLS_FPDSCAN_SYSTEM_SCAN_ENVIRONMENT_H

#include "scan_environment.h"

namespace fpdcli {

ScanEnvironment SystemScanEnvironment();

}  // namespace fpdcli

#endif
