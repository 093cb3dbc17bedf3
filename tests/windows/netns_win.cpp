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

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The first address outside the test range, "" when there is none.
std::string AddressOutsideTestRange() {
    ULONG size = 0;
    std::vector<unsigned char> storage;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        storage.assign(size == 0 ? sizeof(IP_ADAPTER_INFO) : size, 0);
        size = static_cast<ULONG>(storage.size());
        result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(storage.data()), &size);
    }
    if (result == ERROR_NO_DATA) return std::string();
    if (result != ERROR_SUCCESS) return "(adapter list unreadable)";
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

// Unix programs are started by their path under Wine; a bare name is looked up in the
// usual system directories.
std::string UnixProgramPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    for (const char* directory : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        const std::string path = directory + name;
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
    }
    return name;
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

int RunCommand(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    const std::string program = UnixProgramPath(argv[0]);
    std::vector<const char*> args;
    for (const auto& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    std::fflush(nullptr);
    const intptr_t status = _spawnv(_P_WAIT, program.c_str(), args.data());
    return status < 0 ? -1 : static_cast<int>(status);
}

bool MustRun(const std::vector<std::string>& argv) {
    const int rc = RunCommand(argv);
    if (rc != 0) {
        std::string line;
        for (const auto& a : argv) line += a + " ";
        ADD_FAILURE() << "command failed (" << rc << "): " << line;
    }
    return rc == 0;
}

bool AddVethPair(const std::string& name, const std::vector<std::string>& cidrs) {
    RequireOwnNetworkNamespace();
    const std::string peer = name + "p";
    bool ok = MustRun({"ip", "link", "add", name, "type", "veth", "peer", "name", peer});
    for (const auto& cidr : cidrs) ok = ok && MustRun({"ip", "addr", "add", cidr, "dev", name});
    ok = ok && MustRun({"ip", "link", "set", name, "up"});
    ok = ok && MustRun({"ip", "link", "set", peer, "up"});
    return ok;
}

void DeleteLink(const std::string& name) { RunCommand({"ip", "link", "del", name}); }

}  // namespace testsupport
