/*
 * Collects one USB scan's records through a callback without a context argument, so a shared
 * pointer names the list during Scan().
 */
#include "usb_listing.h"

namespace fpdcli {

namespace {

std::vector<UsbDeviceRecord>* g_usbRecords = nullptr;

}  // namespace

void CollectUsbRecord(int32_t kind, const void* record) {
    if (kind != ScanKind_Usb || record == nullptr || g_usbRecords == nullptr) return;
    // Running out of memory loses this record, but no exception leaves the callback.
    try {
        g_usbRecords->push_back(*static_cast<const UsbDeviceRecord*>(record));
    } catch (...) {
    }
}

UsbListing ListUsbDevices(IDetectorScanner& scanner) {
    UsbListing listing;
    g_usbRecords = &listing.records;
    listing.code = scanner.Scan(ScanKind_Usb, "");
    g_usbRecords = nullptr;
    return listing;
}

}  // namespace fpdcli
