// The adapter listing of the C interface over stand-in adapter lists: what is copied, what is
// left out, and how a short buffer and a failing list answer.
#include "capi/adapter_listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace lp = libutil::platform;

const char* const kEth0[] = {"10.77.1.1", "0.0.0.0", "10.77.9.1", nullptr};
const char* const kEth0Masks[] = {"255.255.255.0", "0.0.0.0", "255.255.0.0", nullptr};
const char* const kNone[] = {"0.0.0.0", nullptr};
const char* const kEth1[] = {"192.168.10.5", nullptr};
const std::string kLongName(200, 'n');

// Only eth0 brings a mask list; wlan0 and the long-named adapter leave theirs out.
uint32_t ThreeAdapters(lp::AdapterInfo* buffer, uint32_t* size) {
    const lp::AdapterDescription adapters[] = {
        {"eth0", kEth0, kEth0Masks}, {"wlan0", kNone}, {kLongName.c_str(), kEth1}};
    return lp::LayOutAdapterList(adapters, 3, buffer, size);
}

uint32_t NoAdapter(lp::AdapterInfo* buffer, uint32_t* size) {
    return lp::LayOutAdapterList(nullptr, 0, buffer, size);
}

// Fails without touching the size, so it makes no request for a larger buffer, unlike EverGrowing.
uint32_t Unreadable(lp::AdapterInfo*, uint32_t*) { return 31; }

// Asks for more room on every call, as a list that keeps growing would.
uint32_t EverGrowing(lp::AdapterInfo*, uint32_t* size) {
    *size += 4096;
    // The size asked for is out of date at the next call, so the listing must give up after a
    // finite number of tries or this case would never end.
    return lp::kAdapterListBufferOverflow;
}

// `n` must not exceed the list's size, since the entries are indexed without a check.
std::vector<std::string> Texts(const std::vector<fpdscan_adapter>& list, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(std::string(list[i].name) + " " + list[i].address + " " + list[i].netmask);
    return out;
}

TEST(CapiAdapterListing, EveryAddressWithItsMaskInOrderAndAdaptersWithoutOneLeftOut) {
    std::vector<fpdscan_adapter> list(8);
    // Starts at a value that no case expects, so a listing that leaves the count unwritten is
    // noticed.
    std::size_t count = 99;
    ASSERT_EQ(capi::ListAdapters(ThreeAdapters, list.data(), list.size(), &count), FPDSCAN_OK);
    // Two usable addresses of eth0, none of wlan0 and one of the long-named adapter.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(Texts(list, 2), (std::vector<std::string>{"eth0 10.77.1.1 255.255.255.0",
                                                        "eth0 10.77.9.1 255.255.0.0"}));
    // A name longer than the field is cut and still terminated; an absent mask reads 0.0.0.0.
    EXPECT_EQ(std::string(list[2].name), std::string(63, 'n'));
    EXPECT_STREQ(list[2].address, "192.168.10.5");
    EXPECT_STREQ(list[2].netmask, "0.0.0.0");
}

TEST(CapiAdapterListing, AShortBufferGetsWhatFitsAndTheFullCount) {
    fpdscan_adapter one[2] = {};
    // The array has two entries but the call is told of one; the fill pattern in the second
    // reveals a write past the stated capacity.
    std::memset(&one[1], 0x5a, sizeof one[1]);
    std::size_t count = 0;
    ASSERT_EQ(capi::ListAdapters(ThreeAdapters, one, 1, &count), FPDSCAN_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_STREQ(one[0].address, "10.77.1.1");
    EXPECT_EQ(static_cast<unsigned char>(one[1].name[0]), 0x5a) << "written past capacity";
    // A null buffer is accepted with capacity 0, as a pure query for the count; with capacity 1 it
    // is refused, as the next test shows.
    ASSERT_EQ(capi::ListAdapters(ThreeAdapters, nullptr, 0, &count), FPDSCAN_OK);
    EXPECT_EQ(count, 3u);
}

TEST(CapiAdapterListing, NoAdapterFailuresAndBadArguments) {
    fpdscan_adapter entry{};
    struct Case {
        lp::AdapterListSource source;
        fpdscan_adapter* adapters;
        std::size_t capacity;
        int32_t rc;
    };
    const Case cases[] = {
        {NoAdapter, &entry, 1, FPDSCAN_OK},
        {Unreadable, &entry, 1, FPDSCAN_E_ADAPTER_LIST},
        {EverGrowing, &entry, 1, FPDSCAN_E_ADAPTER_LIST},
        {ThreeAdapters, nullptr, 1, FPDSCAN_E_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        std::size_t count = 99;
        EXPECT_EQ(capi::ListAdapters(c.source, c.adapters, c.capacity, &count), c.rc);
        // The count is reset to 0 on failures and refused arguments too, so a caller never reads a
        // stale number.
        EXPECT_EQ(count, 0u);
    }
    EXPECT_EQ(capi::ListAdapters(ThreeAdapters, &entry, 1, nullptr), FPDSCAN_E_INVALID_ARGUMENT);
}

}  // namespace
