// The C interface's entry points. No exception leaves them.
#include <fpdscan/fpdscan.h>
#include <fpdscan/fpdscan_c.h>

#include "capi/adapter_listing.h"
#include "capi/capi_scanner.h"
#include "capi/placement.h"

namespace {

// The calls that take a handle answer a null one here, then cast the rest to CapiScanner and
// forward; refusing calls during a destroy is left to that object's own guard. The other calls
// need no scanner: they pass their arguments to free functions of capi or return constant text. A
// host obtains its handle from fpdscan_create and ends with fpdscan_destroy.
capi::CapiScanner* Cast(fpdscan_scanner* scanner) {
    // An unchecked downcast, valid because CapiScanner derives from the empty fpdscan_scanner and
    // Create makes the handles; a pointer from elsewhere would be undefined behaviour.
    return static_cast<capi::CapiScanner*>(scanner);
}

#define FPDSCAN_C_TEXT(x) #x
// The extra macro level lets the version macros expand before # quotes them; used directly,
// FPDSCAN_C_TEXT would quote their names. Values 1, 2 and 3 give adjacent literals that join as
// "1.2.3".
#define FPDSCAN_C_VERSION_TEXT(major, minor, patch) \
    FPDSCAN_C_TEXT(major) "." FPDSCAN_C_TEXT(minor) "." FPDSCAN_C_TEXT(patch)

}  // namespace

extern "C" {

FPDSCAN_C_API int32_t fpdscan_create(fpdscan_scanner** scanner) {
    if (scanner == nullptr) return FPDSCAN_E_INVALID_ARGUMENT;
    *scanner = capi::CapiScanner::Create();
    // On failure the caller's handle is already null, so passing it to fpdscan_destroy afterwards
    // is harmless.
    return *scanner != nullptr ? FPDSCAN_OK : FPDSCAN_E_CREATE_FAILED;
}

FPDSCAN_C_API void fpdscan_destroy(fpdscan_scanner* scanner) {
    // A null handle is ignored, as free does.
    if (scanner != nullptr) Cast(scanner)->Destroy();
}

FPDSCAN_C_API int32_t fpdscan_set_network_callback(fpdscan_scanner* scanner,
                                                   fpdscan_net_callback callback, void* user_data) {
    if (scanner == nullptr) return FPDSCAN_E_INVALID_ARGUMENT;
    return Cast(scanner)->SetNetworkCallback(callback, user_data);
}

FPDSCAN_C_API int32_t fpdscan_set_usb_callback(fpdscan_scanner* scanner,
                                               fpdscan_usb_callback callback, void* user_data) {
    if (scanner == nullptr) return FPDSCAN_E_INVALID_ARGUMENT;
    return Cast(scanner)->SetUsbCallback(callback, user_data);
}

FPDSCAN_C_API int32_t fpdscan_scan_network(fpdscan_scanner* scanner, const char* local_address,
                                           int32_t generation) {
    if (scanner == nullptr) return FPDSCAN_E_INVALID_ARGUMENT;
    // The address and generation go through unchecked; only the handle is tested here.
    return Cast(scanner)->ScanNetwork(local_address, generation);
}

FPDSCAN_C_API int32_t fpdscan_send_failures(fpdscan_scanner* scanner,
                                            fpdscan_send_failure* failures, size_t capacity,
                                            uint32_t* requests, uint32_t* failed) {
    // A null array passes with capacity 0 but not with capacity 4. A null requests is passed on,
    // whereas failed is required.
    if (scanner == nullptr || failed == nullptr || (failures == nullptr && capacity > 0))
        return FPDSCAN_E_INVALID_ARGUMENT;
    return Cast(scanner)->SendFailures(failures, capacity, requests, failed);
}

FPDSCAN_C_API int32_t fpdscan_scan_usb(fpdscan_scanner* scanner, int32_t* vendor_result) {
    // Cleared before the handle test, so a refused call also leaves a defined value.
    if (vendor_result != nullptr) *vendor_result = 0;
    if (scanner == nullptr) return FPDSCAN_E_INVALID_ARGUMENT;
    return Cast(scanner)->ScanUsb(vendor_result);
}

FPDSCAN_C_API int32_t fpdscan_list_adapters(fpdscan_adapter* adapters, size_t capacity,
                                            size_t* count) {
    return capi::ListAdapters(&libutil::platform::GetAdaptersInfo, adapters, capacity, count);
}

FPDSCAN_C_API const char* fpdscan_result_text(int32_t code) {
    // The texts are string literals: they stay valid for the life of the library and must not be
    // freed. Unlisted codes get a text too, so the result is not null.
    switch (code) {
        case FPDSCAN_OK:
            return "success";
        case FPDSCAN_E_NO_CONNECTION_OBJECT:
            return "the USB connection library made no connection object";
        case FPDSCAN_E_NO_SCAN_CALLBACK:
            return "no scan callback is installed";
        case FPDSCAN_E_USB_LIBRARY_NOT_LOADED:
            return "the USB connection library cannot be loaded";
        case FPDSCAN_E_USB_LIBRARY_INCOMPLETE:
            return "the USB connection library lacks one of its two entry points";
        case FPDSCAN_E_SCAN_FAILED:
            return "the scan failed (an address text that is not an IPv4 address, or no memory)";
        case FPDSCAN_E_SEND_INCOMPLETE:
            return "the request was not sent whole from that address (fpdscan_send_failures "
                   "names the cause: not an address of this machine, its port not free, or out "
                   "of file descriptors)";
        case FPDSCAN_E_INVALID_ARGUMENT:
            return "invalid argument (a null pointer, a scanner being destroyed, or a generation "
                   "other than 0, 4 and 5)";
        case FPDSCAN_E_CREATE_FAILED:
            return "the scanner could not be made (no memory, or the socket layer could not be "
                   "started)";
        case FPDSCAN_E_USB_ENUMERATION:
            return "the USB connection library's device enumeration failed";
        case FPDSCAN_E_ADAPTER_LIST:
            return "the list of local adapters cannot be read";
        default:
            return "unknown result code";
    }
}

FPDSCAN_C_API const char* fpdscan_model_name(int32_t product_code) {
    // Null for an unlisted code, unlike fpdscan_result_text: 229 gives "model 4", 0 gives null.
    return capi::ModelName(product_code);
}

FPDSCAN_C_API int32_t fpdscan_place_device(const fpdscan_net_device* device,
                                           const fpdscan_adapter* adapters, size_t count,
                                           const char* loopback_address,
                                           fpdscan_placement* placement) {
    return capi::PlaceDevice(device, adapters, count, loopback_address, placement);
}

FPDSCAN_C_API const char* fpdscan_version(void) {
    return FPDSCAN_C_VERSION_TEXT(FPDSCAN_VERSION_MAJOR, FPDSCAN_VERSION_MINOR,
                                  FPDSCAN_VERSION_PATCH);
}

}  // extern "C"
