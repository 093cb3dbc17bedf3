// Doctor check of the USB connection library in its Windows form: "Morvane.dll" is looked
// for by the system's own search, each folder once in the order Windows searches them, and
// the advice names the program's folder and PATH. The current folder is searched too, so a
// library found or loaded there is named as one that anyone who can write there can plant.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DOCTOR_USB_LIBRARY_WIN_H
#define FPDSCAN_TOOLS_FPDSCAN_DOCTOR_USB_LIBRARY_WIN_H

#include <string>
#include <vector>

#include "doctor_line.h"
#include "doctor_usb_library.h"
#include "platform/dll_search_order.h"

namespace fpdcli {

// `findings` as FindUsbLibrary gives them (its directory list is not used: `folders` says
// where each one stands in the search); `fileExists` marks each folder.
DoctorLines CheckUsbLibraryOnWindows(const UsbLibraryFindings& findings,
                                     const std::vector<libutil::platform::DllSearchFolder>& folders,
                                     bool (*fileExists)(const std::string& path));

}  // namespace fpdcli

#endif
