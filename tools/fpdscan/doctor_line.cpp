/*
 * Gives the report its two forms, aligned text and JSON lines, from the same list.
 * PrintDoctorReport picks the form for each line and for the verdict, while AnyFix and AnyWarning
 * reduce the list to what a verdict or an exit code needs.
 */
#include "doctor_line.h"

#include <algorithm>

#include "json_writer.h"

namespace fpdcli {

// Each tag fills five columns, the blank one of Info included, so the texts line up: "ok" takes
// three spaces, "FIX" two and "warn" one.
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

namespace {

const char* StatusName(DoctorStatus status) {
    switch (status) {
        case DoctorStatus::Ok:
            return "ok";
        case DoctorStatus::Fix:
            return "fix";
        case DoctorStatus::Warn:
            return "warn";
        case DoctorStatus::Info:
            break;
    }
    return "info";
}

// type and status are inserted without escaping and must be plain words; text can hold quotes or
// backslashes and goes through JsonString.
std::string JsonObject(const char* type, const char* status, const std::string& text) {
    return "{\"schema\":" + JsonString(kDoctorSchema) + ",\"type\":\"" + type +
           "\",\"status\":\"" + status + "\",\"text\":" + JsonString(text) + "}";
}

}  // namespace

std::string DoctorJsonLine(const DoctorLine& line) {
    return JsonObject("check", StatusName(line.status), line.text);
}

void PrintDoctorReport(std::FILE* out, const DoctorLines& lines, const std::string& verdict,
                       bool json) {
    for (const auto& line : lines)
        std::fprintf(out, "%s\n",
                     (json ? DoctorJsonLine(line) : FormatDoctorLine(line)).c_str());
    if (json) {
        // The worst finding wins: one Fix among several warnings gives "fix", and an empty list
        // gives "ok". The status comes from the lines, not from the wording of verdict.
        const char* status = AnyFix(lines) ? "fix" : AnyWarning(lines) ? "warn" : "ok";
        std::fprintf(out, "%s\n", JsonObject("verdict", status, verdict).c_str());
    } else {
        std::fprintf(out, "%s\n", verdict.c_str());
    }
    std::fflush(out);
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
