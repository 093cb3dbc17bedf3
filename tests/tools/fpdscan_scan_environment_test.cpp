/*
 * Checks which address strings count as this machine's own, given a fixed adapter table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan_environment.h"

namespace fpdcli {
namespace {

const std::vector<LocalAddress> kLocal = {{"eth0", "10.77.1.1", "255.255.255.0"},
                                          {"eth1", "10.77.2.1", "255.255.0.0"},
                                          {"eth2", "10.77.2.9", "255.255.255.0"},
                                          {"wan", "192.0.2.7", "255.255.255.255"}};

TEST(ScanEnvironment, LocalAddresses) {
    // Neither 127 address is in kLocal, so loopback must match without an entry.
    for (const char* local : {"10.77.1.1", "192.0.2.7", "127.0.0.1", "127.1.2.3"})
        EXPECT_TRUE(IsLocalAddress(kLocal, local)) << local;
    for (const char* other : {"10.77.1.2", "0.0.0.0", "", "10.77.1.1 "})
        EXPECT_FALSE(IsLocalAddress(kLocal, other)) << other;
}

}  // namespace
}  // namespace fpdcli
