// libutil::sysdll holds one loaded dynamic library, by default the USB connection library
// "Morvane.dll", and lists the USB devices through it. It owns the module handle: Unload or
// the destructor frees the library, once. It is neither copied nor shared.
#ifndef FPDSCAN_USB_SYSDLL_H
#define FPDSCAN_USB_SYSDLL_H

#include <cstdint>
#include <vector>

#include "fpdscan/fpdscan.h"
#include "platform/dynlib.h"

namespace libutil {

class sysdll {
public:
    // Loads "Morvane.dll". A failed load is swallowed: the holder then holds no library.
    sysdll();
    // Loads `fileName` (see Load). A failed load is swallowed as above.
    explicit sysdll(const char* fileName);
    virtual ~sysdll();

    sysdll(const sysdll&) = delete;
    sysdll& operator=(const sysdll&) = delete;

    // Loads the library `fileName` and holds it from now on, in place of any library held
    // before, which is freed. Throws std::runtime_error "Load library failed, error
    // code:<code>" with the loader's failure code (platform/dynlib.h) when the library
    // cannot be loaded; the holder then holds none.
    void Load(const char* fileName);

    // Frees the held library, if any; the holder then holds none.
    void Unload();

    // True while the holder holds a library.
    bool IsLoaded() const;

    // Asks the held USB connection library for its device table and appends to `devices` a
    // record for every entry whose name begins with the brand word, in table order. Result:
    // 0 when the table was read; 9 when no library is held; 10 when the library lacks one
    // of its two entry points; 2 when it made no connection object; otherwise the
    // enumeration's own nonzero result, with nothing appended. A count beyond the table's
    // 100 entries is taken as 100, a negative one as 0. Throws std::bad_alloc only when
    // memory runs out; the connection object is ended in every case.
    int32_t ListDevices(std::vector<UsbDeviceRecord>& devices);

    // As above; `*fromEnumeration` (when not null) is set to true exactly when the result is
    // the enumeration's own nonzero result, which may equal one of the holder's codes.
    int32_t ListDevices(std::vector<UsbDeviceRecord>& devices, bool* fromEnumeration);

private:
    platform::ModuleHandle m_module;
};

}  // namespace libutil

#endif
