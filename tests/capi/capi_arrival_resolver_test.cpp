// Which address of the receiving adapter a reply counts as arrived on.
#include <gtest/gtest.h>

#include "capi/arrival_resolver.h"

namespace {

// Packs the first octet into the highest byte, so Ip(10, 77, 2, 1) is 0x0A4D0201 and masks apply
// with a plain bitwise and.
constexpr uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return a << 24 | b << 16 | c << 8 | d;
}

TEST(ArrivalResolver, ChoosesTheDestinationThenTheSendersSubnetThenTheFirstAddress) {
    libutil::platform::InterfaceDescription adapter;
    // The third address has netmask 0. Compared by masking alone it would match every sender,
    // since both sides become 0, so such an address must not count as a subnet.
    adapter.addresses = {{Ip(10, 77, 2, 1), Ip(255, 255, 255, 0)},
                         {Ip(192, 168, 10, 1), Ip(255, 255, 255, 0)},
                         {Ip(172, 16, 0, 1), 0}};
    const struct {
        const char* name;
        uint32_t destination;
        uint32_t sender;
        uint32_t chosen;
    } cases[] = {
        {"unicast to the second address", Ip(192, 168, 10, 1), Ip(10, 77, 2, 9),
         Ip(192, 168, 10, 1)},
        {"limited broadcast from the second subnet", Ip(255, 255, 255, 255),
         Ip(192, 168, 10, 5), Ip(192, 168, 10, 1)},
        {"subnet broadcast from the first subnet", Ip(10, 77, 2, 255), Ip(10, 77, 2, 7),
         Ip(10, 77, 2, 1)},
        {"broadcast from outside every subnet", Ip(255, 255, 255, 255), Ip(10, 1, 1, 1),
         Ip(10, 77, 2, 1)},
        {"an address without a netmask holds no sender", Ip(255, 255, 255, 255),
         Ip(172, 16, 0, 9), Ip(10, 77, 2, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* chosen = capi::ChooseArrivalAddress(adapter, c.destination, c.sender);
        // Stops the test here, because the next line dereferences the pointer.
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->address, c.chosen);
    }
    // With no addresses there is no first one to fall back on, so the answer is null.
    EXPECT_EQ(capi::ChooseArrivalAddress(libutil::platform::InterfaceDescription{},
                                         Ip(255, 255, 255, 255), Ip(10, 77, 2, 7)),
              nullptr);
}

}  // namespace
