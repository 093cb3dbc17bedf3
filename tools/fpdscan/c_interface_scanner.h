// The scanner of the command: the C interface's scanner (libfpdscan-c) behind the C++
// scanner operations that the run drives, so that each network find carries where its reply
// arrived (the C++ record has no room for it). Network finds go, with their arrival, straight
// into the DeviceSink; the network callback given to SetNetworkCallback only switches that on
// (non-null) or off (null). USB finds reach the installed ScanCallback as UsbDeviceRecords.
#ifndef FPDSCAN_TOOLS_FPDSCAN_C_INTERFACE_SCANNER_H
#define FPDSCAN_TOOLS_FPDSCAN_C_INTERFACE_SCANNER_H

#include <fpdscan/fpdscan.h>

#include <string>

namespace fpdcli {

// Null when the C interface could make no scanner.
IDetectorScanner* CreateCInterfaceScanner();
void DestroyCInterfaceScanner(IDetectorScanner* scanner);

// The requests of the last network scan of a scanner of CreateCInterfaceScanner that did not
// go out, as one line: "3 of 8 requests could not be sent (10.77.1.1: out of file
// descriptors, ...)"; "" when all went out.
std::string CInterfaceSendFailures(IDetectorScanner* scanner);

}  // namespace fpdcli

#endif
