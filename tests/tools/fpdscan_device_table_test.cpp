#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "device_table.h"
#include "found_device.h"
#include "fpdscan_test_records.h"

namespace fpdcli {
namespace {

using namespace testing_records;

TEST(FoundDevice, CopiesNetRecordFieldsKeepingBytesAfterAZeroInTheSerial) {
    NetDeviceRecord record = NetRecord("10.77.0.2", "ABCDEFGHIJKLM", 146);
    record.configByte = 7;
    FoundDevice d = FromNetRecord(record);
    EXPECT_EQ(d.serial, "ABCDEFGHIJKLM");  // the zero padding is not part of it
    // Bytes after a zero byte are kept: hiding them would make two serials look alike.
    record.serialNumber[20] = 'Z';
    d = FromNetRecord(record);
    EXPECT_EQ(d.source, DeviceSource::Network);
    EXPECT_EQ(d.productCode, 146);
    EXPECT_EQ(d.address, "10.77.0.2");
    EXPECT_EQ(d.serial, std::string("ABCDEFGHIJKLM\0\0\0\0\0\0\0Z", 21));
    EXPECT_EQ(d.configByte, 7);
    EXPECT_FALSE(d.hasConfigBlock);

    record.configBlock[511] = 1;
    d = FromNetRecord(record);
    EXPECT_TRUE(d.hasConfigBlock);
    EXPECT_EQ(d.configBlock[511], 1);

    // A field without any zero byte ends at the field's end.
    std::memset(record.serialNumber, 'S', sizeof record.serialNumber);
    EXPECT_EQ(FromNetRecord(record).serial, std::string(64, 'S'));
}

TEST(FoundDevice, UsbNameOfThirtyTwoBytesHasNoTerminatorInTheRecord) {
    const UsbDeviceRecord record = UsbRecord("vorn4-0123456789abcdefghijklmnopqrstuvwxyz", 229);
    const FoundDevice d = FromUsbRecord(record, 1);
    EXPECT_EQ(d.source, DeviceSource::Usb);
    EXPECT_EQ(d.name, "vorn4-0123456789abcdefghijklmnop");  // 32 bytes, knownModel not read
    EXPECT_EQ(d.usbOccurrence, 1);
}

TEST(FoundDevice, ModelNames) {
    EXPECT_EQ(ModelName(229), "model 4");
    EXPECT_EQ(ModelName(111), "model 1");
    EXPECT_EQ(ModelName(146), "model C");
    EXPECT_EQ(ModelName(0), "");
    EXPECT_EQ(ModelName(230), "");
}

NetDeviceRecord WithHiddenTail(const char* address, const char* serial, const char* tail) {
    NetDeviceRecord record = NetRecord(address, serial);
    std::memcpy(record.serialNumber + std::strlen(serial) + 1, tail, std::strlen(tail));
    return record;
}

TEST(DeviceTable, ReportsEachDeviceOnceBySenderAndSerial) {
    DeviceTable table;
    struct Step {
        FoundDevice device;
        bool isNew;
    };
    const Step steps[] = {
        {FromNetRecord(NetRecord("10.77.0.2", "SERIAL0000001")), true},
        // The same detector answering the other generation, or a repeated scan.
        {FromNetRecord(NetRecord("10.77.0.2", "SERIAL0000001")), false},
        // A configuration reply of the same detector is still the same device.
        {FromNetRecord(NetRecord("10.77.0.2", "SERIAL0000001", 111)), false},
        // Same serial from another sender, another serial from the same sender: new.
        {FromNetRecord(NetRecord("10.77.0.3", "SERIAL0000001")), true},
        {FromNetRecord(NetRecord("10.77.0.2", "SERIAL0000002")), true},
        // Keys do not run into each other: "1.2.3.4"+"5..." differs from "1.2.3.45"+"...".
        {FromNetRecord(NetRecord("1.2.3.4", "5ABC")), true},
        {FromNetRecord(NetRecord("1.2.3.45", "ABC")), true},
        {FromUsbRecord(UsbRecord("vornC-100", 146), 0), true},
        {FromUsbRecord(UsbRecord("vornC-100", 146), 0), false},
        // A second identical panel in one listing.
        {FromUsbRecord(UsbRecord("vornC-100", 146), 1), true},
        // A USB name equal to a network serial is another device.
        {FromUsbRecord(UsbRecord("SERIAL0000001", 0), 0), true},
        // Serials that differ only after a zero byte are two devices.
        {FromNetRecord(WithHiddenTail("10.77.0.2", "ABC", "HIDDEN")), true},
        {FromNetRecord(WithHiddenTail("10.77.0.2", "ABC", "OTHER")), true},
        {FromNetRecord(WithHiddenTail("10.77.0.2", "ABC", "OTHER")), false},
        {FromNetRecord(NetRecord("10.77.0.2", "ABC")), true},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(table.Add(steps[i].device), steps[i].isNew) << "step " << i;
    EXPECT_EQ(table.NetworkCount(), 8u);
    EXPECT_EQ(table.UsbCount(), 3u);
    EXPECT_EQ(table.Count(), 11u);
    EXPECT_FALSE(table.Full());
}

// Beyond its limit the table remembers no new key: such devices count and show each time,
// the remembered ones are still recognised.
TEST(DeviceTable, RemembersAtMostItsLimit) {
    DeviceTable table(2);
    EXPECT_TRUE(table.Add(Net("10.77.0.2", "A", 229)));
    EXPECT_TRUE(table.Add(Net("10.77.0.2", "B", 229)));
    EXPECT_FALSE(table.Full());
    EXPECT_TRUE(table.Add(Net("10.77.0.2", "C", 229)));
    EXPECT_TRUE(table.Full());
    EXPECT_TRUE(table.Add(Net("10.77.0.2", "C", 229)));
    EXPECT_FALSE(table.Add(Net("10.77.0.2", "A", 229)));
    EXPECT_EQ(table.Count(), 4u);
}

}  // namespace
}  // namespace fpdcli
