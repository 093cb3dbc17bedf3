// Helpers for tests that put datagrams on a wire: they must run inside a network namespace
// that the test runner made for them (scripts/in-netns.sh).
#ifndef FPDSCAN_TESTS_SUPPORT_NETNS_H
#define FPDSCAN_TESTS_SUPPORT_NETNS_H

#include <string>
#include <vector>

namespace testsupport {

// Ends the process with a loud message unless it runs in a network namespace other than the
// one recorded by the runner in FPDSCAN_OUTER_NETNS. Call before the first send.
void RequireOwnNetworkNamespace();

// Runs argv[0] (searched in PATH) without a shell; returns its exit status, -1 on failure to
// start. Output goes to the test's stderr.
int RunCommand(const std::vector<std::string>& argv);

// Like RunCommand but fails the current test (gtest ADD_FAILURE) on a non-zero status.
bool MustRun(const std::vector<std::string>& argv);

// Creates the veth pair `name` / `name`+"p" in this namespace, brings both up and puts the
// given addresses ("10.77.1.1/24") on `name`. Checks the namespace first.
bool AddVethPair(const std::string& name, const std::vector<std::string>& cidrs);

// The name under which this program opens the file at the Unix path `unixPath` (under Wine
// the path on drive Z:).
std::string HostFilePath(const std::string& unixPath);

// Deletes the link `name` (its peer goes with it); silent when it does not exist.
void DeleteLink(const std::string& name);

}  // namespace testsupport

#endif
