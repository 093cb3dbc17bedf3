#if !defined(_WIN32)
#error "win/local_time_parts.cpp is the Windows form; build local_time_parts.cpp"
#endif

#include "local_time.h"

namespace fpdcli {

void LocalTimeParts(time_t seconds, tm* parts, int* offsetMinutes) {
    *parts = tm{};
    *offsetMinutes = 0;
    if (localtime_s(parts, &seconds) != 0) return;
    // The offset is what the local broken-down time reads as UTC, less the moment itself.
    tm copy = *parts;
    const time_t asUtc = _mkgmtime(&copy);
    if (asUtc != static_cast<time_t>(-1))
        *offsetMinutes = static_cast<int>((asUtc - seconds) / 60 % (24 * 60));
}

}  // namespace fpdcli
