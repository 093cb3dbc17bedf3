// The fpdscan tool's output encoders on records of any content: every JSON line must parse
// as JSON in valid UTF-8 with no raw character that can steer a terminal or reorder text,
// and every table row must hold no control byte (below 0x20, or 0x7F to 0x9F).
//
// Input: a flags byte (bit 0 USB record, bit 1 configuration block present, bit 2 watch
// event, bit 3 conflict, bit 4 placed on an adapter), two bytes of product code, then the
// bytes of the record's text fields (address, serial; or the USB name), then the adapter name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "found_device.h"
#include "json_checker.h"
#include "json_writer.h"
#include "table_writer.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckTableText(const std::string& row) {
    for (const char ch : row) {
        const auto b = static_cast<unsigned char>(ch);
        Check(b >= 0x20 && !(b >= 0x7F && b <= 0x9F));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    const int32_t product = data[1] | (data[2] << 8);
    data += 3;
    size -= 3;
    const auto take = [&data, &size](void* field, std::size_t n) {
        const std::size_t k = size < n ? size : n;
        std::memcpy(field, data, k);
        data += k;
        size -= k;
    };

    using namespace fpdcli;
    FoundDevice device;
    if ((flags & 1) != 0) {
        UsbDeviceRecord record{};
        record.productCode = product;
        take(record.name, sizeof record.name);
        device = FromUsbRecord(record, 0);
    } else {
        NetDeviceRecord record{};
        record.productCode = product;
        record.configByte = product & 0xFF;
        take(record.ipAddress, sizeof record.ipAddress);
        take(record.serialNumber, sizeof record.serialNumber);
        if ((flags & 2) != 0) record.configBlock[226] = 1;
        device = FromNetRecord(record);
        if ((flags & 8) != 0) device.conflict = "address";
        if ((flags & 16) != 0) {
            device.interfaceName.assign(reinterpret_cast<const char*>(data), size);
            device.localAddress = "10.77.1.1";
        }
    }

    JsonLineOptions options;
    options.withConfigBlock = true;
    options.event = (flags & 4) != 0 ? "+" : nullptr;
    options.time = (flags & 4) != 0 ? "2026-12-24T03:45:18.123+00:00" : nullptr;
    const std::string line = DeviceJsonLine(device, options);
    Check(line.find('\n') == std::string::npos);
    Check(fuzzjson::JsonChecker(line).Valid());

    CheckTableText(TableRow(device, (flags & 32) != 0));
    for (const auto& dump : ConfigDumpLines(device.configBlock)) CheckTableText(dump);
    return 0;
}
