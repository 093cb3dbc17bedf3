// The commands of the namespace helpers that are the same on every platform: they run
// through RunCommand, which each platform's netns file provides.
#include <gtest/gtest.h>

#include "support/netns.h"

namespace testsupport {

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

void DeleteLink(const std::string& name) {
    RunCommand({"ip", "link", "del", name});
}

}  // namespace testsupport
