// Stand-in for the USB connection library: a real shared library with the two C entry points,
// whose connection object reports a device table described by environment variables that are
// read again on every call (README.md beside this file lists them). Each call can also be
// written to a log file, so that a test sees what the caller did.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "usb/fpd_connection.h"

#if defined(_WIN32)
#define FAKE_MORVANE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_MORVANE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr int32_t kNotSupported = -1;
constexpr int32_t kInvalidArgument = -2;

__attribute__((format(printf, 1, 2))) void LogCall(const char* format, ...) {
    const char* path = std::getenv("FAKE_MORVANE_LOG");
    if (path == nullptr || path[0] == '\0') return;
    std::FILE* log = std::fopen(path, "a");
    if (log == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(log, format, arguments);
    va_end(arguments);
    std::fputc('\n', log);
    std::fclose(log);
}

// Reads a decimal 32-bit value; false when the variable is unset, empty or not a number.
bool ReadInt32(const char* variable, int32_t* value) {
    const char* text = std::getenv(variable);
    if (text == nullptr || text[0] == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    *value = static_cast<int32_t>(parsed);
    return true;
}

bool TableIsZero(const FpdDeviceEntry* table, int32_t capacity) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(table);
    const std::size_t size = static_cast<std::size_t>(capacity) * sizeof(FpdDeviceEntry);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The header bytes and the bytes after the name's terminator carry data of their own, as a
// real library's entries do, so that a reader that takes the name from the wrong offset or
// copies past the terminator shows. A name that does not fit is cut to the entry's size and
// then has no terminator.
void WriteEntry(FpdDeviceEntry& entry, int32_t index, const char* name, std::size_t length) {
    const uint32_t number = static_cast<uint32_t>(index);
    std::memcpy(entry.header, &number, sizeof number);
    std::memcpy(entry.header + sizeof number, "ENTRYHDR", 8);
    const std::size_t copied = length < sizeof entry.name ? length : sizeof entry.name;
    std::memcpy(entry.name, name, copied);
    if (copied < sizeof entry.name) {
        entry.name[copied] = '\0';
        std::memset(entry.name + copied + 1, 'Z', sizeof entry.name - copied - 1);
    }
}

// Fills the table from FAKE_MORVANE_DEVICES, at most `capacity` entries; returns how many.
int32_t FillTable(FpdDeviceEntry* table, int32_t capacity) {
    const char* devices = std::getenv("FAKE_MORVANE_DEVICES");
    if (devices == nullptr || devices[0] == '\0') return 0;
    int32_t filled = 0;
    const char* cursor = devices;
    while (filled < capacity) {
        const char* separator = std::strchr(cursor, ';');
        const std::size_t length = separator != nullptr
                                       ? static_cast<std::size_t>(separator - cursor)
                                       : std::strlen(cursor);
        WriteEntry(table[filled], filled, cursor, length);
        ++filled;
        if (separator == nullptr) break;
        cursor = separator + 1;
    }
    return filled;
}

class FakeConnection final : public IFpdConnection {
public:
    int32_t ReservedSlot01() override { return Placeholder(1); }
    int32_t ReservedSlot02() override { return Placeholder(2); }
    int32_t ReservedSlot03() override { return Placeholder(3); }
    int32_t ReservedSlot04() override { return Placeholder(4); }
    int32_t ReservedSlot05() override { return Placeholder(5); }
    int32_t ReservedSlot06() override { return Placeholder(6); }
    int32_t ReservedSlot07() override { return Placeholder(7); }
    int32_t ReservedSlot08() override { return Placeholder(8); }
    int32_t ReservedSlot09() override { return Placeholder(9); }
    int32_t ReservedSlot10() override { return Placeholder(10); }
    int32_t ReservedSlot11() override { return Placeholder(11); }
    int32_t ReservedSlot12() override { return Placeholder(12); }
    int32_t ReservedSlot13() override { return Placeholder(13); }
    int32_t ReservedSlot14() override { return Placeholder(14); }

    int32_t EnumDevices(FpdDeviceEntry* table, int32_t* count) override {
        if (table == nullptr || count == nullptr) {
            LogCall("enum invalid");
            return kInvalidArgument;
        }
        const int32_t capacity = *count;
        const bool zeroed = capacity <= 0 || TableIsZero(table, capacity);
        LogCall("enum %d %s", capacity, zeroed ? "zeroed" : "dirty");
        // The table is filled and the count set also when a failure is reported, so that a
        // caller that reads the table after a failure shows.
        const int32_t filled = capacity > 0 ? FillTable(table, capacity) : 0;
        int32_t reported = filled;
        ReadInt32("FAKE_MORVANE_COUNT", &reported);
        *count = reported;
        int32_t result = 0;
        ReadInt32("FAKE_MORVANE_RESULT", &result);
        return result;
    }

private:
    static int32_t Placeholder(int slot) {
        LogCall("placeholder %d", slot);
        return kNotSupported;
    }
};

}  // namespace

#if !defined(FAKE_MORVANE_OMIT_CREATE)
FAKE_MORVANE_EXPORT IFpdConnection* CreateFpdConnectionObj() {
    int32_t nullObject = 0;
    if (ReadInt32("FAKE_MORVANE_NULL_OBJECT", &nullObject) && nullObject != 0) {
        LogCall("create null");
        return nullptr;
    }
    IFpdConnection* connection = new (std::nothrow) FakeConnection();
    LogCall(connection != nullptr ? "create" : "create null");
    return connection;
}
#endif

#if !defined(FAKE_MORVANE_OMIT_DESTROY)
FAKE_MORVANE_EXPORT int32_t DestroyFpdConnectionObj(IFpdConnection* connection) {
    LogCall("destroy");
    if (connection == nullptr) return kInvalidArgument;
    delete static_cast<FakeConnection*>(connection);
    return 0;
}
#endif
