/*
 * Formats a moment as local time, either as a full timestamp with its UTC offset or as the bare
 * time of day. Both forms go through Local, which breaks the moment down and works out the offset;
 * when the conversion fails the offset stays 0.
 */
#if !defined(_WIN32)
#error "win/local_time.cpp is the Windows form; build local_time.cpp"
#endif

#include "local_time.h"

#include <time.h>

#include <cstdio>

namespace fpdcli {

namespace {

struct LocalParts {
    tm parts{};
    int offsetMinutes = 0;  // east of UTC
};

LocalParts Local(std::chrono::system_clock::time_point when) {
    const time_t seconds = std::chrono::system_clock::to_time_t(when);
    LocalParts local;
    if (localtime_s(&local.parts, &seconds) != 0) return local;
    // The offset is what the local broken-down time reads as UTC, less the moment itself.
    tm copy = local.parts;
    // _mkgmtime may rewrite the fields it is given, so it works on a copy. At two hours east the
    // difference is 7200 s, which gives 120 minutes.
    const time_t asUtc = _mkgmtime(&copy);
    if (asUtc != static_cast<time_t>(-1))
        local.offsetMinutes = static_cast<int>((asUtc - seconds) / 60 % (24 * 60));
    return local;
}

}  // namespace

std::string Rfc3339Time(std::chrono::system_clock::time_point when) {
    const LocalParts local = Local(when);
    const tm& parts = local.parts;
    // The broken-down time holds whole seconds only. Before 1970 this remainder can be negative,
    // and it is then printed as 000.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            when.time_since_epoch())
                            .count() %
                        1000;
    const int offset = local.offsetMinutes;
    // The sign is printed apart from the digits: -210 becomes '-', 210 / 60 = 3 and 210 % 60 = 30,
    // so "-03:30".
    const int absolute = offset < 0 ? -offset : offset;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                  parts.tm_min, parts.tm_sec, static_cast<int>(millis < 0 ? 0 : millis),
                  offset < 0 ? '-' : '+', absolute / 60, absolute % 60);
    return text;
}

std::string TimeOfDay(std::chrono::system_clock::time_point when) {
    // Binding the reference to a member of the temporary keeps the whole LocalParts alive until
    // the function ends.
    const tm& parts = Local(when).parts;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

}  // namespace fpdcli
