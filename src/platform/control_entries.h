// Walks the control data of a receive (the ancillary entries that POSIX and Windows Sockets
// lay out alike: a header of length, level and type, the entry's data, padding to the
// header's alignment) without trusting any length in it.
#ifndef FPDSCAN_PLATFORM_CONTROL_ENTRIES_H
#define FPDSCAN_PLATFORM_CONTROL_ENTRIES_H

#include <cstddef>
#include <cstring>

namespace libutil {
namespace platform {

// Header layout of one system's entries: the header struct's size and the offsets of its
// length (a size_t), level and type (ints); entries start at multiples of `align`.
struct ControlLayout {
    std::size_t headerSize;
    std::size_t lengthOffset;
    std::size_t levelOffset;
    std::size_t typeOffset;
    std::size_t dataOffset;
    std::size_t align;
};

// Finds the first entry of `level` and `type` whose data fits inside the `length` bytes at
// `control`; sets `data` and `dataLength` to its data. An entry whose stated length is
// shorter than its header or runs past the end stops the walk.
inline bool FindControlEntry(const unsigned char* control, std::size_t length,
                             const ControlLayout& layout, int level, int type,
                             const unsigned char** data, std::size_t* dataLength) {
    if (control == nullptr) return false;
    std::size_t at = 0;
    while (at <= length && length - at >= layout.headerSize) {
        std::size_t entryLength = 0;
        int entryLevel = 0;
        int entryType = 0;
        std::memcpy(&entryLength, control + at + layout.lengthOffset, sizeof entryLength);
        std::memcpy(&entryLevel, control + at + layout.levelOffset, sizeof entryLevel);
        std::memcpy(&entryType, control + at + layout.typeOffset, sizeof entryType);
        if (entryLength < layout.dataOffset || entryLength > length - at) return false;
        if (entryLevel == level && entryType == type) {
            *data = control + at + layout.dataOffset;
            *dataLength = entryLength - layout.dataOffset;
            return true;
        }
        const std::size_t step = (entryLength + layout.align - 1) / layout.align * layout.align;
        if (step > length - at) return false;
        at += step;
    }
    return false;
}

}  // namespace platform
}  // namespace libutil

#endif  // FPDSCAN_PLATFORM_CONTROL_ENTRIES_H
