// Doctor check: where the USB connection library (libMorvane.so, which the library asks for
// as "Morvane.dll") was found or not: the LD_LIBRARY_PATH entries, the directories the
// loader searches, the loader's error, and whether the file found has both entry points.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DOCTOR_USB_LIBRARY_H
#define FPDSCAN_TOOLS_FPDSCAN_DOCTOR_USB_LIBRARY_H

#include <string>
#include <vector>

#include "doctor_line.h"

namespace fpdcli {

struct UsbLibraryFindings {
    std::string loaderName;                      // "libMorvane.so"
    const char* ldLibraryPath = nullptr;         // the variable, null when not set
    std::vector<std::string> searchDirectories;  // in the loader's order
    bool loaded = false;
    std::string loadedPath;
    unsigned errorCode = 0;  // when not loaded: 126 not found, 193 not loadable
    std::string loaderMessage;
    std::vector<std::string> missingEntryPoints;  // when loaded
};

// Probes "Morvane.dll" through the library's loading layer (loading it once and freeing it
// again), and looks up both entry points.
UsbLibraryFindings FindUsbLibrary();

// `fileExists` tells whether a file is present, for marking each searched directory.
DoctorLines CheckUsbLibrary(const UsbLibraryFindings& findings,
                            bool (*fileExists)(const std::string& path));

}  // namespace fpdcli

#endif
