/*
 * Writes each byte as two digits, high half first: 0x1F becomes "1f".
 */
#include "hex_text.h"

namespace fpdcli {

std::string HexText(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        // Where char is signed, bytes from 0x80 would index below the table.
        const auto b = static_cast<unsigned char>(ch);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

}  // namespace fpdcli
