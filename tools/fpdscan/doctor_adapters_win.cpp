/*
 * Turns a reading of the Windows adapters into report lines without calling the system itself. A
 * reading with no adapter or a failure code ends the check with a single Fix line. Otherwise an
 * adapter that cannot send gives one Info line and the others one line per address, and usable
 * tells at the end whether a scan can send at all.
 */
#include "doctor_adapters_win.h"

#include "table_writer.h"

namespace fpdcli {

namespace {

constexpr uint32_t kNoAdapter = 232;

}  // namespace

bool IsAutomaticPrivateAddress(const std::string& address) {
    return address.rfind("169.254.", 0) == 0;
}

DoctorLines CheckWindowsAdapters(const WindowsAdapterReading& reading) {
    DoctorLines lines;
    // The no-adapter code is tested first, since it is nonzero and would otherwise be reported as
    // a read failure.
    if (reading.code == kNoAdapter || (reading.code == 0 && reading.adapters.empty())) {
        lines.push_back({DoctorStatus::Fix,
                         "adapters: none besides loopback, so a scan from every adapter sends "
                         "nothing; connect the detector network, or scan with --from ADDR"});
        return lines;
    }
    if (reading.code != 0) {
        lines.push_back({DoctorStatus::Fix, "adapters: the adapter list cannot be read "
                                            "(GetAdaptersAddresses: error " +
                                                std::to_string(reading.code) +
                                                "); scan with --from ADDR"});
        return lines;
    }
    std::size_t usable = 0;
    for (const auto& adapter : reading.adapters) {
        const std::string name = "adapter \"" + TerminalText(adapter.friendlyName) + "\" " +
                                 TerminalText(adapter.guidName);
        // Tested before the addresses, because an adapter that is down can still list an address,
        // which must not count as usable.
        if (!adapter.up) {
            lines.push_back({DoctorStatus::Info,
                             name + ": not up (no cable, or turned off), so nothing is sent from it"});
            continue;
        }
        if (adapter.addresses.empty()) {
            lines.push_back({DoctorStatus::Info, name + ": up, no IPv4 address, not scanned from"});
            continue;
        }
        for (const auto& a : adapter.addresses) {
            // An automatic private address counts as well: a scan does send from it, so a machine
            // with only such an address gets an Info line and no Fix.
            ++usable;
            const std::string where = TerminalText(a.address) + " mask " + TerminalText(a.mask);
            if (IsAutomaticPrivateAddress(a.address))
                lines.push_back(
                    {DoctorStatus::Info,
                     name + ": up, a scan sends from " + where +
                         ", an automatic private address (APIPA): no DHCP server answered on "
                         "this link, as on a cable straight to a detector; a detector with a "
                         "fixed address answers from another subnet, so give this adapter a "
                         "fixed address in the detector's subnet"});
            else
                lines.push_back({DoctorStatus::Ok, name + ": up, a scan sends from " + where});
        }
    }
    if (usable == 0)
        lines.push_back({DoctorStatus::Fix,
                         "adapters: none is up with an IPv4 address, so a scan from every adapter "
                         "sends nothing; connect the detector network's adapter and give it an "
                         "address"});
    return lines;
}

}  // namespace fpdcli
