#if !defined(_WIN32)
#error "win/doctor.cpp is the Windows form of the doctor; build doctor.cpp"
#endif

#include "doctor.h"

#include <sys/stat.h>

#include <string>

#include "doctor_adapters.h"
#include "doctor_line.h"
#include "doctor_usb_library.h"

namespace fpdcli {

namespace {

bool FileExists(const std::string& path) {
    struct _stat64 status {};
    return _stat64(path.c_str(), &status) == 0 && (status.st_mode & _S_IFREG) != 0;
}

void Append(DoctorLines& to, const DoctorLines& lines) {
    to.insert(to.end(), lines.begin(), lines.end());
}

}  // namespace

// The adapter and USB library checks are the same as on Linux; the checks of the UDP port's
// holders, the receive buffer, its drop counter and the reverse-path filter read Linux's
// /proc and are said to be missing rather than guessed.
int RunDoctor(std::FILE* out, bool json) {
    DoctorLines lines;
    Append(lines, CheckAdapters(ReadAdapters()));
    lines.push_back({DoctorStatus::Info,
                     "not checked on Windows: who holds UDP port 27999, the receive buffer, "
                     "its drop counter and reverse-path filtering (these read Linux's /proc)"});
    Append(lines, CheckUsbLibrary(FindUsbLibrary(), FileExists));
    const bool fix = AnyFix(lines);
    PrintDoctorReport(out, lines, fix ? "doctor: see the FIX lines above" : "doctor: no problem found",
                      json);
    return fix ? 1 : 0;
}

}  // namespace fpdcli
