// A strict JSON reader for the fuzz targets of the tool's output: it only tells whether its
// text is one valid JSON value whose strings are valid UTF-8 without raw controls, C1
// controls or bidirectional marks.
#ifndef FPDSCAN_FUZZ_JSON_CHECKER_H
#define FPDSCAN_FUZZ_JSON_CHECKER_H

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

namespace fuzzjson {

// Checks a text by recursive descent in one pass, building no values. Valid starts at Value, which
// picks a reader by the next byte; Object and Array call Value again for what they hold. The
// readers share the position m_i and may leave it mid-token on failure, so a false result has to
// end the whole check. The text is held by reference and must outlive the checker.
class JsonChecker {
public:
    explicit JsonChecker(const std::string& text) : m_s(text) {}

    // Works once per checker, since m_i is not set back. Anything but spaces after the value
    // fails: for 01, Number takes the 0 and the 1 is left over.
    bool Valid() {
        if (!Value()) return false;
        Spaces();
        return m_i == m_s.size();
    }

private:
    // Gives 0 at the end of the text, so callers can look ahead without a bounds check; a real NUL
    // byte looks the same, and no reader accepts either.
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
        // A comma must bring another member: {"a":1,} fails when String meets the brace.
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
                // At the end of the text e is 0, which strchr would match with its terminator,
                // hence the separate test for 0.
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
            // Refuses overlong forms, surrogates and values past the last code point: E0 80 80
            // gives 0, below the 0x800 three bytes need, and ED A0 80 gives 0xD800.
            if (cp < lowest[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            // C2 85 gives 0x85, a C1 control; E2 80 AE gives 0x202E, a bidirectional mark.
            if ((cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
                (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029)
                return false;
        }
    }

    const std::string& m_s;
    std::size_t m_i = 0;
};

}  // namespace fuzzjson

#endif
