// The network-namespace guard and command runner of the test support, for test programs
// that run under Wine. Such a program cannot look at its namespace itself: scripts/wine-run.sh
// records the namespace it saw in FPDSCAN_INNER_NETNS. The guard also looks at what the
// program's own socket layer sees: any adapter address outside 10.77.0.0/16 (and 0.0.0.0)
// means a real network is in reach, and nothing is sent.
#include "support/netns.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace testsupport {

namespace {

[[noreturn]] void Refuse(const std::string& why) {
    std::fprintf(stderr,
                 "\n*** REFUSING TO SEND: %s. Run the test through scripts/in-netns.sh and "
                 "scripts/wine-run.sh. ***\n",
                 why.c_str());
    std::fflush(stderr);
    std::_Exit(3);
}

// The first address outside the test range, "" when there is none. The list is read again
// when it grew between the size query and the read, and after a failed read: under Wine on a
// loaded machine a read can fail for a while as the test's own adapters are made (seen for
// over a second), so it is tried for five seconds. Only a list that stays unreadable refuses.
std::string AddressOutsideTestRange() {
    ULONG size = 0;
    std::vector<unsigned char> storage;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 250; ++attempt) {
        storage.assign(size == 0 ? sizeof(IP_ADAPTER_INFO) : size, 0);
        size = static_cast<ULONG>(storage.size());
        result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(storage.data()), &size);
        if (result == ERROR_SUCCESS || result == ERROR_NO_DATA) break;
        if (result != ERROR_BUFFER_OVERFLOW) {
            size = 0;
            Sleep(20);
        }
    }
    if (result == ERROR_NO_DATA) return std::string();
    if (result != ERROR_SUCCESS) {
        // The list Wine builds stayed unreadable; the system's own table, which Wine's is made
        // from, then decides. Exit status 0: every IPv4 address is in the test range.
        const int inRange = RunCommand(
            {"/bin/sh", "-c",
             "table=$(ip -4 -o addr show) || exit 2; printf '%s\\n' \"$table\" | "
             "awk '{ sub(\"/.*\", \"\", $4); print $4 }' | "
             "grep -q -v -E '^(10[.]77[.]|127[.])' && exit 1; exit 0"});
        if (inRange == 0) {
            std::fprintf(stderr, "netns guard: adapter list unreadable (error %lu); the "
                                 "system's address table has only test addresses\n",
                         static_cast<unsigned long>(result));
            return std::string();
        }
        return "(adapter list unreadable, error " + std::to_string(result) + ")";
    }
    for (auto* a = reinterpret_cast<const IP_ADAPTER_INFO*>(storage.data()); a != nullptr;
         a = a->Next) {
        for (const IP_ADDR_STRING* e = &a->IpAddressList; e != nullptr; e = e->Next) {
            const std::string address = e->IpAddress.String;
            if (address == "0.0.0.0" || address.rfind("10.77.", 0) == 0 ||
                address.rfind("127.", 0) == 0)
                continue;
            return address;
        }
    }
    return std::string();
}

// A Unix program started from a Wine process runs on its own: Wine neither waits for it nor
// learns its exit status, and it splits the command line again at spaces. So the command runs
// under /bin/sh, which writes the status to a file that appears, complete, when it is done.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// One argument of a Windows command line, quoted so that it is split off whole.
std::string CommandLineQuoted(const std::string& text) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') quoted.append(backslashes * 2 + 1, '\\');
        else quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

std::string DosPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

}  // namespace

void RequireOwnNetworkNamespace() {
    const char* outer = std::getenv("FPDSCAN_OUTER_NETNS");
    const char* inner = std::getenv("FPDSCAN_INNER_NETNS");
    if (outer == nullptr || *outer == '\0' || inner == nullptr || *inner == '\0' ||
        std::strcmp(outer, inner) == 0)
        Refuse(std::string("no network namespace of its own (FPDSCAN_OUTER_NETNS=") +
               (outer ? outer : "(unset)") + ", FPDSCAN_INNER_NETNS=" +
               (inner ? inner : "(unset)") + ")");
    const std::string outside = AddressOutsideTestRange();
    if (!outside.empty()) Refuse("an adapter has the address " + outside);
}

std::string HostFilePath(const std::string& unixPath) { return DosPath(unixPath); }

int RunCommand(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    static std::atomic<unsigned> s_count{0};
    const char* tmp = std::getenv("TMPDIR");
    // Wine's process ids count per wineserver, and each namespace has its own server: the
    // namespace's own id makes the name unique among programs sharing the directory.
    std::string where;
    const char* inner = std::getenv("FPDSCAN_INNER_NETNS");
    for (const char* c = inner != nullptr ? inner : ""; *c != '\0'; ++c)
        if (*c >= '0' && *c <= '9') where += *c;
    const std::string status = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") +
                               "/fpdscan-command-" + where + "-" +
                               std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(++s_count);
    std::string script;
    for (const auto& a : argv) script += ShellQuoted(a) + " ";
    script += "; echo $? >" + ShellQuoted(status + ".part") + " && mv " +
              ShellQuoted(status + ".part") + " " + ShellQuoted(status);
    const std::string quotedScript = CommandLineQuoted(script);
    const char* args[] = {"/bin/sh", "-c", quotedScript.c_str(), nullptr};
    std::fflush(nullptr);
    if (_spawnv(_P_NOWAIT, "/bin/sh", args) < 0) return -1;
    const std::string file = DosPath(status);
    // Bounded: a command that does not end within the limit counts as failed.
    for (int i = 0; i < 3000; ++i) {
        if (std::FILE* in = std::fopen(file.c_str(), "r")) {
            int code = -1;
            if (std::fscanf(in, "%d", &code) != 1) code = -1;
            std::fclose(in);
            std::remove(file.c_str());
            return code;
        }
        Sleep(10);
    }
    return -1;
}

}  // namespace testsupport
