// Devices and records as the fpdscan tool's tests make them, and the text of a temporary file.
#ifndef FPDSCAN_TESTS_TOOLS_FPDSCAN_TEST_RECORDS_H
#define FPDSCAN_TESTS_TOOLS_FPDSCAN_TEST_RECORDS_H

#include <fpdscan/fpdscan.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "found_device.h"
#include "fpdscan_watch_times.h"

namespace fpdcli {
namespace testing_records {

inline FoundDevice Net(const std::string& address, const std::string& serial, int32_t product) {
    FoundDevice d;
    d.source = DeviceSource::Network;
    d.address = address;
    d.serial = serial;
    d.productCode = product;
    return d;
}

inline FoundDevice Usb(const std::string& name, int32_t product) {
    FoundDevice d;
    d.source = DeviceSource::Usb;
    d.name = name;
    d.productCode = product;
    return d;
}

inline NetDeviceRecord NetRecord(const char* address, const char* serial, int32_t product = 229) {
    NetDeviceRecord record{};
    record.productCode = product;
    std::strncpy(record.ipAddress, address, sizeof record.ipAddress - 1);
    std::strncpy(record.serialNumber, serial, sizeof record.serialNumber - 1);
    return record;
}

// A name of 32 characters or more fills the field without a terminator, as the library does.
inline UsbDeviceRecord UsbRecord(const char* name, int32_t product) {
    UsbDeviceRecord record{};
    record.productCode = product;
    std::memcpy(record.name, name, std::min(std::strlen(name), sizeof record.name));
    record.knownModel = product != 0;
    return record;
}

inline std::string Contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
}

}  // namespace testing_records
}  // namespace fpdcli

#endif
