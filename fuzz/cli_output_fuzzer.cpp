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
#include "json_writer.h"
#include "table_writer.h"

namespace {

// A strict JSON reader that only tells whether its text is one valid value.
class JsonChecker {
public:
    explicit JsonChecker(const std::string& text) : m_s(text) {}

    bool Valid() {
        if (!Value()) return false;
        Spaces();
        return m_i == m_s.size();
    }

private:
    unsigned char Peek() const {
        return m_i < m_s.size() ? static_cast<unsigned char>(m_s[m_i]) : 0;
    }
    bool Eat(char c) {
        if (Peek() != static_cast<unsigned char>(c)) return false;
        ++m_i;
        return true;
    }
    void Spaces() {
        while (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r') ++m_i;
    }
    bool Word(const char* word) {
        const std::size_t n = std::strlen(word);
        if (m_s.compare(m_i, n, word) != 0) return false;
        m_i += n;
        return true;
    }
    bool Value() {
        Spaces();
        switch (Peek()) {
            case '{':
                return Object();
            case '[':
                return Array();
            case '"':
                return String();
            case 't':
                return Word("true");
            case 'f':
                return Word("false");
            case 'n':
                return Word("null");
            default:
                return Number();
        }
    }
    bool Object() {
        Eat('{');
        Spaces();
        if (Eat('}')) return true;
        do {
            Spaces();
            if (!String()) return false;
            Spaces();
            if (!Eat(':') || !Value()) return false;
            Spaces();
        } while (Eat(','));
        return Eat('}');
    }
    bool Array() {
        Eat('[');
        Spaces();
        if (Eat(']')) return true;
        do {
            if (!Value()) return false;
            Spaces();
        } while (Eat(','));
        return Eat(']');
    }
    bool Number() {
        const std::size_t start = m_i;
        Eat('-');
        if (Eat('0')) {
        } else if (Peek() >= '1' && Peek() <= '9') {
            while (Peek() >= '0' && Peek() <= '9') ++m_i;
        } else {
            return false;
        }
        if (Eat('.')) {
            if (!(Peek() >= '0' && Peek() <= '9')) return false;
            while (Peek() >= '0' && Peek() <= '9') ++m_i;
        }
        return m_i > start;
    }
    // A string of valid UTF-8 without raw controls, C1 controls or bidirectional marks.
    bool String() {
        if (!Eat('"')) return false;
        while (true) {
            const unsigned char c = Peek();
            if (m_i >= m_s.size() || c < 0x20 || c == 0x7F) return false;
            ++m_i;
            if (c == '"') return true;
            if (c == '\\') {
                const unsigned char e = Peek();
                ++m_i;
                if (e == 'u') {
                    for (int k = 0; k < 4; ++k, ++m_i)
                        if (!std::isxdigit(Peek())) return false;
                } else if (std::strchr("\"\\/bfnrt", e) == nullptr || e == 0) {
                    return false;
                }
                continue;
            }
            if (c < 0x80) continue;
            unsigned cp = 0;
            int more = 0;
            if (c >= 0xC2 && c <= 0xDF) {
                cp = c & 0x1F;
                more = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                cp = c & 0x0F;
                more = 2;
            } else if (c >= 0xF0 && c <= 0xF4) {
                cp = c & 0x07;
                more = 3;
            } else {
                return false;
            }
            for (int k = 0; k < more; ++k, ++m_i) {
                if ((Peek() & 0xC0) != 0x80) return false;
                cp = (cp << 6) | (Peek() & 0x3F);
            }
            const unsigned lowest[] = {0, 0x80, 0x800, 0x10000};
            if (cp < lowest[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            if ((cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
                (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029)
                return false;
        }
    }

    const std::string& m_s;
    std::size_t m_i = 0;
};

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
    Check(JsonChecker(line).Valid());

    CheckTableText(TableRow(device, (flags & 32) != 0));
    for (const auto& dump : ConfigDumpLines(device.configBlock)) CheckTableText(dump);
    return 0;
}
