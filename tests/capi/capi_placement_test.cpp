// The placement of a network find among the adapters and the model names, through the
// exported functions that every front end calls.
#include <fpdscan/fpdscan_c.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Empty arrival texts, the defaults, stand for a find whose arrival is not known. The texts are
// copied unbounded, so each must fit its field with the terminator; the fields not set here stay
// 0.
fpdscan_net_device Find(const char* address, const char* arrivalInterface = "",
                        const char* arrivalAddress = "", const char* arrivalMask = "") {
    fpdscan_net_device device;
    std::memset(&device, 0, sizeof device);
    std::strcpy(device.ip_address, address);
    std::strcpy(device.arrival_interface, arrivalInterface);
    std::strcpy(device.arrival_address, arrivalAddress);
    std::strcpy(device.arrival_netmask, arrivalMask);
    return device;
}

fpdscan_adapter Adapter(const char* name, const char* address, const char* mask) {
    fpdscan_adapter adapter;
    std::memset(&adapter, 0, sizeof adapter);
    std::strcpy(adapter.name, name);
    std::strcpy(adapter.address, address);
    std::strcpy(adapter.netmask, mask);
    return adapter;
}

const std::vector<fpdscan_adapter> kAdapters = {
    Adapter("eth0", "10.77.1.1", "255.255.255.0"), Adapter("eth1", "10.77.2.1", "255.255.255.0"),
    Adapter("eth2", "10.77.0.1", "255.255.0.0")};

// One case: a find, the adapters known or not, and the placement expected.
struct Case {
    const char* what;
    fpdscan_net_device device;
    // False passes a null list with count 0, which means that the adapters are unknown, not that
    // there are none.
    bool adaptersKnown;
    const char* adapter;
    const char* local;
    int fromArrival;
    int offSubnet;
    // The three subnet texts are filled only when the arrival is known and the find lies outside
    // its subnet; an off-subnet find without arrival leaves them empty.
    const char* localSubnet;
    const char* detectorSubnet;
    const char* adapterSubnet;
};

TEST(CapiPlacement, ArrivalFirstThenSubnetAndTheOffSubnetHint) {
    const Case cases[] = {
        {"arrival inside its subnet", Find("10.77.2.30", "eth1", "10.77.2.1", "255.255.255.0"),
         true, "eth1", "10.77.2.1", 1, 0, "", "", ""},
        {"arrival outside: the hint's subnets",
         Find("192.168.10.5", "eth1", "10.77.2.1", "255.255.255.0"), true, "eth1", "10.77.2.1",
         1, 1, "10.77.2.1/24", "10.77.2.0/24", "192.168.10.0/24"},
        {"arrival wins over a subnet that holds the address",
         Find("10.77.1.20", "eth1", "10.77.2.1", "255.255.255.0"), true, "eth1", "10.77.2.1", 1,
         1, "10.77.2.1/24", "10.77.2.0/24", "10.77.1.0/24"},
        {"arrival with a mask that is no prefix",
         Find("10.9.3.9", "eth1", "10.77.2.1", "255.0.255.0"), true, "eth1", "10.77.2.1", 1, 1,
         "10.77.2.1 mask 255.0.255.0", "10.0.2.0 mask 255.0.255.0", "10.0.3.0 mask 255.0.255.0"},
        {"arrival without netmask: placed, cannot be judged",
         Find("192.168.10.5", "eth1", "10.77.2.1", ""), true, "eth1", "10.77.2.1", 1, 0, "", "",
         ""},
        {"arrival known, adapter list not", Find("192.168.10.5", "eth1", "10.77.2.1",
                                                 "255.255.255.0"),
         false, "eth1", "10.77.2.1", 1, 1, "10.77.2.1/24", "10.77.2.0/24", "192.168.10.0/24"},
        {"no arrival: the first subnet in list order", Find("10.77.1.20"), true, "eth0",
         "10.77.1.1", 0, 0, "", "", ""},
        {"no arrival: a wider subnet later in the list", Find("10.77.9.9"), true, "eth2",
         "10.77.0.1", 0, 0, "", "", ""},
        {"no arrival, no subnet holds it", Find("192.168.10.5"), true, "", "", 0, 1, "", "", ""},
        {"no arrival, adapters not known", Find("192.168.10.5"), false, "", "", 0, 0, "", "", ""},
        {"loopback", Find("127.0.0.2", "lo", "127.0.0.1", "255.0.0.0"), true, "loopback",
         "127.0.0.1", 1, 0, "", "", ""},
        {"loopback, neither arrival nor adapters known", Find("127.0.0.3"), false, "", "", 0, 0,
         "", "", ""},
        {"a sender's text that is no address", Find("10.77.1.2x"), true, "", "", 0, 1, "", "",
         ""},
    };
    for (const Case& c : cases) {
        fpdscan_placement p;
        // Fills the result with nonzero bytes first, so that the empty texts and zeros expected
        // below must have been written by the call.
        std::memset(&p, 0xEE, sizeof p);
        ASSERT_EQ(fpdscan_place_device(&c.device, c.adaptersKnown ? kAdapters.data() : nullptr,
                                       c.adaptersKnown ? kAdapters.size() : 0, nullptr, &p),
                  FPDSCAN_OK)
            << c.what;
        EXPECT_STREQ(p.adapter, c.adapter) << c.what;
        EXPECT_STREQ(p.local_address, c.local) << c.what;
        EXPECT_EQ(p.from_arrival, c.fromArrival) << c.what;
        EXPECT_EQ(p.off_subnet, c.offSubnet) << c.what;
        EXPECT_STREQ(p.local_subnet, c.localSubnet) << c.what;
        EXPECT_STREQ(p.detector_subnet, c.detectorSubnet) << c.what;
        EXPECT_STREQ(p.adapter_subnet, c.adapterSubnet) << c.what;
    }
}

// Subnets of several sizes in list order, and texts that are no address, as a hostile sender
// might make the record say: those are placed nowhere.
TEST(CapiPlacement, SubnetOfAnAddressWithoutArrival) {
    const std::vector<fpdscan_adapter> local = {
        Adapter("eth0", "10.77.1.1", "255.255.255.0"), Adapter("eth1", "10.77.2.1", "255.255.0.0"),
        Adapter("eth2", "10.77.2.9", "255.255.255.0"),
        Adapter("wan", "192.0.2.7", "255.255.255.255")};
    const std::pair<const char*, const char*> cases[] = {
        {"10.77.1.20", "eth0"},  {"10.77.1.255", "eth0"}, {"10.77.1.1", "eth0"},
        {"10.77.0.5", "eth1"},   {"10.77.2.5", "eth1"},  // the first match in list order
        {"10.78.1.20", ""},      {"192.0.2.7", "wan"},    {"192.0.2.8", ""},
        {"127.0.0.2", "loopback"}, {"127.9.9.9", "loopback"},
        {"", ""},                {"10.77.1", ""},         {"10.77.1.20.", ""},
        {"10.77.1.256", ""},     {"010.77.1.20", ""},     {"10.77.1.2x", ""},
        {"10.77.1.2000", ""},    {" 10.77.1.20", ""},
    };
    for (const auto& [address, adapter] : cases) {
        const fpdscan_net_device device = Find(address);
        fpdscan_placement p;
        ASSERT_EQ(fpdscan_place_device(&device, local.data(), local.size(), nullptr, &p),
                  FPDSCAN_OK);
        EXPECT_STREQ(p.adapter, adapter) << address;
        // The adapters are known here, so a find placed nowhere counts as off-subnet, malformed
        // texts included.
        EXPECT_EQ(p.off_subnet, *adapter == '\0' ? 1 : 0) << address;
    }
    const fpdscan_net_device device = Find("10.77.1.20");
    fpdscan_placement p;
    // A non-null list with count 0 says that the adapters are known and there are none, hence
    // off_subnet 1; a null list would give 0.
    ASSERT_EQ(fpdscan_place_device(&device, local.data(), 0, nullptr, &p), FPDSCAN_OK);
    EXPECT_STREQ(p.adapter, "");
    EXPECT_EQ(p.off_subnet, 1);
}

TEST(CapiPlacement, LoopbackStandsAtTheScansOwnLoopbackAddress) {
    const fpdscan_net_device device = Find("127.0.0.3");
    for (const auto& [given, want] : {std::pair<const char*, const char*>{"127.0.0.9", "127.0.0.9"},
                                      {"10.77.1.1", "127.0.0.1"}, {"127.0.0.x", "127.0.0.1"}}) {
        fpdscan_placement p;
        ASSERT_EQ(fpdscan_place_device(&device, kAdapters.data(), 0, given, &p), FPDSCAN_OK);
        EXPECT_STREQ(p.local_address, want) << given;
        EXPECT_STREQ(p.netmask, "255.0.0.0");
    }
}

TEST(CapiPlacement, FieldsWithoutTerminatorAndBadArguments) {
    // A record whose text fields run to their ends is read within them.
    fpdscan_net_device device = Find("192.168.10.5");
    // Overwrites the whole field, terminator included, so reading it as an ordinary C string would
    // run on into whatever follows.
    std::memset(device.arrival_interface, 'x', sizeof device.arrival_interface);
    std::strcpy(device.arrival_address, "10.77.2.1");
    std::strcpy(device.arrival_netmask, "255.255.255.0");
    fpdscan_placement p;
    ASSERT_EQ(fpdscan_place_device(&device, nullptr, 0, nullptr, &p), FPDSCAN_OK);
    EXPECT_EQ(std::string(p.adapter), std::string(63, 'x'));  // cut to the field, terminated
    EXPECT_EQ(p.off_subnet, 1);

    EXPECT_EQ(fpdscan_place_device(nullptr, nullptr, 0, nullptr, &p), FPDSCAN_E_INVALID_ARGUMENT);
    EXPECT_EQ(fpdscan_place_device(&device, nullptr, 0, nullptr, nullptr),
              FPDSCAN_E_INVALID_ARGUMENT);
    // A null list is valid only with count 0; a count of 2 promises entries that cannot be read.
    EXPECT_EQ(fpdscan_place_device(&device, nullptr, 2, nullptr, &p), FPDSCAN_E_INVALID_ARGUMENT);
}

// The three codes are those of ModelCodeMap's table. A code outside it gives a null pointer rather
// than an empty text, so callers must check before printing; 0 is also what ModelCodeMap returns
// for an unknown letter.
TEST(CapiPlacement, ModelNames) {
    EXPECT_STREQ(fpdscan_model_name(229), "model 4");
    EXPECT_STREQ(fpdscan_model_name(111), "model 1");
    EXPECT_STREQ(fpdscan_model_name(146), "model C");
    for (int32_t code : {0, 230, -1, 65535}) EXPECT_EQ(fpdscan_model_name(code), nullptr) << code;
}

}  // namespace
