#if !defined(_WIN32)
#error "win/doctor.cpp is the Windows form of the doctor; build doctor.cpp"
#endif

#include "doctor.h"

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "doctor_adapters_win.h"
#include "doctor_firewall_win.h"
#include "doctor_line.h"
#include "doctor_udp_port.h"
#include "doctor_udp_port_win.h"
#include "doctor_usb_library.h"
#include "doctor_usb_library_win.h"
#include "platform/dll_search_order.h"
#include "win/doctor_system.h"

namespace fpdcli {

namespace {

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void Append(DoctorLines& to, const DoctorLines& lines) {
    to.insert(to.end(), lines.begin(), lines.end());
}

}  // namespace

// The checks of the Linux doctor, each in the form Windows gives it: the adapters by their
// friendly names, the port's holders from the system's UDP table, the receive buffers and the
// system's UDP counters, the firewall in place of Linux's reverse-path filter, and the USB
// library by Windows' search.
int RunDoctor(std::FILE* out, bool json) {
    DoctorLines lines;
    Append(lines, CheckWindowsAdapters(ReadWindowsAdapters()));
    // The bind's socket is closed before the table is read, so only others' sockets are in it.
    const int bindError = TryBindLikeScanner(kScannerPort);
    Append(lines, CheckUdpPortOnWindows(kScannerPort, bindError, ReadUdpPortOwners(kScannerPort),
                                        GetCurrentProcessId()));
    Append(lines, CheckReceiveBuffersOnWindows(GrantedReceiveBuffer(kScannerReceiveBuffer),
                                               GrantedReceiveBuffer(kSendSocketReceiveBuffer)));
    uint32_t countersCode = 0;
    const std::optional<UdpCounters> counters = ReadUdpCounters(&countersCode);
    Append(lines, CheckUdpCountersOnWindows(counters, countersCode));
    Append(lines, CheckFirewall(ReadFirewall(), ProgramPath(), kScannerPort));
    Append(lines, CheckUsbLibraryOnWindows(
                      FindUsbLibrary(),
                      libutil::platform::DllSearchOrder(libutil::platform::ReadDllSearchStart()),
                      FileExists));
    const bool fix = AnyFix(lines);
    const char* verdict = fix                ? "doctor: see the FIX lines above"
                          : AnyWarning(lines) ? "doctor: no problem found for network scans; see "
                                                "the warn lines above for USB"
                                              : "doctor: no problem found";
    PrintDoctorReport(out, lines, verdict, json);
    return fix ? 1 : 0;
}

}  // namespace fpdcli
