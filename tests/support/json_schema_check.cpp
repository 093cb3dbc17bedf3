/*
 * Checks a JSON text by writing it to a temporary file and running a Python script on it through
 * the shell. The script's exit status decides the result, and its combined output becomes the
 * failure message, followed by the text itself.
 */
#include "support/json_schema_check.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace testsupport {

namespace {

std::string Quoted(const std::string& text) {
    std::string out = "'";
    // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
    // escaped quote and reopens it: a'b becomes 'a'\''b'.
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

::testing::AssertionResult ValidJson(const std::string& text, JsonText form,
                                     const std::string& expect) {
    char path[] = "/tmp/fpdscan-json-check-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return ::testing::AssertionFailure() << "cannot make a temporary file";
    std::size_t written = 0;
    // write may take fewer bytes than asked, so the loop goes on from the count already written.
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    close(fd);
    std::string command = "python3 " + Quoted(FPDSCAN_SOURCE_DIR "/tests/schema/check_json.py");
    if (form == JsonText::Array) command += " --array";
    if (form == JsonText::Mixed) command += " --mixed";
    std::istringstream names(expect);
    for (std::string name; names >> name;) command += " --expect " + Quoted(name);
    // Joining stderr to stdout brings the script's error messages into the report as well.
    command += " < " + Quoted(path) + " 2>&1";
    std::string report;
    int status = -1;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        // Reads to end of file before pclose, so the child cannot stall on a full pipe.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            report.append(buffer, n);
        status = pclose(pipe);
    }
    unlink(path);
    if (status == 0) return ::testing::AssertionSuccess();
    // The shell exits with 127 when it cannot find a command.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        report = "python3 is missing (Debian package python3)";
    return ::testing::AssertionFailure() << "JSON not valid under its schema:\n"
                                         << report << "in:\n"
                                         << text;
}

}  // namespace testsupport
