// Test helpers around the stand-in USB connection library: its FAKE_MORVANE_* description,
// its call log, and a look at which of its files the process has mapped.
#ifndef FPDSCAN_TESTS_USB_FAKE_USB_ENVIRONMENT_H
#define FPDSCAN_TESTS_USB_FAKE_USB_ENVIRONMENT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace usbtest {

// Directories of the stand-in and its variants, set by the build.
inline std::string FakeLibrary() { return std::string(FAKE_USB_DIR) + "/libMorvane.so"; }
inline std::string MissingDestroyLibrary() {
    return std::string(FAKE_USB_MISSING_EXPORT_DIR) + "/libMorvane.so";
}
inline std::string MissingCreateLibrary() {
    return std::string(FAKE_USB_MISSING_CREATE_DIR) + "/libMorvane.so";
}

// The path with every symbolic link resolved, as /proc/self/maps shows it.
inline std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// True when a file whose path contains `fragment` is mapped into this process.
inline bool IsMapped(const std::string& fragment) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

// Gives the stand-in a clean description for one test and a fresh call log; clears both
// again at the end.
class FakeUsbEnvironment {
public:
    static constexpr const char* kVariables[] = {"FAKE_MORVANE_DEVICES", "FAKE_MORVANE_RESULT",
                                                 "FAKE_MORVANE_COUNT",
                                                 "FAKE_MORVANE_NULL_OBJECT", "FAKE_MORVANE_LOG"};

    FakeUsbEnvironment() {
        Clear();
        std::string pattern = testing::TempDir() + "fake-morvane-log-XXXXXX";
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        const int fd = mkstemp(path.data());
        if (fd >= 0) close(fd);
        m_logPath = path.data();
        Set("FAKE_MORVANE_LOG", m_logPath);
    }
    ~FakeUsbEnvironment() {
        Clear();
        std::remove(m_logPath.c_str());
    }
    FakeUsbEnvironment(const FakeUsbEnvironment&) = delete;
    FakeUsbEnvironment& operator=(const FakeUsbEnvironment&) = delete;

    void Set(const char* variable, const std::string& value) {
        setenv(variable, value.c_str(), 1);
    }

    // The calls the stand-in logged so far, one line each.
    std::vector<std::string> Log() const {
        std::ifstream log(m_logPath);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(log, line)) lines.push_back(line);
        return lines;
    }

private:
    static void Clear() {
        for (const char* variable : kVariables) unsetenv(variable);
    }

    std::string m_logPath;
};

}  // namespace usbtest

#endif
