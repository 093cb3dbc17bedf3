/*
 * Turns readings of the Windows UDP state, passed in as arguments, into report lines. The
 * functions make no system calls and keep no state, so the same readings give the same lines.
 * CheckUdpPortOnWindows words the sockets of other programs with the help of UdpPortOwnerText; the
 * buffer and counter checks stand apart from it and from each other. A nonzero table code or an
 * empty optional marks a failed reading and is tested before the values that go with it are used.
 */
#include "doctor_udp_port_win.h"

#include "doctor_path_text_win.h"
#include "doctor_udp_port.h"
#include "table_writer.h"

namespace fpdcli {

namespace {

// The kernel's own process: it has no image file to name.
constexpr uint32_t kSystemProcess = 4;

}  // namespace

// The order of the tests matters: pid 0 returns before a name is looked for, an image path wins
// over both fallbacks, and pid 4 without a path is called System instead of showing an error. Pid
// 812 with no image and error 5 gives "pid 812 (name not readable: error 5; run as administrator
// to name it)".
std::string UdpPortOwnerText(const UdpPortOwner& owner) {
    if (owner.pid == 0) return "a process the system does not name (its table gives no owner)";
    std::string name;
    if (!owner.image.empty())
        name = WindowsPathText(owner.image);
    else if (owner.pid == kSystemProcess)
        name = "System";
    else
        name = "name not readable: error " + std::to_string(owner.imageError) +
               "; run as administrator to name it";
    return "pid " + std::to_string(owner.pid) + " (" + name + ")";
}

DoctorLines CheckUdpPortOnWindows(uint16_t port, int bindError, const UdpPortReading& reading,
                                  uint32_t self) {
    DoctorLines lines;
    const std::string portText = "UDP port " + std::to_string(port);
    if (bindError == 0) {
        lines.push_back(
            {DoctorStatus::Ok, portText + " can be bound on 0.0.0.0 with address reuse"});
    } else {
        std::string what = portText + " cannot be bound on 0.0.0.0 (error " +
                           std::to_string(bindError) + ")";
        if (bindError == kWinsockAddressInUse)
            what += ": another program holds it for itself alone; stop it (see below)";
        else if (bindError == kWinsockAccessDenied)
            what += ": another program holds it for itself alone, or the system reserves it "
                    "('netsh interface ipv4 show excludedportrange protocol=udp' lists the "
                    "reserved ranges)";
        lines.push_back({DoctorStatus::Fix, what});
    }
    // Comes after the bind line, so that the bind result is reported even when the table is not.
    // Returning here also keeps an unread table, whose owner list says nothing, from reaching the
    // "no other program" line.
    if (reading.code != 0) {
        lines.push_back({DoctorStatus::Info, "the programs holding " + portText +
                                                 " cannot be listed (GetExtendedUdpTable: error " +
                                                 std::to_string(reading.code) + ")"});
        return lines;
    }
    bool others = false;
    for (const auto& owner : reading.owners) {
        // Pid 0 stands for an unknown owner and must not be taken for this process, so such a
        // socket is reported whatever self is.
        if (owner.pid != 0 && owner.pid == self) continue;  // this doctor's own socket
        others = true;
        // Only the address is escaped here, as UdpPortOwnerText has already escaped the image
        // path.
        const std::string socketText = portText + " is open on " +
                                       TerminalText(owner.localAddress) + " in " +
                                       UdpPortOwnerText(owner);
        // Windows hands each unicast reply to one of the sockets sharing the port.
        lines.push_back({DoctorStatus::Fix,
                         bindError != 0 ? socketText
                                        : socketText + ": it may receive detector replies in "
                                                       "place of the scanner; close it while "
                                                       "scanning"});
    }
    // Reached with an empty owner list as well as with one that names only this process.
    if (!others) lines.push_back({DoctorStatus::Ok, "no other program has " + portText + " open"});
    return lines;
}

DoctorLines CheckReceiveBuffersOnWindows(std::optional<int> listenerGranted,
                                         std::optional<int> sendSocketGranted) {
    DoctorLines lines;
    struct Socket {
        const char* what;
        int requested;
        std::optional<int> granted;
    };
    // Each row ties a granted size to the request it answers. Swapping the two would compare the
    // listener's grant with 4194304 and the send socket's with 10240.
    const Socket sockets[] = {
        {"receive buffer of the listener", kScannerReceiveBuffer, listenerGranted},
        {"receive buffer of each send socket (replies to a scan)", kSendSocketReceiveBuffer,
         sendSocketGranted},
    };
    for (const Socket& s : sockets) {
        const std::string request =
            std::string(s.what) + ": a request of " + std::to_string(s.requested) + " bytes";
        // Presence is tested first because the later branches read the value. A grant of 65536 for
        // the request of 4194304 is a Fix, while one of exactly 4194304 passes.
        if (!s.granted) {
            lines.push_back({DoctorStatus::Fix, request + " cannot be made or read back"});
        } else if (*s.granted < s.requested) {
            lines.push_back({DoctorStatus::Fix,
                             request + " was granted only " + std::to_string(*s.granted) +
                                 " bytes; replies to a large scan may be lost (a policy or "
                                 "security program limits socket buffers here)"});
        } else {
            // Windows grants the request as made; it does not double it as Linux does.
            lines.push_back({DoctorStatus::Ok,
                             request + " was granted " + std::to_string(*s.granted) + " bytes"});
        }
    }
    return lines;
}

// The code is used only when counters is empty. The lines stay Info whatever the values, because
// totals since the system started do not show by themselves what one scan lost; that takes a
// reading before and one after it.
DoctorLines CheckUdpCountersOnWindows(const std::optional<UdpCounters>& counters, uint32_t code) {
    if (!counters)
        return {{DoctorStatus::Info, "the system's UDP counters cannot be read "
                                     "(GetUdpStatisticsEx: error " +
                                         std::to_string(code) + ")"}};
    return {
        {DoctorStatus::Info, "UDP datagrams delivered to programs since the system started: " +
                                 std::to_string(counters->received)},
        {DoctorStatus::Info,
         "UDP datagrams for a port no program had open: " + std::to_string(counters->noPort) +
             " (a reply that comes after a scan has closed its sockets is counted here)"},
        {DoctorStatus::Info,
         "UDP datagrams received but not delivered: " + std::to_string(counters->errors) +
             " (a full receive buffer or a damaged datagram; if this grows during a scan, "
             "replies are being lost)"},
    };
}

}  // namespace fpdcli
