// A Windows path from the system as the doctor prints it: every byte outside printable ASCII
// as \xNN, as the device table shows text from the wire, but its backslashes kept as they
// are, since a path with each one doubled is not the path to type. A backslash followed by
// 'x' is doubled, so that "\xNN" always stands for a byte.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DOCTOR_PATH_TEXT_WIN_H
#define FPDSCAN_TOOLS_FPDSCAN_DOCTOR_PATH_TEXT_WIN_H

#include <string>

namespace fpdcli {

std::string WindowsPathText(const std::string& path);

}  // namespace fpdcli

#endif
