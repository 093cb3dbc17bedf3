/*
 * Escapes text byte by byte, so UTF-8 letters come out as several escapes.
 */
#include "terminal_text.h"

#include <cstdio>

namespace fpdcli {

std::string TerminalText(const std::string& bytes) {
    std::string out;
    for (const char ch : bytes) {
        // Unsigned, 0xE9 prints as \xe9; a negative char would print as \xffffffe9.
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            out += ch;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", b);
            out += escape;
        }
    }
    return out;
}

}  // namespace fpdcli
