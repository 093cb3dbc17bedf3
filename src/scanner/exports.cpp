// The library's two C entry points. No exception leaves them.
#include <fpdscan/fpdscan.h>

#include <exception>

#include "scanner/scanner_impl.h"

extern "C" FPDSCAN_EXPORT IDetectorScanner* CreateScannerObj() {
    try {
        return CScannerImpl::Create();
    } catch (...) {
        if (!std::current_exception()) throw;  // the unwind of a thread being cancelled
        return nullptr;  // no memory, or the socket layer's I/O service could not be made
    }
}

extern "C" FPDSCAN_EXPORT void DestroyScannerObj(IDetectorScanner* scanner) {
    // Every scanner comes from CreateScannerObj, so every scanner is a CScannerImpl.
    if (scanner != nullptr) static_cast<CScannerImpl*>(scanner)->Destroy();
}
