// The library's two C entry points. No exception leaves them.
#include <fpdscan/fpdscan.h>

#include "scanner/scanner_impl.h"

extern "C" FPDSCAN_EXPORT IDetectorScanner* CreateScannerObj() {
    try {
        return CScannerImpl::Create();
    } catch (...) {
        return nullptr;  // no memory, or the socket layer's I/O service could not be made
    }
}

extern "C" FPDSCAN_EXPORT void DestroyScannerObj(IDetectorScanner* scanner) {
    delete scanner;
}
