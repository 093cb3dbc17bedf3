/*
 * Formats wall-clock times for output. The time and date fields and the zone offset all come from
 * LocalTimeParts, which each platform supplies; the time_point form of Rfc3339Time splits off the
 * milliseconds and hands over to the other.
 */
#include "local_time.h"

#include <cstdio>

namespace fpdcli {

std::string Rfc3339Time(std::chrono::system_clock::time_point when) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            when.time_since_epoch())
                            .count() %
                        1000;
    return Rfc3339Time(std::chrono::system_clock::to_time_t(when),
                       static_cast<int>(millis < 0 ? 0 : millis));
}

std::string Rfc3339Time(time_t seconds, int millis) {
    tm parts{};
    int offset = 0;
    LocalTimeParts(seconds, &parts, &offset);
    // The sign is printed apart from the digits, or an offset of -30 minutes would lose it in the
    // hour "00"; -210 gives "-03:30".
    const int absolute = offset < 0 ? -offset : offset;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                  parts.tm_min, parts.tm_sec, millis,
                  offset < 0 ? '-' : '+', absolute / 60, absolute % 60);
    return text;
}

std::string TimeOfDay(std::chrono::system_clock::time_point when) {
    tm parts{};
    int offset = 0;
    LocalTimeParts(std::chrono::system_clock::to_time_t(when), &parts, &offset);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

}  // namespace fpdcli
