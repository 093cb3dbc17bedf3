#include "local_time.h"

#include <time.h>

#include <cstdio>

namespace fpdcli {

namespace {

tm LocalParts(std::chrono::system_clock::time_point when) {
    const time_t seconds = std::chrono::system_clock::to_time_t(when);
    tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

}  // namespace

std::string Rfc3339Time(std::chrono::system_clock::time_point when) {
    const tm parts = LocalParts(when);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            when.time_since_epoch())
                            .count() %
                        1000;
    const int offset = static_cast<int>(parts.tm_gmtoff / 60 % (24 * 60));  // minutes east
    const int absolute = offset < 0 ? -offset : offset;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                  parts.tm_min, parts.tm_sec, static_cast<int>(millis < 0 ? 0 : millis),
                  offset < 0 ? '-' : '+', absolute / 60, absolute % 60);
    return text;
}

std::string TimeOfDay(std::chrono::system_clock::time_point when) {
    const tm parts = LocalParts(when);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

}  // namespace fpdcli
