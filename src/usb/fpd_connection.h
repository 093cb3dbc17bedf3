// The USB connection library as this library uses it: its two exported C entry points, the
// connection object they make and end, and the device table that the object's enumeration
// fills. The library is a separate module loaded at run time; only what is declared here is
// relied on.
#ifndef FPDSCAN_USB_FPD_CONNECTION_H
#define FPDSCAN_USB_FPD_CONNECTION_H

#include <cstddef>
#include <cstdint>

// Names of the two exports, looked up at run time.
#define FPD_CREATE_CONNECTION_EXPORT "CreateFpdConnectionObj"
#define FPD_DESTROY_CONNECTION_EXPORT "DestroyFpdConnectionObj"

// One entry of the device table. Bytes 0 to 11 belong to the connection library; from byte 12
// the entry holds the device's name as text, NUL-terminated unless it fills the entry.
struct FpdDeviceEntry {
    unsigned char header[12];
    char name[1036];
};

static_assert(sizeof(FpdDeviceEntry) == 1048, "FpdDeviceEntry is 1048 bytes");
static_assert(offsetof(FpdDeviceEntry, name) == 12, "the name begins at byte 12");
static_assert(alignof(FpdDeviceEntry) == 1, "entries lie back to back in the table");

// Entries of the table handed to EnumDevices.
constexpr int32_t kFpdDeviceTableCapacity = 100;

// The connection object of the USB connection library. Its operations are called through
// the object's table of virtual operations, so their order is part of the binary contract.
// EnumDevices is the fifteenth (slot 14, counted from 0); the fourteen slots before it
// belong to operations that this library never calls, declared only to keep EnumDevices in
// its place. The object is ended by DestroyFpdConnectionObj, never by delete through this
// interface. It has no virtual destructor, least of all before EnumDevices: MinGW's g++
// would give a destructor two slots and Microsoft's compiler one, moving EnumDevices;
// without one it is the fifteenth slot under both, as the connection library (built with
// either) lays it out.
class IFpdConnection {
public:
    // Placeholders for the fourteen slots before EnumDevices: never called.
    virtual int32_t ReservedSlot01() = 0;
    virtual int32_t ReservedSlot02() = 0;
    virtual int32_t ReservedSlot03() = 0;
    virtual int32_t ReservedSlot04() = 0;
    virtual int32_t ReservedSlot05() = 0;
    virtual int32_t ReservedSlot06() = 0;
    virtual int32_t ReservedSlot07() = 0;
    virtual int32_t ReservedSlot08() = 0;
    virtual int32_t ReservedSlot09() = 0;
    virtual int32_t ReservedSlot10() = 0;
    virtual int32_t ReservedSlot11() = 0;
    virtual int32_t ReservedSlot12() = 0;
    virtual int32_t ReservedSlot13() = 0;
    virtual int32_t ReservedSlot14() = 0;

    // Fills `table` from its first entry with the attached devices. On entry `*count` is the
    // table's capacity in entries; on success it is the number of entries filled. Returns 0
    // on success, any other value on failure.
    virtual int32_t EnumDevices(FpdDeviceEntry* table, int32_t* count) = 0;

protected:
    ~IFpdConnection() = default;
};

// CreateFpdConnectionObj: makes a connection object; null when none can be made.
using CreateFpdConnectionObjFn = IFpdConnection* (*)();
// DestroyFpdConnectionObj: ends a connection object made by CreateFpdConnectionObj. The
// result is not used.
using DestroyFpdConnectionObjFn = int32_t (*)(IFpdConnection* connection);

#endif
