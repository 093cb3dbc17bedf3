// A Windows host of fpdscan.dll, loading it at run time as Windows applications do: finds
// the two entry points with GetProcAddress, scans the network from one local address (and
// USB when asked), prints what answers and destroys the scanner.
//
//   x86_64-w64-mingw32-g++-posix -std=c++17 -static -I include
//       examples/windows/host_example.cpp -o host_example.exe   (one line)
//   cl /EHsc /std:c++17 /I include examples\windows\host_example.cpp
//   host_example.exe 192.168.10.5 2 [usb]    (scan from that address, listen 2 s)
//
// Only the public header is needed, for its records and interface; nothing is linked.
#include <windows.h>

#include <fpdscan/fpdscan.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using CreateFn = IDetectorScanner* (*)();
using DestroyFn = void (*)(IDetectorScanner*);

std::mutex g_mutex;
std::vector<NetDeviceRecord> g_found;

// Runs on the scanner's drain thread: copy the record, hand it over under a lock.
void OnNetworkDevice(const NetDeviceRecord* record) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_found.push_back(*record);
}

// Runs on this thread inside Scan.
void OnScan(int32_t kind, const void* record) {
    if (kind != ScanKind_Usb) return;
    const auto* usb = static_cast<const UsbDeviceRecord*>(record);
    std::printf("usb      product %-5d %.32s\n", static_cast<int>(usb->productCode), usb->name);
}

template <class Fn>
Fn Entry(HMODULE dll, const char* name) {
    // Through the generic function type, so that no compiler warns about the cast.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

}  // namespace

int main(int argc, char** argv) {
    const char* address = argc > 1 ? argv[1] : "0.0.0.0";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 2;
    const bool usb = argc > 3 && std::strcmp(argv[3], "usb") == 0;

    HMODULE dll = LoadLibraryA("fpdscan.dll");
    if (dll == nullptr) {
        std::fprintf(stderr, "fpdscan.dll cannot be loaded (error %lu)\n", GetLastError());
        return 2;
    }
    const auto create = Entry<CreateFn>(dll, "CreateScannerObj");
    const auto destroy = Entry<DestroyFn>(dll, "DestroyScannerObj");
    if (create == nullptr || destroy == nullptr) {
        std::fprintf(stderr, "fpdscan.dll lacks its entry points\n");
        FreeLibrary(dll);
        return 2;
    }
    IDetectorScanner* scanner = create();
    if (scanner == nullptr) {
        std::fprintf(stderr, "CreateScannerObj made no scanner\n");
        FreeLibrary(dll);
        return 2;
    }
    scanner->SetScanCallback(&OnScan);
    scanner->SetNetworkCallback(&OnNetworkDevice);
    int status = 0;
    if (usb) {
        const int32_t code = scanner->Scan(ScanKind_Usb, nullptr);
        if (code != FPD_OK) std::fprintf(stderr, "USB scan: result %d\n", static_cast<int>(code));
    }
    const int32_t code = scanner->ScanNetwork(address, 0);
    if (code != FPD_OK) {
        std::fprintf(stderr, "network scan from %s: result %d\n", address, static_cast<int>(code));
        status = 2;
    }
    Sleep(static_cast<DWORD>(seconds > 0 ? seconds : 0) * 1000);
    destroy(scanner);  // no callback runs after it returns
    FreeLibrary(dll);

    for (const NetDeviceRecord& r : g_found)
        std::printf("network  %-15s product %-5d %s\n", r.ipAddress, static_cast<int>(r.productCode),
                    r.serialNumber);
    std::printf("%zu network replies\n", g_found.size());
    return status;
}
