#include "usb/sysdll.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "usb/fpd_connection.h"
#include "usb/usb_device_record_builder.h"

namespace libutil {

namespace {

constexpr char kUsbConnectionLibrary[] = "Morvane.dll";

// Ends the connection object on every way out of the listing, exceptions included.
class ConnectionGuard {
public:
    ConnectionGuard(IFpdConnection* connection, DestroyFpdConnectionObjFn destroy)
        : m_connection(connection), m_destroy(destroy) {}
    ~ConnectionGuard() { m_destroy(m_connection); }
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

private:
    IFpdConnection* m_connection;
    DestroyFpdConnectionObjFn m_destroy;
};

}  // namespace

sysdll::sysdll() : sysdll(kUsbConnectionLibrary) {}

sysdll::sysdll(const char* fileName) : m_module(nullptr) {
    try {
        Load(fileName);
    } catch (...) {
        // A library that cannot be loaded shows as a holder without one. The unwind of a
        // thread being cancelled is no exception (no exception_ptr) and goes on.
        if (!std::current_exception()) throw;
    }
}

sysdll::~sysdll() { Unload(); }

void sysdll::Load(const char* fileName) {
    // The new library is loaded before the old one is freed, so that reloading the same
    // file does not unmap and map it again.
    platform::ModuleHandle loaded = platform::LoadLibraryA(fileName);
    const uint32_t error = platform::GetLastError();
    Unload();
    m_module = loaded;
    if (m_module == nullptr) {
        char message[512] = {};
        std::snprintf(message, sizeof message, "Load library failed, error code:%ld",
                      static_cast<long>(error));
        throw std::runtime_error(message);
    }
}

void sysdll::Unload() {
    if (m_module == nullptr) return;
    platform::FreeLibrary(m_module);
    m_module = nullptr;
}

bool sysdll::IsLoaded() const { return m_module != nullptr; }

int32_t sysdll::ListDevices(std::vector<UsbDeviceRecord>& devices) {
    return ListDevices(devices, nullptr);
}

int32_t sysdll::ListDevices(std::vector<UsbDeviceRecord>& devices, bool* fromEnumeration) {
    if (fromEnumeration != nullptr) *fromEnumeration = false;
    if (m_module == nullptr) return FPD_E_USB_LIBRARY_NOT_LOADED;

    auto create = reinterpret_cast<CreateFpdConnectionObjFn>(
        platform::GetProcAddress(m_module, FPD_CREATE_CONNECTION_EXPORT));
    auto destroy = reinterpret_cast<DestroyFpdConnectionObjFn>(
        platform::GetProcAddress(m_module, FPD_DESTROY_CONNECTION_EXPORT));
    if (create == nullptr || destroy == nullptr) return FPD_E_USB_LIBRARY_INCOMPLETE;

    // The table is made before the connection object, so that running out of memory here
    // leaves no object behind. Value-initialisation sets every byte to 0.
    std::vector<FpdDeviceEntry> table(kFpdDeviceTableCapacity);

    IFpdConnection* connection = create();
    if (connection == nullptr) return FPD_E_NO_CONNECTION_OBJECT;
    ConnectionGuard guard(connection, destroy);

    int32_t count = kFpdDeviceTableCapacity;
    const int32_t result = connection->EnumDevices(table.data(), &count);
    if (result != 0) {
        if (fromEnumeration != nullptr) *fromEnumeration = true;
        return result;
    }

    // The count comes from the other library; never read beyond the table it was given.
    const int32_t filled = std::clamp<int32_t>(count, 0, kFpdDeviceTableCapacity);
    for (int32_t i = 0; i < filled; ++i) {
        UsbDeviceRecord record;
        if (MakeUsbDeviceRecord(table[static_cast<std::size_t>(i)], &record))
            devices.push_back(record);
    }
    return 0;
}

}  // namespace libutil
