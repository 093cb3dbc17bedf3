// The C run-time on Windows has no getsubopt; this gives the same split.
#include "fpdsim/suboption.h"

#include <cstring>

#ifndef _WIN32
#error "Windows implementation compiled for another platform"
#endif

namespace fpdsim {

int NextSubOption(char** rest, char* const* keys, char** value) {
    char* const item = *rest;
    char* end = std::strchr(item, ',');
    // The last item has no comma and ends at the terminating null.
    if (end == nullptr) end = item + std::strlen(item);
    // The search stops at the item's end: in "a,b=1" the item "a" must not pick up the '=' of "b".
    char* eq = static_cast<char*>(std::memchr(item, '=', static_cast<size_t>(end - item)));
    const size_t keyLength = static_cast<size_t>((eq != nullptr ? eq : end) - item);
    *rest = *end == ',' ? end + 1 : end;
    *end = '\0';
    for (int i = 0; keys[i] != nullptr; ++i) {
        // Comparing the lengths first keeps a key from matching an item that merely begins with
        // it.
        if (std::strlen(keys[i]) == keyLength && std::strncmp(item, keys[i], keyLength) == 0) {
            *value = eq != nullptr ? eq + 1 : nullptr;
            return i;
        }
    }
    *value = item;
    return -1;
}

}  // namespace fpdsim
