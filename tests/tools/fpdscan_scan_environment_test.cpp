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
const LocalAddress kLoopback{"loopback", "127.0.0.1", "255.0.0.0"};

TEST(ScanEnvironment, SubnetOfAnAddress) {
    struct Case {
        const char* address;
        const char* adapter;  // null: none
    };
    const Case cases[] = {
        {"10.77.1.20", "eth0"},   {"10.77.1.255", "eth0"}, {"10.77.1.1", "eth0"},
        {"10.77.0.5", "eth1"},    {"10.77.2.5", "eth1"},   // the first match in list order
        {"10.78.1.20", nullptr},  {"192.0.2.7", "wan"},    {"192.0.2.8", nullptr},
        {"127.0.0.2", "loopback"}, {"127.9.9.9", "loopback"},
        // Texts that are no address, as a hostile sender might make the record say.
        {"", nullptr},            {"10.77.1", nullptr},    {"10.77.1.20.", nullptr},
        {"10.77.1.256", nullptr}, {"010.77.1.20", nullptr}, {"10.77.1.2x", nullptr},
        {"10.77.1.2000", nullptr}, {" 10.77.1.20", nullptr},
    };
    for (const Case& c : cases) {
        const LocalAddress* found = SubnetOf(kLocal, c.address, &kLoopback);
        if (c.adapter == nullptr) {
            EXPECT_EQ(found, nullptr) << c.address << " in " << found->adapter;
        } else {
            ASSERT_NE(found, nullptr) << c.address;
            EXPECT_EQ(found->adapter, c.adapter) << c.address;
        }
    }
    EXPECT_EQ(SubnetOf({}, "10.77.1.20", &kLoopback), nullptr);
}

TEST(ScanEnvironment, LocalAddresses) {
    for (const char* local : {"10.77.1.1", "192.0.2.7", "127.0.0.1", "127.1.2.3"})
        EXPECT_TRUE(IsLocalAddress(kLocal, local)) << local;
    for (const char* other : {"10.77.1.2", "0.0.0.0", "", "10.77.1.1 "})
        EXPECT_FALSE(IsLocalAddress(kLocal, other)) << other;
}

}  // namespace
}  // namespace fpdcli
