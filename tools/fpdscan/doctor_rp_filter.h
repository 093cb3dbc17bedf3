// Doctor check: the reverse-path filter of each interface. The system applies the larger of
// the "all" value and the interface's own; 1 (strict) drops a datagram that arrives on an
// interface other than the one the route back to its sender uses, which loses replies of
// detectors reached through another interface than the one the scan went out on.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DOCTOR_RP_FILTER_H
#define FPDSCAN_TOOLS_FPDSCAN_DOCTOR_RP_FILTER_H

#include <map>
#include <string>

#include "doctor_line.h"

namespace fpdcli {

// Interface name (and "all", "default") to its rp_filter value, read from
// `confRoot`/<name>/rp_filter (confRoot: "/proc/sys/net/ipv4/conf"). Unreadable values are
// left out.
std::map<std::string, int> ReadReversePathFilters(const std::string& confRoot);

DoctorLines CheckReversePathFilters(const std::map<std::string, int>& values);

}  // namespace fpdcli

#endif
