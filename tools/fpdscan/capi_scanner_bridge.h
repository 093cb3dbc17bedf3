// A scanner of the C interface (libfpdscan-c) behind the C++ interface the run drives, so that
// each network find comes with its protocol generation and receive time (ReplyFactsScope):
// the C++ callback record carries neither. USB scans and results keep the C++ interface's
// meaning (the USB library's own enumeration result is returned as it is).
#ifndef FPDSCAN_TOOLS_FPDSCAN_CAPI_SCANNER_BRIDGE_H
#define FPDSCAN_TOOLS_FPDSCAN_CAPI_SCANNER_BRIDGE_H

#include <fpdscan/fpdscan.h>

namespace fpdcli {

// Null when no scanner could be made.
IDetectorScanner* CreateBridgedScanner();
void DestroyBridgedScanner(IDetectorScanner* scanner);

}  // namespace fpdcli

#endif
