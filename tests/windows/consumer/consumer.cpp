// Links both DLLs through their import libraries: makes and ends a scanner through the C++
// entry points, and reads the C interface's version and a result text. Sends nothing.
#include <fpdscan/fpdscan.h>
#include <fpdscan/fpdscan_c.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    IDetectorScanner* scanner = CreateScannerObj();
    if (scanner == nullptr) return std::puts("no scanner"), 1;
    const int32_t unknownKind = scanner->Scan(7, nullptr);
    DestroyScannerObj(scanner);
    std::printf("fpdscan-c %s; Scan of an unknown kind: %d (%s)\n", fpdscan_version(),
                static_cast<int>(unknownKind), fpdscan_result_text(unknownKind));
    const bool ok = unknownKind == FPD_E_NO_SCAN_CALLBACK &&
                    argc == 2 && std::strcmp(fpdscan_version(), argv[1]) == 0;
    return ok ? 0 : 1;
}
