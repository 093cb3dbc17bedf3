#include "doctor_line.h"

#include <algorithm>

namespace fpdcli {

std::string FormatDoctorLine(const DoctorLine& line) {
    switch (line.status) {
        case DoctorStatus::Ok:
            return "ok   " + line.text;
        case DoctorStatus::Fix:
            return "FIX  " + line.text;
        case DoctorStatus::Warn:
            return "warn " + line.text;
        case DoctorStatus::Info:
            break;
    }
    return "     " + line.text;
}

bool AnyFix(const DoctorLines& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const DoctorLine& l) { return l.status == DoctorStatus::Fix; });
}

bool AnyWarning(const DoctorLines& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const DoctorLine& l) { return l.status == DoctorStatus::Warn; });
}

}  // namespace fpdcli
