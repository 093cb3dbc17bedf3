// Doctor check of Windows' firewall. Detectors answer a broadcast request with a unicast
// datagram to port 27999, which the firewall lets in only while it allows unicast responses
// to broadcasts (for 3 seconds after each request) or a rule opens the port. The reading
// comes from the firewall's API in win/; the decision is made here.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DOCTOR_FIREWALL_WIN_H
#define FPDSCAN_TOOLS_FPDSCAN_DOCTOR_FIREWALL_WIN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "doctor_line.h"

namespace fpdcli {

// The firewall's profile bits.
constexpr long kFirewallDomain = 1;
constexpr long kFirewallPrivate = 2;
constexpr long kFirewallPublic = 4;

struct FirewallProfileState {
    long profile = 0;  // one of the bits above
    // Each unset when the API does not answer.
    std::optional<bool> enabled;
    std::optional<bool> blockAllInbound;
    std::optional<bool> unicastResponsesBlocked;
    std::optional<bool> inboundAllowedByDefault;
};

struct FirewallReading {
    std::string unavailable;  // why the firewall cannot be read, "" when it was
    long currentProfiles = 0;
    std::vector<FirewallProfileState> profiles;  // one per profile in force
};

// The command that opens UDP `port` inbound for `program` (a path). A path that the
// terminal cannot show as it is (anything but printable ASCII) is left out: the rule is then
// for the port alone, so that the command printed is exactly the one to type.
std::string FirewallRuleCommand(const std::string& program, uint16_t port);

DoctorLines CheckFirewall(const FirewallReading& reading, const std::string& program,
                          uint16_t port);

}  // namespace fpdcli

#endif
