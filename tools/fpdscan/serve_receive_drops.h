// The system's count of UDP datagrams dropped for a full receive buffer, where the platform
// keeps one that a program can read (Linux: /proc/net/snmp of the current namespace).
#ifndef FPDSCAN_TOOLS_FPDSCAN_SERVE_RECEIVE_DROPS_H
#define FPDSCAN_TOOLS_FPDSCAN_SERVE_RECEIVE_DROPS_H

#include <optional>

namespace fpdcli {

std::optional<unsigned long long> SystemReceiveDrops();

}  // namespace fpdcli

#endif
