/*
 * Reads one integer per interface directory into a map, then turns that map into report lines, one
 * per interface. Reading and judging share nothing but the map, so the second step works just as
 * well on values that never came from disk. An empty map stands for a failed reading.
 */
#include "doctor_rp_filter.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>

namespace fpdcli {

std::map<std::string, int> ReadReversePathFilters(const std::string& confRoot) {
    std::map<std::string, int> values;
    DIR* dir = opendir(confRoot.c_str());
    if (dir == nullptr) return values;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::ifstream in(confRoot + "/" + name + "/rp_filter");
        int value = 0;
        // A missing rp_filter or text that is no number fails here, so the name stays out of the
        // map instead of showing up as 0.
        if (in >> value) values[name] = value;
    }
    closedir(dir);
    return values;
}

DoctorLines CheckReversePathFilters(const std::map<std::string, int>& values) {
    DoctorLines lines;
    if (values.empty())
        return {{DoctorStatus::Info, "reverse-path filter: the settings cannot be read"}};
    const auto all = values.find("all");
    // Without an "all" entry the interface's own value stays in force, as 0 cannot raise it.
    const int allValue = all != values.end() ? all->second : 0;
    for (const auto& [name, own] : values) {
        if (name == "all" || name == "default") continue;
        // "all" at 1 with an own value of 0 gives 1, strict.
        const int effective = std::max(allValue, own);
        const std::string head =
            "reverse-path filter of " + name + ": " + std::to_string(effective);
        if (effective == 1) {
            // The larger value applies, so 2 on the interface is loose whatever "all" is.
            lines.push_back({DoctorStatus::Fix,
                             head + " (strict): replies that arrive on " + name +
                                 " from a sender routed through another interface are dropped; if "
                                 "detectors are reached that way, set it to 2 (loose): sysctl -w "
                                 "net.ipv4.conf." +
                                 name + ".rp_filter=2"});
        } else {
            lines.push_back({DoctorStatus::Ok, head + (effective == 0 ? " (off)" : " (loose)")});
        }
    }
    return lines;
}

}  // namespace fpdcli
