/*
 * Reads all of /proc/net/snmp and has UdpReceiveBufferErrors find the count; a file that cannot be
 * opened gives nullopt, not zero.
 */
#include "serve_receive_drops.h"

#include <fstream>
#include <sstream>

#include "doctor_udp_port.h"

namespace fpdcli {

std::optional<unsigned long long> SystemReceiveDrops() {
    std::ifstream in("/proc/net/snmp");
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return UdpReceiveBufferErrors(text.str());
}

}  // namespace fpdcli
