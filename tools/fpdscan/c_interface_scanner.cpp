/*
 * Adapts a scanner handle of the C interface to IDetectorScanner. Calls go down to the fpdscan
 * functions, and their result codes are translated on the way back where the C++ side has no
 * equal. Finds come up through two static callbacks: network finds go to the DeviceSink without
 * touching the object, and USB finds reach the stored ScanCallback through the object's address
 * given as user data. After a network scan, the requests that failed to go out can be fetched as
 * one line of text.
 */
#include "c_interface_scanner.h"

#include <fpdscan/fpdscan_c.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "device_sink.h"
#include "terminal_text.h"

namespace fpdcli {

namespace {

class CInterfaceScanner final : public IDetectorScanner {
public:
    explicit CInterfaceScanner(fpdscan_scanner* scanner) : m_scanner(scanner) {
        // The object's address stays registered with the handle until the destructor destroys the
        // handle, so the object has to stay where it was made.
        fpdscan_set_usb_callback(m_scanner, OnUsbDevice, this);
    }
    ~CInterfaceScanner() override { fpdscan_destroy(m_scanner); }
    // A copy would destroy the same handle a second time, and the USB callback would still point
    // at the first object.
    CInterfaceScanner(const CInterfaceScanner&) = delete;
    CInterfaceScanner& operator=(const CInterfaceScanner&) = delete;

    int32_t SetScanCallback(ScanCallback callback) override {
        m_scanCallback = callback;
        return FPD_OK;
    }

    int32_t SetNetworkCallback(NetDeviceCallback callback) override {
        // No user data is needed, as OnNetDevice uses no state of the object. The given pointer is
        // just tested for null and is neither stored nor called.
        fpdscan_set_network_callback(m_scanner, callback != nullptr ? OnNetDevice : nullptr,
                                     nullptr);
        return FPD_OK;
    }

    int32_t Scan(int32_t kind, const char* address) override {
        // Asked for even with a network scan, whose finds do not use this callback; ScanNetwork
        // called directly makes no such check.
        if (m_scanCallback == nullptr) return FPD_E_NO_SCAN_CALLBACK;
        if (kind == ScanKind_Network)
            return address != nullptr ? ScanNetwork(address, 0) : FPD_E_SCAN_FAILED;
        if (kind != ScanKind_Usb) return FPD_E_SCAN_FAILED;
        int32_t vendorResult = 0;
        const int32_t rc = fpdscan_scan_usb(m_scanner, &vendorResult);
        // The C++ interface hands on the USB library's own code of a failed enumeration.
        return rc == FPDSCAN_E_USB_ENUMERATION ? vendorResult : rc;
    }

    // The C interface's own codes below 0 have no C++ counterpart; the run tells a failed
    // scan by its code 20.
    int32_t ScanNetwork(const char* localAddress, int32_t generation) override {
        const int32_t rc = fpdscan_scan_network(m_scanner, localAddress, generation);
        return rc == FPDSCAN_E_INVALID_ARGUMENT ? FPD_E_SCAN_FAILED : rc;
    }

    std::string SendFailures() const {
        fpdscan_send_failure first[FPDSCAN_SEND_FAILURES_KEPT];
        uint32_t requests = 0;
        uint32_t failed = 0;
        // A failed query and a scan without failures both give the empty text, so the caller
        // cannot tell them apart.
        if (fpdscan_send_failures(m_scanner, first, FPDSCAN_SEND_FAILURES_KEPT, &requests,
                                  &failed) != FPDSCAN_OK ||
            failed == 0)
            return "";
        std::string causes;
        // The count covers every failure, but the array holds no more than the kept limit, so
        // reading up to failed could run past its end. When entries had to be left out, the list
        // closes with ", ...".
        const uint32_t kept = failed < FPDSCAN_SEND_FAILURES_KEPT ? failed
                                                                   : FPDSCAN_SEND_FAILURES_KEPT;
        for (uint32_t i = 0; i < kept; ++i) {
            if (i > 0) causes += ", ";
            causes += TerminalText(FieldText(first[i].address, sizeof first[i].address)) + ": " +
                      TerminalText(FieldText(first[i].reason, sizeof first[i].reason));
        }
        if (failed > kept) causes += ", ...";
        return std::to_string(failed) + " of " + std::to_string(requests) +
               " requests could not be sent (" + causes + ")";
    }

private:
    static std::string FieldText(const char* field, std::size_t size) {
        // A field filled to its last byte has no terminator, so the search is bounded by the
        // array's size and the whole field is then taken.
        const void* end = std::memchr(field, '\0', size);
        return std::string(field, end != nullptr ? static_cast<const char*>(end) - field : size);
    }

    static void OnNetDevice(const fpdscan_net_device* device, void*) {
        DeviceSink::OnCNetDevice(device);
    }

    static void OnUsbDevice(const fpdscan_usb_device* device, void* userData) {
        const auto* self = static_cast<const CInterfaceScanner*>(userData);
        if (device == nullptr || self->m_scanCallback == nullptr) return;
        // The two USB records share one layout.
        UsbDeviceRecord record;
        // The byte copy below relies on equal layouts; a difference in size stops the build here,
        // though fields swapped at equal size would pass unnoticed.
        static_assert(sizeof record == sizeof *device, "same USB record");
        std::memcpy(&record, device, sizeof record);
        self->m_scanCallback(ScanKind_Usb, &record);
    }

    fpdscan_scanner* const m_scanner;
    ScanCallback m_scanCallback = nullptr;
};

}  // namespace

IDetectorScanner* CreateCInterfaceScanner() {
    fpdscan_scanner* scanner = nullptr;
    if (fpdscan_create(&scanner) != FPDSCAN_OK || scanner == nullptr) return nullptr;
    return new CInterfaceScanner(scanner);
}

void DestroyCInterfaceScanner(IDetectorScanner* scanner) { delete scanner; }

// The cast is unchecked: a scanner of another class, even one with the same interface, must not be
// passed here.
std::string CInterfaceSendFailures(IDetectorScanner* scanner) {
    return scanner != nullptr ? static_cast<CInterfaceScanner*>(scanner)->SendFailures() : "";
}

}  // namespace fpdcli
