// The public header stands on its own (included first, nothing before it) and its records
// have the binary layout hosts rely on.
#include <fpdscan/fpdscan.h>

#include <gtest/gtest.h>

#include <type_traits>

TEST(PublicHeader, RecordsAreFixedLayout) {
    static_assert(std::is_standard_layout<NetDeviceRecord>::value, "plain record");
    static_assert(std::is_trivially_copyable<UsbDeviceRecord>::value, "plain record");
    static_assert(std::is_abstract<IDetectorScanner>::value, "interface");
    EXPECT_EQ(sizeof(NetDeviceRecord), 652u);
    EXPECT_EQ(sizeof(UsbDeviceRecord), 256u);
}
