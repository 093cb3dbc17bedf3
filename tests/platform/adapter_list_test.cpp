// The adapter list a scan sends from against the full one: the same adapters that hold an
// IPv4 address, in the same order, with the same addresses and masks; loopback and adapters
// without an address left out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/adapter_list.h"
#include "support/netns.h"

namespace {

namespace lp = libutil::platform;

struct Adapter {
    std::string name;
    std::vector<std::string> addresses;  // "address/mask"
};

// Reads a list the documented way; the code of the final call goes to *code.
std::vector<Adapter> Read(lp::AdapterListSource source, uint32_t* code) {
    int calls = 0;
    std::vector<Adapter> out;
    uint32_t size = lp::kAdapterListFirstBufferSize;
    std::vector<std::max_align_t> buffer;
    do {
        buffer.assign(size / sizeof(std::max_align_t) + 1, std::max_align_t{});
        size = static_cast<uint32_t>(buffer.size() * sizeof(std::max_align_t));
        *code = source(reinterpret_cast<lp::AdapterInfo*>(buffer.data()), &size);
    } while (*code == lp::kAdapterListBufferOverflow && ++calls < 4);
    if (*code != lp::kAdapterListOk) return out;
    for (auto* a = reinterpret_cast<const lp::AdapterInfo*>(buffer.data()); a != nullptr;
         a = a->Next) {
        Adapter adapter{a->AdapterName, {}};
        for (const lp::IpAddressEntry* e = &a->IpAddressList; e != nullptr; e = e->Next) {
            if (std::string(e->IpAddress.String) == "0.0.0.0") continue;
            adapter.addresses.push_back(std::string(e->IpAddress.String) + "/" +
                                        e->IpMask.String);
        }
        out.push_back(adapter);
    }
    return out;
}

class AddressedAdapterListTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::RequireOwnNetworkNamespace();
        ASSERT_TRUE(testsupport::AddVethPair("la0", {"10.77.5.1/24", "10.77.5.2/24",
                                                     "10.77.50.1/16"}));
        ASSERT_TRUE(testsupport::AddVethPair("la1", {}));  // neither end has an address
        ASSERT_TRUE(testsupport::AddVethPair("la2", {"10.77.6.1/30"}));
        // An address on the loopback interface is still loopback's.
        ASSERT_TRUE(testsupport::MustRun({"ip", "addr", "add", "10.77.7.1/32", "dev", "lo"}));
    }
    void TearDown() override {
        for (const char* link : {"la0", "la1", "la2"}) testsupport::DeleteLink(link);
        testsupport::RunCommand({"ip", "addr", "del", "10.77.7.1/32", "dev", "lo"});
    }
};

TEST_F(AddressedAdapterListTest, SameAdaptersWithAddressesAsTheFullListInItsOrder) {
    uint32_t code = 0;
    std::vector<Adapter> full = Read(&lp::GetAdaptersInfo, &code);
    ASSERT_EQ(code, lp::kAdapterListOk);
    std::vector<Adapter> expected;
    for (const Adapter& a : full)
        if (!a.addresses.empty()) expected.push_back(a);

    const std::vector<Adapter> got = Read(&lp::GetAddressedAdaptersInfo, &code);
    ASSERT_EQ(code, lp::kAdapterListOk);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].addresses, expected[i].addresses);
    }
    EXPECT_EQ(got[0].name, "la0");
    // The system lists an interface's primary addresses before its secondary ones.
    const std::vector<std::string> la0 = {"10.77.5.1/255.255.255.0", "10.77.50.1/255.255.0.0",
                                          "10.77.5.2/255.255.255.0"};
    EXPECT_EQ(got[0].addresses, la0);
    EXPECT_EQ(got[1].name, "la2");
    EXPECT_EQ(got[1].addresses, std::vector<std::string>{"10.77.6.1/255.255.255.252"});
}

TEST_F(AddressedAdapterListTest, NoAddressOutsideLoopbackIsNoData) {
    for (const char* link : {"la0", "la2"}) testsupport::DeleteLink(link);
    lp::AdapterInfo one{};
    uint32_t size = sizeof one;
    EXPECT_EQ(lp::GetAddressedAdaptersInfo(&one, &size), lp::kAdapterListNoData);
    EXPECT_EQ(lp::GetAddressedAdaptersInfo(&one, nullptr), 87u);
}

}  // namespace
