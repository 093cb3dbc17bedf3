// Compiled, not run: makes clang lay out the scanner interface, the USB connection library's
// interface and every record, so that check-abi-layout.py can compare the dumps of the
// Microsoft, MinGW and Itanium targets. FPDSCAN_PROBE_MISMATCHED probes mismatched.h
// instead, whose layouts differ between the targets, to show that the check sees it.
#if defined(FPDSCAN_PROBE_MISMATCHED)
#include "mismatched.h"
#else
#include <fpdscan/fpdscan.h>
#include <fpdscan/fpdscan_c.h>

#include "usb/fpd_connection.h"
#endif

namespace {

// Implementations make the compiler lay out the tables it would call through.
struct Scanner final : IDetectorScanner {
    int32_t SetScanCallback(ScanCallback) override { return 0; }
    int32_t SetNetworkCallback(NetDeviceCallback) override { return 0; }
    int32_t Scan(int32_t, const char*) override { return 0; }
    int32_t ScanNetwork(const char*, int32_t) override { return 0; }
};

}  // namespace

IDetectorScanner* ProbeScanner() { return new Scanner; }
int32_t ProbeEnumDevices(IFpdConnection* c, FpdDeviceEntry* t) { return c->EnumDevices(t, 0); }

const unsigned long kProbeSizes[] = {
    sizeof(NetDeviceRecord), sizeof(UsbDeviceRecord), sizeof(FpdDeviceEntry),
#if !defined(FPDSCAN_PROBE_MISMATCHED)
    sizeof(fpdscan_net_device), sizeof(fpdscan_usb_device), sizeof(fpdscan_adapter),
#endif
};
