/*
 * Gets local time and offset from localtime_r; when that fails, the offset stays zero and the
 * caller gets no error.
 */
#if defined(_WIN32)
#error "local_time_parts.cpp is the POSIX form; build win/local_time_parts.cpp"
#endif

#include "local_time.h"

namespace fpdcli {

void LocalTimeParts(time_t seconds, tm* parts, int* offsetMinutes) {
    *parts = tm{};
    *offsetMinutes = 0;
    if (localtime_r(&seconds, parts) == nullptr) return;
    *offsetMinutes = static_cast<int>(parts->tm_gmtoff / 60 % (24 * 60));
}

}  // namespace fpdcli
