// Wall-clock texts for watch events, in the local time zone.
#ifndef FPDSCAN_TOOLS_FPDSCAN_LOCAL_TIME_H
#define FPDSCAN_TOOLS_FPDSCAN_LOCAL_TIME_H

#include <time.h>

#include <chrono>
#include <string>

namespace fpdcli {

// RFC 3339 with milliseconds and the zone offset: "2026-12-24T03:45:18.123+01:00".
std::string Rfc3339Time(std::chrono::system_clock::time_point when);

// The same for `seconds` since 1970 and `millis` (0 to 999) within that second.
std::string Rfc3339Time(time_t seconds, int millis);

// The time of day: "03:45:18".
std::string TimeOfDay(std::chrono::system_clock::time_point when);

// The local broken-down time of `seconds` and the zone's offset east of UTC in minutes at
// that moment. Each platform supplies its own (local_time_parts.cpp, win/).
void LocalTimeParts(time_t seconds, tm* parts, int* offsetMinutes);

}  // namespace fpdcli

#endif
