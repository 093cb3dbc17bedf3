// One line of the doctor's report: a check that passed ("ok"), a finding that says what to
// do ("fix"), one that matters only for some uses, such as USB for a network-only user
// ("warn"), or a plain fact that needs no action ("info").
#ifndef FPDSCAN_TOOLS_FPDSCAN_DOCTOR_LINE_H
#define FPDSCAN_TOOLS_FPDSCAN_DOCTOR_LINE_H

#include <cstdio>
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

// The line as one JSON object: {"schema":..., "type":"check", "status":"ok"|"fix"|"warn"|
// "info", "text":...}; no line end.
std::string DoctorJsonLine(const DoctorLine& line);

// Writes the lines and then the verdict: as text, or (json) as JSON lines, the verdict as
// {"schema":..., "type":"verdict", "status":"fix"|"warn"|"ok", "text":...}.
void PrintDoctorReport(std::FILE* out, const DoctorLines& lines, const std::string& verdict,
                       bool json);

bool AnyFix(const DoctorLines& lines);
bool AnyWarning(const DoctorLines& lines);

}  // namespace fpdcli

#endif
