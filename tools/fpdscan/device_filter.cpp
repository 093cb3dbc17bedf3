/*
 * Keeps glob patterns grouped by key and tests devices against them. AddRule admits only the four
 * keys that Matches has a branch for, so a new key must be added to both.
 */
#include "device_filter.h"

#include <fnmatch.h>

namespace fpdcli {

namespace {

// With flags 0 a pattern must cover the whole text, and `*` also matches '/'.
bool AnyMatches(const std::vector<std::string>& patterns, const std::string& text) {
    for (const auto& pattern : patterns)
        if (fnmatch(pattern.c_str(), text.c_str(), 0) == 0) return true;
    return false;
}

}  // namespace

std::string DeviceFilter::AddRule(const std::string& text) {
    // Only the first '=' splits: "name=a=b" gives the pattern "a=b".
    const auto eq = text.find('=');
    if (eq == std::string::npos)
        return "filter '" + text + "' is not KEY=PATTERN (keys: serial, product, address, name)";
    const std::string key = text.substr(0, eq);
    if (key != "serial" && key != "product" && key != "address" && key != "name")
        return "unknown filter key '" + key + "' (keys: serial, product, address, name)";
    m_patterns[key].push_back(text.substr(eq + 1));
    return "";
}

bool DeviceFilter::Matches(const FoundDevice& device) const {
    const bool network = device.source == DeviceSource::Network;
    for (const auto& [key, patterns] : m_patterns) {
        // Stays false when the key does not apply to this kind of device, which rejects it below.
        bool ok = false;
        if (key == "serial") {
            // fnmatch stops at a zero byte; the serial text never holds one.
            ok = network && AnyMatches(patterns, device.serial);
        } else if (key == "address") {
            ok = network && AnyMatches(patterns, device.address);
        } else if (key == "name") {
            ok = !network && AnyMatches(patterns, device.name);
        } else if (key == "product") {
            const std::string model = ModelName(device.productCode);
            // Without the empty check, a bare "product=" would match every code that has no model
            // name.
            ok = AnyMatches(patterns, std::to_string(device.productCode)) ||
                 (!model.empty() && AnyMatches(patterns, model));
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace fpdcli
