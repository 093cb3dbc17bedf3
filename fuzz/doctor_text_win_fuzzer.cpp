// The Windows doctor's lines on texts of any content from the system (process images,
// adapter names, folders on PATH, the program's path): every line must hold printable ASCII
// only, so that no byte a user put into a name can steer the terminal, and the firewall rule
// must name the program only when it names it exactly.
//
// Input: the bytes of one text; it stands for each of those texts in turn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "doctor_adapters_win.h"
#include "doctor_firewall_win.h"
#include "doctor_udp_port_win.h"
#include "doctor_usb_library_win.h"

namespace {

void RequirePrintable(const std::string& line) {
    for (const char c : line)
        if (c < 0x20 || c > 0x7e) std::abort();
}

void RequirePrintable(const fpdcli::DoctorLines& lines) {
    for (const auto& line : lines) RequirePrintable(fpdcli::FormatDoctorLine(line));
}

bool NoFile(const std::string&) { return false; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace lp = libutil::platform;
    const std::string text(reinterpret_cast<const char*>(data), size);

    fpdcli::UdpPortReading port;
    port.owners = {{text, 812, text, 0}};
    RequirePrintable(fpdcli::CheckUdpPortOnWindows(27999, 0, port, 1));

    fpdcli::WindowsAdapterReading adapters;
    adapters.adapters = {{text, text, true, {{text, text}}}};
    RequirePrintable(fpdcli::CheckWindowsAdapters(adapters));

    lp::DllSearchStart start;
    start.programFolder = text;
    start.currentFolder = text + "\\x";
    start.path = text;
    fpdcli::UsbLibraryFindings findings;
    findings.loaderName = "Morvane.dll";
    findings.loaded = (size % 2) == 0;
    findings.loadedPath = text;
    findings.errorCode = 126;
    findings.loaderMessage = text;
    RequirePrintable(fpdcli::CheckUsbLibraryOnWindows(findings, lp::DllSearchOrder(start), NoFile));

    fpdcli::FirewallReading firewall;
    firewall.unavailable = text;
    RequirePrintable(fpdcli::CheckFirewall(firewall, text, 27999));
    const std::string rule = fpdcli::FirewallRuleCommand(text, 27999);
    if (rule.find(" program=\"") != std::string::npos &&
        rule.find(" program=\"" + text + "\" ") == std::string::npos)
        std::abort();
    return 0;
}
