// JSON lines for devices and watch events. Serial numbers and names are untrusted bytes from
// the wire or from the USB library, so every string is escaped to valid JSON in valid UTF-8:
// quotes, backslashes, C0 and C1 controls, the bidirectional overrides and isolates and the
// two Unicode line separators are escaped as \uXXXX, and each byte that is not part of a
// well-formed UTF-8 sequence becomes U+FFFD. When that replacement loses bytes, or the field
// holds a zero byte, the raw field is added in hex ("serial_hex", "name_hex").
#ifndef FPDSCAN_TOOLS_FPDSCAN_JSON_WRITER_H
#define FPDSCAN_TOOLS_FPDSCAN_JSON_WRITER_H

#include <cstdint>
#include <string>

#include "found_device.h"

namespace fpdcli {

// `bytes` as a quoted JSON string. Sets *lossy (when given) to whether any byte had to be
// replaced by U+FFFD.
std::string JsonString(const std::string& bytes, bool* lossy = nullptr);

// The "schema" member each kind of line starts with: the name of its schema file in
// share/fpdscan/schema/ and its version. A new optional field keeps the version; a field
// removed or changed in meaning raises it.
constexpr const char* kRecordSchema = "fpdscan-record/1";    // record.schema.json
constexpr const char* kEventSchema = "fpdscan-event/1";      // event.schema.json
constexpr const char* kSummarySchema = "fpdscan-summary/1";  // summary.schema.json
constexpr const char* kDoctorSchema = "fpdscan-doctor/1";    // doctor.schema.json

struct JsonLineOptions {
    bool withConfigBlock = false;  // add "config_block" (hex) to devices that carry one
    const char* event = nullptr;   // "+", "=" or "-" for watch events; null: a record
    const char* time = nullptr;    // RFC 3339 time of a watch event; null: the device's own
};

// One device as a JSON object on one line, without the line end. Field order is fixed:
// schema, event, time, source, address, interface, local_address, product_code, model,
// serial, config_byte, conflict, generation, config_block for a network device; schema,
// event, time, source, product_code, model, name for a USB device. "event" is only in watch
// events; "time" is the event's time there and otherwise when the device's reply was
// received (null when not known). "model" is null for unknown product codes, "interface"
// and "local_address" when no adapter's subnet holds the address, "config_byte" when the
// reply carried no configuration block, "conflict" when there is none, "generation" when
// the scanner does not tell it.
std::string DeviceJsonLine(const FoundDevice& device, const JsonLineOptions& options);

// The RFC 3339 text of a time in microseconds since 1970, in the local zone.
std::string MicrosTime(int64_t micros);

}  // namespace fpdcli

#endif
