// Doctor check of the adapters in their Windows form: each adapter by the name a Windows user
// sees ("Ethernet 2") beside the GUID name the library and the system's tables use, whether
// it is up, and its IPv4 addresses with their masks. An automatic private address
// (169.254.x.x, APIPA) is named as such: Windows gives it to an adapter that asked a DHCP
// server for an address and got none, as on a cable straight to a detector.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DOCTOR_ADAPTERS_WIN_H
#define FPDSCAN_TOOLS_FPDSCAN_DOCTOR_ADAPTERS_WIN_H

#include <cstdint>
#include <string>
#include <vector>

#include "doctor_line.h"

namespace fpdcli {

struct WindowsAdapterAddress {
    std::string address;  // dotted text
    std::string mask;     // dotted text
};

struct WindowsAdapter {
    std::string guidName;      // "{4D36E972-...}"
    std::string friendlyName;  // as the system gave it (UTF-8)
    bool up = false;
    std::vector<WindowsAdapterAddress> addresses;  // IPv4 only
};

struct WindowsAdapterReading {
    uint32_t code = 0;  // 0: read; 232: no adapter; else the system's code
    std::vector<WindowsAdapter> adapters;  // loopback left out
};

// True for an address in 169.254.0.0/16.
bool IsAutomaticPrivateAddress(const std::string& address);

DoctorLines CheckWindowsAdapters(const WindowsAdapterReading& reading);

}  // namespace fpdcli

#endif
