#include "usb/usb_device_record_builder.h"

#include <cctype>
#include <cstring>

#include "usb/model_code_map.h"

namespace libutil {

namespace {

constexpr char kBrandWord[] = "vorn";
constexpr std::size_t kBrandLength = sizeof kBrandWord - 1;

static_assert(kBrandLength + 1 <= sizeof(FpdDeviceEntry::name), "model letter inside entry");
static_assert(sizeof(UsbDeviceRecord::name) <= sizeof(FpdDeviceEntry::name),
              "the copied name lies inside the entry");

}  // namespace

bool MakeUsbDeviceRecord(const FpdDeviceEntry& entry, UsbDeviceRecord* record) {
    const char* name = entry.name;
    for (std::size_t i = 0; i < kBrandLength; ++i) {
        // tolower takes an unsigned char value; a plain char above 0x7F would be negative.
        if (std::tolower(static_cast<unsigned char>(name[i])) != kBrandWord[i]) return false;
    }
    std::memset(record, 0, sizeof *record);
    record->productCode = ModelCodeMap::ProductCode(name[kBrandLength]);
    // strncpy semantics, bounded by the record's field: bytes after the name stay 0, and a
    // name of 32 or more bytes fills the field without a terminator.
    const std::size_t length = strnlen(name, sizeof record->name);
    std::memcpy(record->name, name, length);
    record->knownModel = record->productCode != 0 ? 1 : 0;
    return true;
}

}  // namespace libutil
