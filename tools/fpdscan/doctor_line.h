// One line of the doctor's report: a check that passed ("ok"), a finding that says what to
// do ("fix"), or a plain fact that needs no action ("info").
#ifndef FPDSCAN_TOOLS_FPDSCAN_DOCTOR_LINE_H
#define FPDSCAN_TOOLS_FPDSCAN_DOCTOR_LINE_H

#include <string>
#include <vector>

namespace fpdcli {

enum class DoctorStatus { Ok, Fix, Info };

struct DoctorLine {
    DoctorStatus status;
    std::string text;
};

using DoctorLines = std::vector<DoctorLine>;

// "ok   text", "FIX  text" or "     text"; no line end.
std::string FormatDoctorLine(const DoctorLine& line);

bool AnyFix(const DoctorLines& lines);

}  // namespace fpdcli

#endif
