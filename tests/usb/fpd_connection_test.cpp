#include "usb/fpd_connection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(FpdConnection, EnumDevicesIsTheFifteenthVirtualOperation) {
#if defined(__x86_64__) && defined(__GXX_ABI_VERSION)
    // In this ABI a pointer to a virtual member function holds 1 plus the byte offset of its
    // slot in the table of virtual operations.
    auto member = &IFpdConnection::EnumDevices;
    std::uintptr_t word = 0;
    std::memcpy(&word, &member, sizeof word);
    EXPECT_EQ(word, 1 + 14 * sizeof(void*));
#else
    GTEST_SKIP() << "slot layout checked for the x86-64 Itanium ABI only";
#endif
}

}  // namespace
