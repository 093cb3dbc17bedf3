// JSON lines for devices and watch events. Serial numbers and names are untrusted bytes from
// the wire or from the USB library, so every string is escaped to valid JSON in valid UTF-8:
// quotes, backslashes, C0 and C1 controls, the bidirectional overrides and isolates and the
// two Unicode line separators are escaped as \uXXXX, and each byte that is not part of a
// well-formed UTF-8 sequence becomes U+FFFD. When that replacement loses bytes, or the field
// holds a zero byte, the raw field is added in hex ("serial_hex", "name_hex").
#ifndef FPDSCAN_TOOLS_FPDSCAN_JSON_WRITER_H
#define FPDSCAN_TOOLS_FPDSCAN_JSON_WRITER_H

#include <string>

#include "found_device.h"

namespace fpdcli {

// `bytes` as a quoted JSON string. Sets *lossy (when given) to whether any byte had to be
// replaced by U+FFFD.
std::string JsonString(const std::string& bytes, bool* lossy = nullptr);

struct JsonLineOptions {
    bool withConfigBlock = false;  // add "config_block" (hex) to devices that carry one
    const char* event = nullptr;   // "+", "=" or "-" for watch events; null: no "event" field
    const char* time = nullptr;    // RFC 3339 time of a watch event; null: no "time" field
};

// One device as a JSON object on one line, without the line end. Field order is fixed:
// event, time, source, address, interface, local_address, product_code, model, serial,
// config_byte, conflict, config_block for a network device; event, time, source,
// product_code, model, name for a USB device. "model" is null for unknown product codes,
// "interface" and "local_address" when no adapter's subnet holds the address, "conflict"
// when there is none.
std::string DeviceJsonLine(const FoundDevice& device, const JsonLineOptions& options);

}  // namespace fpdcli

#endif
