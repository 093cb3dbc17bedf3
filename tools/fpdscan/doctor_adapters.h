// Doctor check: the adapters and addresses a scan from every adapter sends from, as the
// library's adapter layer lists them (loopback is never among them).
#ifndef FPDSCAN_TOOLS_FPDSCAN_DOCTOR_ADAPTERS_H
#define FPDSCAN_TOOLS_FPDSCAN_DOCTOR_ADAPTERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "doctor_line.h"

namespace fpdcli {

struct AdapterAddresses {
    std::string name;
    std::vector<std::string> addresses;  // "0.0.0.0" stands for "no IPv4 address"
    std::vector<std::string> masks;      // the netmask of each address, when read
};

struct AdapterReading {
    uint32_t code = 0;  // the adapter layer's result: 0, 232 (no adapter) or a failure
    std::vector<AdapterAddresses> adapters;
};

// Reads the list through the library's adapter layer, growing the buffer as it asks.
AdapterReading ReadAdapters();

DoctorLines CheckAdapters(const AdapterReading& reading);

}  // namespace fpdcli

#endif
