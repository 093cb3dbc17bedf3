// Selection of the USB detectors among the entries of the connection library's device table,
// and the host record made for each selected entry.
#ifndef FPDSCAN_USB_USB_DEVICE_RECORD_BUILDER_H
#define FPDSCAN_USB_USB_DEVICE_RECORD_BUILDER_H

#include "fpdscan/fpdscan.h"
#include "usb/fpd_connection.h"

namespace libutil {

// When the name of `entry` begins with the brand word "vorn" (its first four bytes compared
// after tolower), fills `*record` and returns true: every byte 0, productCode from the model
// letter (the name's fifth byte, through ModelCodeMap), name holding the name's first 32
// bytes as strncpy copies them, knownModel 1 when the product code is not 0. Otherwise
// returns false and leaves `*record` alone. Reads no byte outside the entry's name field,
// also when the name has no terminator in it.
bool MakeUsbDeviceRecord(const FpdDeviceEntry& entry, UsbDeviceRecord* record);

}  // namespace libutil

#endif
