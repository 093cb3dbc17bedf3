/*
 * Runs the checks one after another, each fed by a reading of the system, and collects their lines
 * in one list from which the verdict and the exit code are derived. The order of the Append calls
 * is the order of the report.
 */
#include "doctor.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "doctor_adapters.h"
#include "doctor_line.h"
#include "doctor_rp_filter.h"
#include "doctor_udp_port.h"
#include "doctor_usb_library.h"

namespace fpdcli {

namespace {

bool FileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A file that cannot be opened gives "" rather than an error. Reading to the end of the stream
// also suits /proc files, whose size is reported as 0.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Append(DoctorLines& to, const DoctorLines& lines) {
    to.insert(to.end(), lines.begin(), lines.end());
}

}  // namespace

int RunDoctor(std::FILE* out, bool json) {
    DoctorLines lines;
    Append(lines, CheckAdapters(ReadAdapters()));
    Append(lines, CheckUdpPort(kScannerPort, TryBindLikeScanner(kScannerPort), "/proc"));
    Append(lines, CheckReceiveBuffers(GrantedReceiveBuffer(kScannerReceiveBuffer),
                                      GrantedReceiveBuffer(kSendSocketReceiveBuffer),
                                      UdpReceiveBufferErrors(ReadFile("/proc/net/snmp"))));
    Append(lines, CheckReversePathFilters(ReadReversePathFilters("/proc/sys/net/ipv4/conf")));
    Append(lines, CheckUsbLibrary(FindUsbLibrary(), FileExists));
    // Only a Fix line makes the result 1; with warnings alone the verdict changes but the result
    // stays 0.
    const bool fix = AnyFix(lines);
    const char* verdict = fix                ? "doctor: see the FIX lines above"
                          : AnyWarning(lines) ? "doctor: no problem found for network scans; see "
                                                "the warn lines above for USB"
                                              : "doctor: no problem found";
    PrintDoctorReport(out, lines, verdict, json);
    return fix ? 1 : 0;
}

}  // namespace fpdcli
