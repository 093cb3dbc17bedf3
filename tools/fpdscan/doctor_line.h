// One line of the doctor's report: a check that passed ("ok"), a finding that says what to
// do ("fix"), one that matters only for some uses, such as USB for a network-only user
// ("warn"), or a plain fact that needs no action ("info").
#ifndef FPDSCAN_TOOLS_FPDSCAN_DOCTOR_LINE_H
#define FPDSCAN_TOOLS_FPDSCAN_DOCTOR_LINE_H

#include <string>
#include <vector>

namespace fpdcli {

enum class DoctorStatus { Ok, Fix, Warn, Info };

struct DoctorLine {
    DoctorStatus status;
    std::string text;
};

using DoctorLines = std::vector<DoctorLine>;

// "ok   text", "FIX  text", "warn text" or "     text"; no line end.
std::string FormatDoctorLine(const DoctorLine& line);

bool AnyFix(const DoctorLines& lines);
bool AnyWarning(const DoctorLines& lines);

}  // namespace fpdcli

#endif
