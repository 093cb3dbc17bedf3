/*
 * Hands the split to the C library's getsubopt, passing arguments and result through unchanged.
 */
#include "fpdsim/suboption.h"

#include <cstdlib>

#ifdef _WIN32
#error "POSIX implementation compiled for Windows"
#endif

namespace fpdsim {

int NextSubOption(char** rest, char* const* keys, char** value) {
    return getsubopt(rest, keys, value);
}

}  // namespace fpdsim
