// fpdscan: discovery of flat-panel X-ray detectors on the local IPv4 networks and on USB.
//
// Calling order for a host:
//   1. CreateScannerObj()
//   2. SetScanCallback()     required before any Scan()
//   3. SetNetworkCallback()  needed to receive network finds
//   4. any number of Scan() / ScanNetwork() calls
//   5. DestroyScannerObj()
//
// Threads: the host calls one scanner from one thread at a time. ScanCallback runs on the
// host's thread inside Scan(). NetDeviceCallback runs on the scanner's own drain thread,
// never on the host's thread, in batches about every 100 ms, and may run while the host is
// inside any operation. A record pointer handed to a callback is valid only until the
// callback returns; copy what you keep. No callback runs after DestroyScannerObj returns.
//
// This header depends on nothing but the C++ standard library and fpdscan_version.h beside it.
#ifndef FPDSCAN_FPDSCAN_H
#define FPDSCAN_FPDSCAN_H

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#if defined(BUILDING_FPDSCAN)
#define FPDSCAN_EXPORT __declspec(dllexport)
#elif defined(USING_FPDSCAN)
#define FPDSCAN_EXPORT __declspec(dllimport)
#else
#define FPDSCAN_EXPORT
#endif
#else
#define FPDSCAN_EXPORT __attribute__((visibility("default")))
#endif

// Library version, also the package version: FPDSCAN_VERSION_MAJOR, _MINOR and _PATCH, made by
// the build from the project's VERSION file.
#include <fpdscan/fpdscan_version.h>

// Kinds of scan, for Scan() and for the kind argument of ScanCallback.
enum ScanKind : int32_t {
    ScanKind_Network = 1,
    ScanKind_Usb = 2,
};

// Result codes of the scanner operations. Scan() with ScanKind_Usb may also return any other
// value: the USB connection library's own enumeration result, passed on unchanged.
enum FpdResult : int32_t {
    FPD_OK = 0,
    FPD_E_NO_CONNECTION_OBJECT = 2,  // the USB connection library made no connection object
    FPD_E_NO_SCAN_CALLBACK = 6,      // Scan() without an installed ScanCallback
    FPD_E_USB_LIBRARY_NOT_LOADED = 9,    // the USB connection library cannot be loaded
    FPD_E_USB_LIBRARY_INCOMPLETE = 10,   // it lacks one of its two entry points
    FPD_E_SCAN_FAILED = 20,          // bad kind, kind 1 without address, or the scan failed
    FPD_E_SEND_INCOMPLETE = 32,      // a single-address scan sent less than the whole request
};

// Device record of a network find. Little-endian, no gaps; every byte not named is zero.
struct NetDeviceRecord {
    int32_t productCode;             // 0 to 65535
    int32_t configByte;              // configuration replies: block byte 226; otherwise 0
    char serialNumber[64];           // 13 or 19 characters, then a zero byte
    char ipAddress[64];              // the replying sender's IPv4 address text
    unsigned char configBlock[512];  // configuration replies: the block; otherwise zeros
    int32_t reserved;                // always 0
};

// Device record of a USB find (ScanCallback with kind ScanKind_Usb).
struct UsbDeviceRecord {
    int32_t productCode;       // product code of the model letter; 0 when unknown
    char name[32];             // first 32 bytes of the device name; no terminator if 32+ long
    unsigned char knownModel;  // 1 when productCode is not 0
    unsigned char reserved[219];
};

static_assert(sizeof(NetDeviceRecord) == 652, "NetDeviceRecord is 652 bytes");
static_assert(offsetof(NetDeviceRecord, productCode) == 0, "layout");
static_assert(offsetof(NetDeviceRecord, configByte) == 4, "layout");
static_assert(offsetof(NetDeviceRecord, serialNumber) == 8, "layout");
static_assert(offsetof(NetDeviceRecord, ipAddress) == 72, "layout");
static_assert(offsetof(NetDeviceRecord, configBlock) == 136, "layout");
static_assert(offsetof(NetDeviceRecord, reserved) == 648, "layout");

static_assert(sizeof(UsbDeviceRecord) == 256, "UsbDeviceRecord is 256 bytes");
static_assert(offsetof(UsbDeviceRecord, productCode) == 0, "layout");
static_assert(offsetof(UsbDeviceRecord, name) == 4, "layout");
static_assert(offsetof(UsbDeviceRecord, knownModel) == 36, "layout");
static_assert(offsetof(UsbDeviceRecord, reserved) == 37, "layout");

// Called on the host's thread inside Scan(), once per USB device, with kind ScanKind_Usb and
// a pointer to a UsbDeviceRecord valid only during the call. The USB connection library's
// device table holds 100 entries: a listing covers at most 100 attached devices.
typedef void (*ScanCallback)(int32_t kind, const void* record);

// Called on the scanner's drain thread for each valid network reply; the record is valid only
// during the call.
//
// What a callback may do: copy the record, hand it to another thread, call the scanner's
// operations, and call DestroyScannerObj on its own scanner ("stop once it is found") or on
// another scanner of the process ("the first to find it stops the others"), also when that
// scanner's callback destroys this one at the same time. A destroy from a callback never
// waits for the other scanner's drain thread: it waits up to 200 ms for a callback of the
// scanner it destroys to return (not for one that is itself inside a DestroyScannerObj,
// which may be waiting for this one), closes that scanner's port and returns; no callback of
// it begins afterwards, and its memory is freed by its own drain thread once that thread has
// left its callback. Keep the library loaded until every callback has returned.
//
// What a callback must not do: call DestroyScannerObj twice for one scanner, or leave by
// longjmp (or any jump that skips the library's frames); both are undefined.
//
// An exception thrown by the callback is caught and dropped by the scanner: it costs only the
// record it was thrown for, and the next record is delivered as usual. Nothing reports it.
//
// A callback must return promptly and must not wait for the host's thread. One that is still
// running 200 ms after DestroyScannerObj began is ended by force: on Linux its thread is
// cancelled (pthread_cancel) at its next blocking call, and its stack unwinds. That unwind
// runs destructors, so a std::lock_guard or std::unique_lock releases its mutex, and a plain
// blocking sleep simply ends. But in the callback, and in anything it calls:
//   - a catch (...) that does not rethrow aborts the process;
//   - a function declared noexcept calls std::terminate;
//   - a pthread_mutex locked without an RAII guard stays locked for ever;
//   - a callback that never reaches a blocking call is not ended, and DestroyScannerObj
//     waits for it.
// On Windows the thread is terminated without any unwinding: whatever it holds stays held.
typedef void (*NetDeviceCallback)(const NetDeviceRecord* record);

// The scanner. The order of the virtual operations is part of the binary contract. The
// destructor is declared last, so slots 0 to 3 of the table are the four operations both
// under the Itanium C++ ABI (GCC, clang, MinGW) and under Microsoft's (MSVC): the two ABIs
// differ only in the destructor entries after them, which a host never calls, since the
// scanner is freed with DestroyScannerObj. On x64 both use the one calling convention and
// the records are plain structs, so a host built with either compiler, or written in C
// with the table laid out by hand, calls the same DLL. For the same reason the USB
// connection library's object, which a scan calls, has no virtual destructor before its
// EnumDevices operation (slot 14, counted from 0 as above, under the Itanium, MinGW and
// Microsoft ABIs alike).
class IDetectorScanner {
public:
    // Installs the callback for USB finds (null: none). Returns FPD_OK.
    virtual int32_t SetScanCallback(ScanCallback callback) = 0;

    // Reopens the network endpoint if it was lost or never opened, then installs the
    // callback for network finds (null: none). Returns FPD_OK in every case.
    virtual int32_t SetNetworkCallback(NetDeviceCallback callback) = 0;

    // kind ScanKind_Network: broadcasts the discovery request in generations 4 and 5 from
    // the local address text `address` ("0.0.0.0": from every adapter); returns FPD_OK
    // whatever the send did, or FPD_E_SCAN_FAILED for a null address.
    // kind ScanKind_Usb: lists the USB devices, calling the ScanCallback once per device on
    // this thread before returning; returns FPD_OK, 2, 9, 10 or the USB library's result.
    // Any kind: FPD_E_NO_SCAN_CALLBACK when no ScanCallback is installed. Other kinds:
    // FPD_E_SCAN_FAILED.
    virtual int32_t Scan(int32_t kind, const char* address) = 0;

    // Broadcasts the discovery request of `generation` (4 or 5; 0: both, 4 first) from the
    // local IPv4 address text `localAddress`, or from every adapter when it is null or
    // "0.0.0.0". Returns at once; replies arrive through the NetDeviceCallback. Result:
    // FPD_OK; FPD_E_SEND_INCOMPLETE when a single address sent less than the request;
    // FPD_E_SCAN_FAILED when the scan failed (for example a text that is no IP address). An
    // IPv6 text such as "::1" is an IP address that no IPv4 socket can be bound to: it gives
    // FPD_E_SEND_INCOMPLETE here (the C interface reports FPDSCAN_E_SCAN_FAILED for it).
    virtual int32_t ScanNetwork(const char* localAddress, int32_t generation) = 0;

    virtual ~IDetectorScanner() {}
};

extern "C" {
// Creates a scanner, opens its network endpoint and starts its threads. Returns null when
// the scanner cannot be made. A network endpoint that cannot be opened is not reported:
// the scanner serves USB scans and retries the network on the next SetNetworkCallback or
// ScanNetwork.
FPDSCAN_EXPORT IDetectorScanner* CreateScannerObj();

// Stops the scanner's threads, closes its sockets and frees it. Null is ignored. No
// NetDeviceCallback runs after it returns; a callback still running when it begins is given
// 200 ms and then ended by force (see NetDeviceCallback).
//
// Called from inside a NetDeviceCallback, of this scanner or of another, it never waits for
// this scanner's drain thread, and the scanner is freed by that thread once its callback has
// returned (see NetDeviceCallback). A forced end of the calling thread while it runs waits
// until the destroy is done.
//
// Within one process every scanner sees every reply. Each scanner listens on port 27999 of
// every address and binds that port of the addresses it sends from, and the system hands a
// reply addressed to one address and port to one socket only, the one bound last; the
// scanner that receives such a reply hands a copy to every other scanner of this library in
// the process whose network is open, which delivers it as its own (a generation-5 frame is
// acknowledged once, by the scanner that received it). A broadcast reply reaches every
// scanner by itself. A scanner whose ring is full, or that is being destroyed, loses the
// copy. Scanners of different processes cannot share: two that scan from one address at the
// same time compete for the replies, and each may miss some.
//
// Calling it while another thread is inside an operation of the same scanner is misuse, as
// is any call on the scanner after it began. As a safety net, it waits for a ScanNetwork or
// SetNetworkCallback that another thread is already running to return. It must not be called
// from inside a ScanCallback.
FPDSCAN_EXPORT void DestroyScannerObj(IDetectorScanner* scanner);
}

#endif  // FPDSCAN_FPDSCAN_H
