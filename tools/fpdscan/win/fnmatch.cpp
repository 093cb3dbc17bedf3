/*
 * Matches a whole text against a wildcard pattern, byte by byte, with '*', '?', bracket sets and
 * backslash escapes. fnmatch walks both strings together and hands each '[' to MatchBracket, which
 * gives the verdict and the place where the pattern goes on. On a mismatch it returns to the
 * latest '*', so it needs neither recursion nor memory. A '/' or a leading dot is an ordinary byte
 * here.
 */
#if !defined(_WIN32)
#error "win/fnmatch.cpp is for Windows builds; POSIX systems have fnmatch"
#endif

#include "compat/fnmatch.h"

namespace {

// Matches the bracket expression at `p` (just after '[') against `c`. Sets *end past the
// closing ']'; false with *end null when the bracket is not closed, so '[' is then literal.
bool MatchBracket(const char* p, unsigned char c, const char** end) {
    const bool negate = *p == '!' || *p == '^';
    if (negate) ++p;
    bool matched = false;
    bool first = true;
    // A ']' in first place is a member, not the end: "[]a]" holds ']' and 'a'.
    while (*p != '\0' && (*p != ']' || first)) {
        first = false;
        unsigned char low = static_cast<unsigned char>(*p++);
        if (low == '\\' && *p != '\0') low = static_cast<unsigned char>(*p++);
        unsigned char high = low;
        // A '-' right before the closing ']' stands for itself: "[a-]" takes 'a' or '-', while
        // "[a-c]" makes low 'a' and high 'c'.
        if (*p == '-' && p[1] != ']' && p[1] != '\0') {
            high = static_cast<unsigned char>(p[1]);
            p += 2;
            if (high == '\\' && *p != '\0') high = static_cast<unsigned char>(*p++);
        }
        if (c >= low && c <= high) matched = true;
    }
    if (*p != ']') {
        *end = nullptr;
        return false;
    }
    *end = p + 1;
    return matched != negate;
}

}  // namespace

int fnmatch(const char* pattern, const char* text, int flags) {
    if (flags != 0) return FNM_NOMATCH;
    // Iterative with one back-track point: the latest '*' and where its match would grow.
    const char* p = pattern;
    const char* t = text;
    const char* starPattern = nullptr;
    const char* starText = nullptr;
    while (*t != '\0') {
        const unsigned char c = static_cast<unsigned char>(*t);
        if (*p == '*') {
            while (*p == '*') ++p;
            starPattern = p;
            starText = t;
            continue;
        }
        bool step = false;
        const char* next = p + 1;
        if (*p == '?') {
            step = true;
        } else if (*p == '[') {
            const char* end = nullptr;
            const bool in = MatchBracket(p + 1, c, &end);
            if (end != nullptr) {
                step = in;
                next = end;
            } else {
                step = c == '[';
            }
        } else if (*p == '\\' && p[1] != '\0') {
            step = static_cast<unsigned char>(p[1]) == c;
            next = p + 2;
        } else if (*p != '\0') {
            step = static_cast<unsigned char>(*p) == c;
        }
        if (step) {
            p = next;
            ++t;
        } else if (starPattern != nullptr) {
            // The '*' swallows one more byte and the rest of the pattern starts over. With "*ab"
            // on "aab", 'b' fails at index 1, starText becomes 1 and "ab" matches from there.
            p = starPattern;
            t = ++starText;
        } else {
            return FNM_NOMATCH;
        }
    }
    while (*p == '*') ++p;
    // The text is used up, so whatever pattern remains after trailing stars has nothing to match.
    return *p == '\0' ? 0 : FNM_NOMATCH;
}
