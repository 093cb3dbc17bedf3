// Watch output of the fpdscan tool with its event times taken out, for exact comparisons.
#ifndef FPDSCAN_TESTS_TOOLS_FPDSCAN_WATCH_TIMES_H
#define FPDSCAN_TESTS_TOOLS_FPDSCAN_WATCH_TIMES_H

#include <cstddef>
#include <string>

namespace fpdcli {
namespace testing_records {

// Watch output with the event times taken out, so that rows can be compared exactly:
// "+ 12:00:01 network ..." becomes "+ network ...", the header loses its TIME column, and a
// JSON "time" field is dropped. Returns also how many times were taken out.
inline std::string WithoutTimes(const std::string& out, std::size_t* times = nullptr) {
    std::string result;
    std::size_t taken = 0;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        end = end == std::string::npos ? out.size() : end + 1;
        std::string line = out.substr(start, end - start);
        start = end;
        const auto digit = [&line](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
        if (line.size() > 11 && (line[0] == '+' || line[0] == '-' || line[0] == '=') &&
            line[1] == ' ' && digit(2) && digit(3) && line[4] == ':' && digit(5) && digit(6) &&
            line[7] == ':' && digit(8) && digit(9) && line[10] == ' ') {
            line.erase(2, 9);
            ++taken;
        } else if (line.rfind("  TIME     ", 0) == 0) {
            line.erase(2, 9);
        } else if (line.size() > 11 && line[0] == ' ' && line[10] == ' ' &&
                   line.find_first_not_of(' ') == 11) {
            line.erase(2, 9);
        }
        const auto field = line.find(",\"time\":\"");
        if (field != std::string::npos) {
            const auto close = line.find('"', field + 9);
            if (close != std::string::npos) {
                line.erase(field, close + 1 - field);
                ++taken;
            }
        }
        result += line;
    }
    if (times != nullptr) *times = taken;
    return result;
}

}  // namespace testing_records
}  // namespace fpdcli

#endif
