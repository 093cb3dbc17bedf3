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

namespace {

// The fields the two network records share, under their own names in each.
FoundDevice NetworkDevice(int32_t productCode, int32_t configByte, const char (&address)[64],
                          const char (&serial)[64], const unsigned char (&block)[512]) {
    FoundDevice device;
    device.source = DeviceSource::Network;
    device.productCode = productCode;
    device.address = FieldText(address, sizeof address);
    device.serial = FieldBytes(serial, sizeof serial);
    device.configByte = configByte;
    device.hasConfigBlock =
        std::any_of(std::begin(block), std::end(block), [](unsigned char b) { return b != 0; });
    if (device.hasConfigBlock) device.configBlock.assign(std::begin(block), std::end(block));
    return device;
}

}  // namespace

FoundDevice FromNetRecord(const NetDeviceRecord& record) {
    return NetworkDevice(record.productCode, record.configByte, record.ipAddress,
                         record.serialNumber, record.configBlock);
}

FoundDevice FromCNetRecord(const fpdscan_net_device& record) {
    FoundDevice device = NetworkDevice(record.product_code, record.config_byte, record.ip_address,
                                       record.serial_number, record.config_block);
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
