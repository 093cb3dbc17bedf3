/*
 * Builds one JSON object per device, field by field, in a single string. Text passes through
 * JsonString, which escapes or replaces whatever could break the line or mislead a reader; numbers
 * and null are appended as they are. Fields from the wire or the USB library go through
 * AppendUntrusted, which adds a hex twin when the text alone does not show the bytes plainly.
 */
#include "json_writer.h"

#include <cstdio>

#include "hex_text.h"
#include "local_time.h"
#include "utf8_sequence.h"

namespace fpdcli {

namespace {

// The code point of the well-formed sequence of `n` bytes at s[i].
unsigned CodePoint(const std::string& s, std::size_t i, std::size_t n) {
    // Indexed by the sequence length: the lead byte carries 5, 6 or 4 fewer marker bits depending
    // on it, so `n` must be 2 to 4.
    static const unsigned kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    unsigned cp = static_cast<unsigned char>(s[i]) & kLeadMask[n];
    // Each further byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as 0x20AC.
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

// Valid JSON, but unsafe raw: C1 controls (U+009B starts a terminal escape sequence), the
// bidirectional overrides and isolates (they reorder the text a reader sees), and U+2028 and
// U+2029 (line ends in JavaScript readers).
bool EscapedCodePoint(unsigned cp) {
    return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

void AppendField(std::string& out, const char* name, const std::string& jsonValue) {
    // `out` already holds the opening brace, so a size of 1 means that this is the first field and
    // needs no comma.
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
    out += jsonValue;
}

// A text field from the wire, with its hex twin when the JSON text could not hold it or a
// reader may cut it at a zero byte.
void AppendUntrusted(std::string& out, const char* name, const std::string& bytes) {
    bool lossy = false;
    AppendField(out, name, JsonString(bytes, &lossy));
    if (lossy || bytes.find('\0') != std::string::npos) AppendField(out, (std::string(name) + "_hex").c_str(), "\"" + HexText(bytes) + "\"");
}

}  // namespace

std::string JsonString(const std::string& bytes, bool* lossy) {
    std::string out = "\"";
    bool replaced = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    // DEL is legal in JSON but is a control character for a terminal, so it is
                    // escaped with the rest.
                    if (c < 0x20 || c == 0x7F) {
                        char escape[8];
                        std::snprintf(escape, sizeof escape, "\\u%04x", c);
                        out += escape;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        const std::size_t n = MultiByteLength(bytes, i);
        // Only one byte is skipped, so a valid character right after a stray byte is still read
        // whole.
        if (n == 0) {
            out += "\\ufffd";
            replaced = true;
            ++i;
            continue;
        }
        const unsigned cp = CodePoint(bytes, i, n);
        if (EscapedCodePoint(cp)) {
            char escape[8];
            // Four digits are enough, since the highest code point escaped here is U+2069.
            std::snprintf(escape, sizeof escape, "\\u%04x", cp);
            out += escape;
        } else {
            out.append(bytes, i, n);
        }
        i += n;
    }
    out += '"';
    if (lossy != nullptr) *lossy = replaced;
    return out;
}

std::string MicrosTime(int64_t micros) {
    // Whole seconds and milliseconds apart: a clock's finer duration cannot hold every value.
    int64_t seconds = micros / 1000000;
    int64_t rest = micros % 1000000;
    // Division rounds toward zero, so a time before 1970 is moved to the second below: -1 gives
    // second -1 and 999 milliseconds.
    if (rest < 0) {
        rest += 1000000;
        --seconds;
    }
    return Rfc3339Time(static_cast<time_t>(seconds), static_cast<int>(rest / 1000));
}

std::string DeviceJsonLine(const FoundDevice& device, const JsonLineOptions& options) {
    std::string out = "{";
    AppendField(out, "schema", JsonString(options.event != nullptr ? kEventSchema : kRecordSchema));
    if (options.event != nullptr) AppendField(out, "event", JsonString(options.event));
    if (options.time != nullptr)
        AppendField(out, "time", JsonString(options.time));
    else
        AppendField(out, "time",
                    device.receivedMicros != 0 ? JsonString(MicrosTime(device.receivedMicros))
                                               : "null");
    const std::string model = ModelName(device.productCode);
    const std::string modelJson = model.empty() ? "null" : JsonString(model);
    if (device.source == DeviceSource::Network) {
        AppendField(out, "source", "\"network\"");
        AppendUntrusted(out, "address", device.address);
        // An empty interface name marks a device that could not be placed, and its local address
        // is then null too.
        const bool placed = !device.interfaceName.empty();
        AppendField(out, "interface", placed ? JsonString(device.interfaceName) : "null");
        AppendField(out, "local_address", placed ? JsonString(device.localAddress) : "null");
        AppendField(out, "product_code", std::to_string(device.productCode));
        AppendField(out, "model", modelJson);
        AppendUntrusted(out, "serial", device.serial);
        // Depends on the block being present, not on the byte's value, so a real 0 is written as 0
        // and not as null.
        AppendField(out, "config_byte",
                    device.hasConfigBlock ? std::to_string(device.configByte) : "null");
        AppendField(out, "conflict",
                    device.conflict != nullptr ? JsonString(device.conflict) : "null");
        AppendField(out, "generation",
                    device.generation != 0 ? std::to_string(device.generation) : "null");
        if (options.withConfigBlock && !device.configBlock.empty()) {
            const std::string block(device.configBlock.begin(), device.configBlock.end());
            AppendField(out, "config_block", "\"" + HexText(block) + "\"");
        }
    } else {
        AppendField(out, "source", "\"usb\"");
        AppendField(out, "product_code", std::to_string(device.productCode));
        AppendField(out, "model", modelJson);
        AppendUntrusted(out, "name", device.name);
    }
    out += '}';
    return out;
}

}  // namespace fpdcli
