// A host built as a Microsoft C++ compiler builds it: clang for x86_64-pc-windows-msvc, linked
// by lld-link, with no Microsoft header, library or runtime: freestanding, calling only
// KERNEL32. It includes the public header as it stands and calls IDetectorScanner through
// ordinary C++ virtual calls, so the table it calls through is laid out by the Microsoft ABI
// while the DLL's was laid out by MinGW's g++. It scans the stand-in USB library and a
// simulated detector pair in the neighbouring namespace (tests/windows/msvc_host_test.sh
// starts them) and checks every result code and every field of every record.
// FPDSCAN_HOST_LINKED: linked against fpdscan.lib; otherwise LoadLibraryA/GetProcAddress.
// Exit status 0 when every check passed, 1 otherwise, 3 outside a namespace of the test's own.
#include <fpdscan/fpdscan.h>

typedef unsigned long Dword;  // 32 bits under the Microsoft ABI

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
__declspec(dllimport) Dword __stdcall GetLastError();
__declspec(dllimport) void* __stdcall GetStdHandle(Dword which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, Dword size,
                                              Dword* written, void* overlapped);
__declspec(dllimport) Dword __stdcall GetEnvironmentVariableA(const char* name, char* value,
                                                              Dword size);
__declspec(dllimport) void __stdcall Sleep(Dword milliseconds);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned code);

// The compiler may turn a record copy into calls of these; nothing else provides them here.
void* memcpy(void* to, const void* from, size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
    return to;
}
void* memset(void* to, int value, size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(value);
    return to;
}
}

namespace {

// The simulated detectors of tests/windows/msvc_host_test.sh, and the stand-in USB
// library's devices that it names in FAKE_MORVANE_DEVICES.
constexpr const char* kFrom = "10.77.9.1";
constexpr const char* kDetectorAddress = "10.77.9.2";
constexpr const char* kSerial4 = "MSVCHOSTGEN41";
constexpr const char* kSerial5 = "MSVCHOSTGEN52";
constexpr int32_t kConfig5 = 3;

int g_failures = 0;

void Write(const char* text) {
    Dword n = 0;
    while (text[n] != '\0') ++n;
    Dword written = 0;
    WriteFile(GetStdHandle(static_cast<Dword>(-11)), text, n, &written, nullptr);
}

void WriteInt(long long value) {
    char digits[24];
    int i = sizeof digits - 1;
    digits[i] = '\0';
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    do {
        digits[--i] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits[--i] = '-';
    Write(digits + i);
}

void Check(const char* what, bool ok) {
    Write(ok ? "ok    " : "WRONG ");
    Write(what);
    Write("\n");
    if (!ok) ++g_failures;
}

void ExpectCode(const char* what, int32_t got, int32_t want) {
    Write(got == want ? "ok    " : "WRONG ");
    Write(what);
    Write(": ");
    WriteInt(got);
    if (got != want) {
        Write(", expected ");
        WriteInt(want);
        ++g_failures;
    }
    Write("\n");
}

bool SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// The text, then only zero bytes up to the field's end.
bool FieldHolds(const char* field, size_t size, const char* text) {
    size_t i = 0;
    for (; text[i] != '\0'; ++i)
        if (i >= size || field[i] != text[i]) return false;
    for (; i < size; ++i)
        if (field[i] != '\0') return false;
    return true;
}

bool AllZero(const unsigned char* bytes, size_t size, size_t except = static_cast<size_t>(-1)) {
    for (size_t i = 0; i < size; ++i)
        if (i != except && bytes[i] != 0) return false;
    return true;
}

bool InNamespaceOfItsOwn() {
    char inner[256], outer[256];
    const Dword n = GetEnvironmentVariableA("FPDSCAN_INNER_NETNS", inner, sizeof inner);
    const Dword m = GetEnvironmentVariableA("FPDSCAN_OUTER_NETNS", outer, sizeof outer);
    return n > 0 && n < sizeof inner && m > 0 && m < sizeof outer && !SameText(inner, outer);
}

// USB records arrive on the host's thread inside Scan.
struct UsbFind {
    int32_t kind;
    UsbDeviceRecord record;
};
UsbFind g_usb[8];
int g_usbCount = 0;

void OnScan(int32_t kind, const void* record) {
    if (g_usbCount < 8) {
        g_usb[g_usbCount].kind = kind;
        g_usb[g_usbCount].record = *static_cast<const UsbDeviceRecord*>(record);
    }
    ++g_usbCount;
}

// Network records arrive on the scanner's drain thread: each slot is claimed atomically and
// published once filled.
NetDeviceRecord g_net[32];
int g_netClaimed = 0;
int g_netReady[32];

void OnNetwork(const NetDeviceRecord* record) {
    const int slot = __atomic_fetch_add(&g_netClaimed, 1, __ATOMIC_RELAXED);
    if (slot >= 32) return;
    g_net[slot] = *record;
    __atomic_store_n(&g_netReady[slot], 1, __ATOMIC_RELEASE);
}

int NetCount() {
    const int claimed = __atomic_load_n(&g_netClaimed, __ATOMIC_ACQUIRE);
    return claimed < 32 ? claimed : 32;
}

const NetDeviceRecord* FindSerial(const char* serial) {
    for (int i = 0; i < NetCount(); ++i)
        if (__atomic_load_n(&g_netReady[i], __ATOMIC_ACQUIRE) &&
            SameText(g_net[i].serialNumber, serial))
            return &g_net[i];
    return nullptr;
}

void CheckUsb() {
    Check("two USB records: the camera is skipped", g_usbCount == 2);
    struct Want {
        int32_t code;
        const char* name;
    };
    const Want want[2] = {{146, "vornC-100 mobile"}, {229, "vorn4 wide"}};
    for (int i = 0; i < 2 && i < g_usbCount; ++i) {
        const UsbDeviceRecord& r = g_usb[i].record;
        Write("      USB record: product ");
        WriteInt(r.productCode);
        Write(", name ");
        Write(want[i].name);
        Write("\n");
        Check("  its kind is ScanKind_Usb", g_usb[i].kind == ScanKind_Usb);
        Check("  its product code", r.productCode == want[i].code);
        Check("  its name, then zero bytes", FieldHolds(r.name, sizeof r.name, want[i].name));
        Check("  its model is known", r.knownModel == 1);
        Check("  its reserved bytes are zero", AllZero(r.reserved, sizeof r.reserved));
    }
}

void CheckNetworkRecord(const char* serial, int32_t code, int32_t config) {
    const NetDeviceRecord* r = FindSerial(serial);
    Write("      network record ");
    Write(serial);
    Write(r ? " arrived\n" : " did not arrive\n");
    if (r == nullptr) {
        ++g_failures;
        return;
    }
    Check("  its product code", r->productCode == code);
    Check("  its configuration byte", r->configByte == config);
    Check("  its serial, then zero bytes", FieldHolds(r->serialNumber, 64, serial));
    Check("  its sender address", FieldHolds(r->ipAddress, 64, kDetectorAddress));
    if (config == 0)
        Check("  no configuration block", AllZero(r->configBlock, 512));
    else
        Check("  the block holds the configuration byte at 226", r->configBlock[226] == config);
    Check("  its reserved field is zero", r->reserved == 0);
}

typedef IDetectorScanner* (*CreateFn)();
typedef void (*DestroyFn)(IDetectorScanner*);

int Run() {
    if (!InNamespaceOfItsOwn()) {
        Write("msvc_host: not inside a network namespace of the test's own; refusing to scan\n");
        return 3;
    }
#if defined(FPDSCAN_HOST_LINKED)
    Write("fpdscan.dll linked through fpdscan.lib\n");
    CreateFn create = &CreateScannerObj;
    DestroyFn destroy = &DestroyScannerObj;
#else
    void* dll = LoadLibraryA("fpdscan.dll");
    if (dll == nullptr) {
        Write("fpdscan.dll not loaded: error ");
        WriteInt(GetLastError());
        Write("\n");
        return 1;
    }
    Write("fpdscan.dll loaded by LoadLibraryA\n");
    auto create = reinterpret_cast<CreateFn>(GetProcAddress(dll, "CreateScannerObj"));
    auto destroy = reinterpret_cast<DestroyFn>(GetProcAddress(dll, "DestroyScannerObj"));
    if (create == nullptr || destroy == nullptr) {
        Write("an entry point is missing\n");
        return 1;
    }
#endif
    IDetectorScanner* scanner = create();
    if (scanner == nullptr) {
        Write("no scanner\n");
        return 1;
    }
    ExpectCode("Scan(USB) without a scan callback", scanner->Scan(ScanKind_Usb, nullptr),
               FPD_E_NO_SCAN_CALLBACK);
    ExpectCode("Scan(network) without a scan callback", scanner->Scan(ScanKind_Network, kFrom),
               FPD_E_NO_SCAN_CALLBACK);
    ExpectCode("SetScanCallback", scanner->SetScanCallback(&OnScan), FPD_OK);
    ExpectCode("SetNetworkCallback", scanner->SetNetworkCallback(&OnNetwork), FPD_OK);
    ExpectCode("Scan(USB)", scanner->Scan(ScanKind_Usb, nullptr), FPD_OK);
    CheckUsb();
    ExpectCode("Scan of an unknown kind", scanner->Scan(7, kFrom), FPD_E_SCAN_FAILED);
    ExpectCode("Scan(network) without an address", scanner->Scan(ScanKind_Network, nullptr),
               FPD_E_SCAN_FAILED);
    ExpectCode("ScanNetwork from a text that is no address",
               scanner->ScanNetwork("not-an-address", 0), FPD_E_SCAN_FAILED);
    ExpectCode("ScanNetwork from an address not this machine's",
               scanner->ScanNetwork("10.77.200.1", 4), FPD_E_SEND_INCOMPLETE);

    // A datagram may be lost: the request goes out again each second, for up to 10 s.
    bool both = false;
    for (int round = 0; round < 10 && !both; ++round) {
        ExpectCode(round % 2 == 0 ? "ScanNetwork from 10.77.9.1, both generations"
                                  : "Scan(network) from 10.77.9.1",
                   round % 2 == 0 ? scanner->ScanNetwork(kFrom, 0)
                                  : scanner->Scan(ScanKind_Network, kFrom),
                   FPD_OK);
        for (int wait = 0; wait < 20 && !both; ++wait) {
            Sleep(50);
            both = FindSerial(kSerial4) != nullptr && FindSerial(kSerial5) != nullptr;
        }
    }
    CheckNetworkRecord(kSerial4, 229, 0);
    CheckNetworkRecord(kSerial5, 146, kConfig5);
    int others = 0;
    for (int i = 0; i < NetCount(); ++i)
        if (__atomic_load_n(&g_netReady[i], __ATOMIC_ACQUIRE) &&
            !SameText(g_net[i].serialNumber, kSerial4) &&
            !SameText(g_net[i].serialNumber, kSerial5))
            ++others;
    Check("no record of any other device", others == 0);

    destroy(scanner);
    const int atDestroy = NetCount();
    Sleep(300);
    Check("no network callback after DestroyScannerObj", NetCount() == atDestroy);
#if !defined(FPDSCAN_HOST_LINKED)
    FreeLibrary(dll);
#endif
    Write(g_failures == 0 ? "every check passed\n" : "some checks failed\n");
    return g_failures == 0 ? 0 : 1;
}

}  // namespace

extern "C" void __stdcall HostStart() { ExitProcess(static_cast<unsigned>(Run())); }
