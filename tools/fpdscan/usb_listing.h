#ifndef FPDSCAN_TOOLS_USB_LISTING_H
#define FPDSCAN_TOOLS_USB_LISTING_H

#include <fpdscan/fpdscan.h>

#include <cstddef>
#include <vector>

namespace fpdcli {

// The USB library's device table holds this many entries; a full one may leave devices out.
constexpr std::size_t kUsbTableEntries = 100;

// The ScanCallback a session installs: it collects the records of the USB scan under way in
// ListUsbDevices, and ignores everything else.
void CollectUsbRecord(int32_t kind, const void* record);

struct UsbListing {
    int32_t code = FPD_OK;  // the result of Scan(ScanKind_Usb)
    std::vector<UsbDeviceRecord> records;
};

// One USB scan. The ScanCallback runs on the calling thread inside Scan(), so the records go
// to a list that only this thread touches.
UsbListing ListUsbDevices(IDetectorScanner& scanner);

}  // namespace fpdcli

#endif
