/*
 * Checks a sequence by its lead byte, which fixes the length and the range of the second byte.
 */
#include "utf8_sequence.h"

namespace fpdcli {

std::size_t MultiByteLength(const std::string& s, std::size_t i) {
    const auto at = [&s](std::size_t k) -> unsigned {
        // Past the end reads as 0, which is no continuation byte, so a truncated sequence yields
        // 0.
        return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u;
    };
    const auto cont = [](unsigned b, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return b >= lo && b <= hi;
    };
    const unsigned b0 = at(i);
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(at(i + 1)) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // ED A0 80 would be the surrogate U+D800: A0 exceeds 9F, so the result is 0.
        const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
        return cont(at(i + 1), lo, hi) && cont(at(i + 2)) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return cont(at(i + 1), lo, hi) && cont(at(i + 2)) && cont(at(i + 3)) ? 4 : 0;
    }
    return 0;
}

}  // namespace fpdcli
