// Layouts that the three targets disagree on, for the check's own test: a virtual destructor
// before the operations (one table slot under Microsoft's ABI, two under Itanium's), one
// before EnumDevices, and a long in a record (4 bytes on Windows, 8 on Linux).
#include <cstddef>
#include <cstdint>

struct NetDeviceRecord {
    int32_t productCode;
    long configByte;
    char serialNumber[64];
};
struct UsbDeviceRecord {
    int32_t productCode;
    char name[32];
};
struct FpdDeviceEntry {
    unsigned char header[12];
    char name[1036];
};
typedef void (*ScanCallback)(int32_t kind, const void* record);
typedef void (*NetDeviceCallback)(const NetDeviceRecord* record);

class IDetectorScanner {
public:
    virtual ~IDetectorScanner() {}
    virtual int32_t SetScanCallback(ScanCallback callback) = 0;
    virtual int32_t SetNetworkCallback(NetDeviceCallback callback) = 0;
    virtual int32_t Scan(int32_t kind, const char* address) = 0;
    virtual int32_t ScanNetwork(const char* localAddress, int32_t generation) = 0;
};

class IFpdConnection {
public:
    virtual int32_t ReservedSlot01() = 0;
    virtual ~IFpdConnection() {}
    virtual int32_t EnumDevices(FpdDeviceEntry* table, int32_t* count) = 0;
};
