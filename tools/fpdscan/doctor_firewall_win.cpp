/*
 * Judges for each profile in force whether a detector's reply to the port gets in, and builds the
 * netsh command that opens it. The tests for a profile run in a fixed order, and the first that
 * applies gives its line and ends its turn. Profiles that a port rule could help set advise, and
 * the command then follows once, after the loop.
 */
#include "doctor_firewall_win.h"

#include <utility>

#include "doctor_path_text_win.h"
#include "table_writer.h"

namespace fpdcli {

namespace {

std::string ProfileName(long profile) {
    switch (profile) {
        case kFirewallDomain:
            return "domain";
        case kFirewallPrivate:
            return "private";
        case kFirewallPublic:
            return "public";
        default:
            break;
    }
    // A value other than the three single bits is shown as a number, so 3 gives "profile 3".
    return "profile " + std::to_string(profile);
}

}  // namespace

std::string FirewallRuleCommand(const std::string& program, uint16_t port) {
    const std::string portText = std::to_string(port);
    std::string command = "netsh advfirewall firewall add rule name=\"fpdscan UDP " + portText +
                          "\" dir=in action=allow protocol=UDP localport=" + portText;
    // The path goes into the command only if WindowsPathText leaves it unchanged and it holds no
    // quote, which would end the quoted argument early. Otherwise the rule covers the port for
    // every program.
    const bool exact = !program.empty() && WindowsPathText(program) == program &&
                       program.find('"') == std::string::npos;
    if (exact) command += " program=\"" + program + "\"";
    return command + " profile=any";
}

DoctorLines CheckFirewall(const FirewallReading& reading, const std::string& program,
                          uint16_t port) {
    DoctorLines lines;
    const std::string rule = FirewallRuleCommand(program, port);
    const std::string portText = "UDP port " + std::to_string(port);
    const std::string open = "open the port in a Command Prompt run as administrator: " + rule;
    // Nothing can be judged here, so both lines are Info and add no Fix to the report; the command
    // is still given in case a scan finds nothing.
    if (!reading.unavailable.empty() || reading.profiles.empty()) {
        lines.push_back({DoctorStatus::Info,
                         "firewall: its state cannot be read (" +
                             (reading.unavailable.empty() ? std::string("no profile in force")
                                                          : TerminalText(reading.unavailable)) +
                             "); detector replies come as unicast to " + portText +
                             ", which Windows' firewall may drop"});
        lines.push_back({DoctorStatus::Info, "if a scan finds nothing, " + open});
        return lines;
    }
    bool advise = false;
    for (const auto& p : reading.profiles) {
        const std::string name = "firewall, " + ProfileName(p.profile) + " profile (in force)";
        if (!p.enabled || (*p.enabled && (!p.blockAllInbound || !p.unicastResponsesBlocked) &&
                           !(p.inboundAllowedByDefault && *p.inboundAllowedByDefault))) {
            // What decides the answer was not told: name it, and advise the rule.
            std::string untold;
            const std::pair<const std::optional<bool>*, const char*> facts[] = {
                {&p.enabled, "whether it is on"},
                {&p.blockAllInbound, "whether it blocks all inbound traffic"},
                {&p.unicastResponsesBlocked, "whether it lets unicast responses to broadcasts in"},
            };
            // Names each unset fact, joined by commas: with the last two unset the line ends in
            // "whether it blocks all inbound traffic, whether it lets unicast responses to
            // broadcasts in".
            for (const auto& fact : facts)
                if (!*fact.first) untold += (untold.empty() ? "" : ", ") + std::string(fact.second);
            lines.push_back({DoctorStatus::Info, name + ": the firewall does not say " + untold});
            advise = true;
            continue;
        }
        if (!*p.enabled) {
            lines.push_back({DoctorStatus::Ok, name + ": off, so replies to " + portText +
                                                   " are let in"});
            continue;
        }
        // This case leaves advise alone: while all inbound traffic is blocked, a rule that allows
        // the port has no effect, so the command would not help.
        if (*p.blockAllInbound) {
            lines.push_back({DoctorStatus::Fix,
                             name + ": on and blocks all inbound traffic, allowed programs "
                                    "too, so no detector reply comes in; turn off \"Block all "
                                    "incoming connections\" for this profile"});
            continue;
        }
        // An unset default is treated like a blocking one and goes on to the unicast test.
        if (p.inboundAllowedByDefault && *p.inboundAllowedByDefault) {
            lines.push_back({DoctorStatus::Ok, name + ": on, but lets inbound traffic in by "
                                                      "default, so replies to " +
                                                      portText + " come in"});
            continue;
        }
        if (!*p.unicastResponsesBlocked) {
            lines.push_back({DoctorStatus::Ok,
                             name + ": on; it lets unicast responses to a broadcast in for 3 s "
                                    "after each request, so detector replies come in (one "
                                    "answering later is dropped)"});
            continue;
        }
        // What remains is a firewall that is on, not known to allow inbound traffic by default,
        // and closed to unicast responses. Only a rule can let the replies in, so the command is
        // advised.
        lines.push_back({DoctorStatus::Fix,
                         name + ": on and blocks unicast responses to broadcasts, so detector "
                                "replies are dropped unless a rule lets " +
                             portText + " in (rules are not read here)"});
        advise = true;
    }
    if (advise) lines.push_back({DoctorStatus::Info, open});
    return lines;
}

}  // namespace fpdcli
