#include "found_device.h"

#include <algorithm>
#include <cstring>

namespace fpdcli {

namespace {

// Text of a fixed field: up to the first zero byte, never past the field's end.
std::string FieldText(const char* field, std::size_t size) {
    const void* end = std::memchr(field, '\0', size);
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : size;
    return std::string(field, length);
}

// The bytes of a fixed field through its last nonzero byte: a zero byte with more bytes after
// it is kept, so that nothing the sender put in the field is hidden.
std::string FieldBytes(const char* field, std::size_t size) {
    std::size_t length = size;
    while (length > 0 && field[length - 1] == '\0') --length;
    return std::string(field, length);
}

// `text` preceded by its length, so that joined parts cannot run into each other whatever
// bytes they hold.
void AppendPart(std::string& key, const std::string& text) {
    key += std::to_string(text.size());
    key += ':';
    key += text;
}

}  // namespace

FoundDevice FromNetRecord(const NetDeviceRecord& record) {
    FoundDevice device;
    device.source = DeviceSource::Network;
    device.productCode = record.productCode;
    device.address = FieldText(record.ipAddress, sizeof record.ipAddress);
    device.serial = FieldBytes(record.serialNumber, sizeof record.serialNumber);
    device.configByte = record.configByte;
    device.hasConfigBlock = std::any_of(std::begin(record.configBlock),
                                        std::end(record.configBlock),
                                        [](unsigned char b) { return b != 0; });
    if (device.hasConfigBlock)
        device.configBlock.assign(std::begin(record.configBlock), std::end(record.configBlock));
    return device;
}

FoundDevice FromCNetRecord(const fpdscan_net_device& record) {
    FoundDevice device;
    device.source = DeviceSource::Network;
    device.productCode = record.product_code;
    device.address = FieldText(record.ip_address, sizeof record.ip_address);
    device.serial = FieldBytes(record.serial_number, sizeof record.serial_number);
    device.configByte = record.config_byte;
    device.hasConfigBlock = std::any_of(std::begin(record.config_block),
                                        std::end(record.config_block),
                                        [](unsigned char b) { return b != 0; });
    if (device.hasConfigBlock)
        device.configBlock.assign(std::begin(record.config_block), std::end(record.config_block));
    device.arrivalInterface = FieldText(record.arrival_interface, sizeof record.arrival_interface);
    device.arrivalAddress = FieldText(record.arrival_address, sizeof record.arrival_address);
    device.arrivalMask = FieldText(record.arrival_netmask, sizeof record.arrival_netmask);
    device.generation = record.generation;
    device.receivedMicros = record.received_us;
    return device;
}

FoundDevice FromUsbRecord(const UsbDeviceRecord& record, int occurrence) {
    FoundDevice device;
    device.source = DeviceSource::Usb;
    device.productCode = record.productCode;
    device.name = FieldText(record.name, sizeof record.name);
    device.usbOccurrence = occurrence;
    return device;
}

std::string ModelName(int32_t productCode) {
    const char* name = fpdscan_model_name(productCode);
    return name != nullptr ? name : "";
}

std::string DeviceKey(const FoundDevice& device) {
    std::string key;
    if (device.source == DeviceSource::Network) {
        key = "net:";
        AppendPart(key, device.address);
        key += device.serial;
    } else {
        key = "usb:";
        AppendPart(key, device.name);
        key += std::to_string(device.usbOccurrence);
    }
    return key;
}

}  // namespace fpdcli
