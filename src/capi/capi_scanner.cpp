#include "capi/capi_scanner.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/system/error_code.hpp>

#include "scanner/scanner_impl.h"
#include "usb/sysdll.h"

namespace capi {

namespace {

static_assert(sizeof(fpdscan_net_device) == 912, "fpdscan_net_device is 912 bytes");
static_assert(offsetof(fpdscan_net_device, serial_number) == 8, "layout");
static_assert(offsetof(fpdscan_net_device, ip_address) == 72, "layout");
static_assert(offsetof(fpdscan_net_device, config_block) == 136, "layout");
static_assert(offsetof(fpdscan_net_device, generation) == 648, "layout");
static_assert(offsetof(fpdscan_net_device, received_us) == 656, "layout");
// The arrival follows the first layout's fields, which keep their places.
static_assert(offsetof(fpdscan_net_device, arrival_address) == 664, "layout");
static_assert(offsetof(fpdscan_net_device, arrival_netmask) == 680, "layout");
static_assert(offsetof(fpdscan_net_device, arrival_destination) == 696, "layout");
static_assert(offsetof(fpdscan_net_device, arrival_interface_index) == 712, "layout");
static_assert(offsetof(fpdscan_net_device, arrival_interface) == 720, "layout");
static_assert(offsetof(fpdscan_net_device, arrival_friendly_name) == 784, "layout");
static_assert(sizeof(fpdscan_usb_device) == sizeof(UsbDeviceRecord), "same record");
static_assert(offsetof(fpdscan_usb_device, name) == offsetof(UsbDeviceRecord, name), "layout");
static_assert(offsetof(fpdscan_usb_device, known_model) == offsetof(UsbDeviceRecord, knownModel),
              "layout");

// The unwind of a thread that is being cancelled is no exception and must go on.
void RethrowForcedUnwind() {
    if (!std::current_exception()) throw;
}

bool IsDottedIPv4(const char* text) {
    boost::system::error_code ec;
    const boost::asio::ip::address_v4 address = boost::asio::ip::make_address_v4(text, ec);
    return !ec && address.to_string() == text;
}

// The cause of a failed send in words; the descriptor table's exhaustion named as such,
// since the system's own text for it speaks of files.
void DescribeSendFailure(const boost::system::error_code& error, char (&reason)[108]) {
    std::string text;
    if (error == boost::asio::error::no_descriptors ||
        error == boost::system::errc::too_many_files_open_in_system) {
        text = "out of file descriptors (the process's or the system's limit is reached)";
    } else if (error == boost::system::errc::address_not_available) {
        text = "not an address of this machine";
    } else if (error == boost::asio::error::address_in_use) {
        text = "port 27999 of this address is held without address reuse";
    } else {
        text = error.message();
    }
    const std::size_t n = text.size() < sizeof reason - 1 ? text.size() : sizeof reason - 1;
    std::memcpy(reason, text.data(), n);
    std::memset(reason + n, 0, sizeof reason - n);
}

void CopyNetRecord(const NetDeviceRecord& record, const ReplyFacts& facts,
                   fpdscan_net_device* device) {
    std::memset(device, 0, sizeof *device);
    device->product_code = record.productCode;
    device->config_byte = record.configByte;
    std::memcpy(device->serial_number, record.serialNumber, sizeof device->serial_number);
    std::memcpy(device->ip_address, record.ipAddress, sizeof device->ip_address);
    std::memcpy(device->config_block, record.configBlock, sizeof device->config_block);
    device->generation = facts.generation;
    device->received_us = facts.receivedMicros;
}

}  // namespace

// Marks the calling thread as inside a callback (or a USB scan) of one scanner for its
// lifetime. The scopes of a thread form a stack; the scanner is freed by the scope that
// leaves it last after a destroy was requested.
class CapiScanner::CallbackScope {
public:
    // `holdsCall`: the scope lies inside an admitted interface call of the scanner (a USB
    // scan), which a destroy from its callback must not wait for.
    CallbackScope(CapiScanner* scanner, bool holdsCall)
        : m_scanner(scanner), m_outer(t_innermost), m_holdsCall(holdsCall) {
        t_innermost = this;
    }
    ~CallbackScope() {
        t_innermost = m_outer;
        // A scope inside a call leaves the freeing to that call, which still holds the guard.
        if (!m_holdsCall && m_scanner->m_coreEnded && !IsInside(m_scanner)) delete m_scanner;
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

    static bool IsInside(const CapiScanner* scanner) {
        for (const CallbackScope* s = t_innermost; s != nullptr; s = s->m_outer)
            if (s->m_scanner == scanner) return true;
        return false;
    }

    // The admitted calls of `scanner` that the calling thread is inside.
    static uint32_t CallsHeld(const CapiScanner* scanner) {
        uint32_t calls = 0;
        for (const CallbackScope* s = t_innermost; s != nullptr; s = s->m_outer)
            if (s->m_scanner == scanner && s->m_holdsCall) ++calls;
        return calls;
    }

private:
    CapiScanner* const m_scanner;
    CallbackScope* const m_outer;
    const bool m_holdsCall;
    static thread_local CallbackScope* t_innermost;
};

thread_local CapiScanner::CallbackScope* CapiScanner::CallbackScope::t_innermost = nullptr;

CapiScanner* CapiScanner::Create() {
    // CScannerImpl is the one implementation of the interface that the factory hands out.
    auto* core = static_cast<CScannerImpl*>(CreateScannerObj());
    if (core == nullptr) return nullptr;
    CapiScanner* scanner = new (std::nothrow) CapiScanner(core);
    if (scanner == nullptr) {
        DestroyScannerObj(core);
        return nullptr;
    }
    core->SetReplySink(scanner);
    return scanner;
}

CapiScanner::CapiScanner(CScannerImpl* core)
    : m_core(core),
      m_netCallback(nullptr),
      m_netUserData(nullptr),
      m_usbCallback(nullptr),
      m_usbUserData(nullptr),
      m_destroyRequested(false),
      m_coreEnded(false) {}

CapiScanner::~CapiScanner() = default;

void CapiScanner::Destroy() {
    m_calls.Close();
    m_calls.WaitUntilIdle(CallbackScope::CallsHeld(this));
    m_destroyRequested.store(true);
    // The core ends now, or, destroyed from a network callback, on its drain thread once the
    // callback under way has returned; OnScannerEnded then frees this object.
    DestroyScannerObj(m_core);
}

void CapiScanner::OnScannerEnded() {
    m_coreEnded = true;
    if (!CallbackScope::IsInside(this)) delete this;  // otherwise the last scope frees it
}

int32_t CapiScanner::SetNetworkCallback(fpdscan_net_callback callback, void* userData) {
    const CallsInFlight::Entry call(m_calls);
    if (!call.Admitted()) return FPDSCAN_E_INVALID_ARGUMENT;
    std::lock_guard<std::recursive_mutex> lock(m_netLock);
    m_netCallback = callback;
    m_netUserData = userData;
    return FPDSCAN_OK;
}

int32_t CapiScanner::SetUsbCallback(fpdscan_usb_callback callback, void* userData) {
    const CallsInFlight::Entry call(m_calls);
    if (!call.Admitted()) return FPDSCAN_E_INVALID_ARGUMENT;
    m_usbCallback = callback;
    m_usbUserData = userData;
    return FPDSCAN_OK;
}

int32_t CapiScanner::ScanNetwork(const char* localAddress, int32_t generation) {
    // Turned away once a destroy has begun, also from a callback that is still running.
    const CallsInFlight::Entry call(m_calls);
    if (!call.Admitted()) return FPDSCAN_E_INVALID_ARGUMENT;
    if (generation != 0 && generation != 4 && generation != 5) return FPDSCAN_E_INVALID_ARGUMENT;
    // The core answers an IPv6 text with its "not sent whole" code, since it parses any IP
    // address; this interface promises FPDSCAN_E_SCAN_FAILED for every text that is not an
    // IPv4 address in full dotted form.
    if (localAddress != nullptr && !IsDottedIPv4(localAddress)) return FPDSCAN_E_SCAN_FAILED;
    return m_core->ScanNetwork(localAddress, generation);
}

void CapiScanner::OnReply(const NetDeviceRecord& record, const ReplyFacts& facts) {
    // Declared before the lock, so that the object is freed, when it is, only after the lock
    // is released.
    CallbackScope scope(this, false);
    std::lock_guard<std::recursive_mutex> lock(m_netLock);
    if (m_netCallback == nullptr || m_destroyRequested.load()) return;
    fpdscan_net_device device;
    CopyNetRecord(record, facts, &device);
    m_arrivals.Resolve(facts.arrival, &device);
    // An exception costs its own record only. The handler names std::exception, not "...":
    // the forced unwind of a drain thread ended by destroy must pass through untouched.
    try {
        m_netCallback(&device, m_netUserData);
    } catch (const std::exception&) {
    }
}

int32_t CapiScanner::ScanUsb(int32_t* vendorResult) {
    if (vendorResult != nullptr) *vendorResult = 0;
    int32_t result = FPDSCAN_OK;
    bool release = false;
    {
        const CallsInFlight::Entry call(m_calls);
        if (!call.Admitted()) return FPDSCAN_E_INVALID_ARGUMENT;
        {
            const CallbackScope scope(this, true);
            result = ListUsb(vendorResult);
        }
        release = m_coreEnded && !CallbackScope::IsInside(this);
    }
    // A USB callback destroyed the scanner: it is freed once the call has left the guard.
    if (release) delete this;
    return result;
}

int32_t CapiScanner::ListUsb(int32_t* vendorResult) {
    try {
        std::vector<UsbDeviceRecord> devices;
        libutil::sysdll library;
        bool fromEnumeration = false;
        const int32_t code = library.ListDevices(devices, &fromEnumeration);
        if (fromEnumeration) {
            if (vendorResult != nullptr) *vendorResult = code;
            return FPDSCAN_E_USB_ENUMERATION;
        }
        if (code != FPDSCAN_OK) return code;
        for (const UsbDeviceRecord& record : devices) {
            // Read afresh for each device: the callback may replace itself or end the scanner.
            if (m_destroyRequested.load()) break;
            if (m_usbCallback == nullptr) continue;
            fpdscan_usb_device device;
            std::memcpy(&device, &record, sizeof device);
            try {
                m_usbCallback(&device, m_usbUserData);
            } catch (...) {
                RethrowForcedUnwind();
            }
        }
        return FPDSCAN_OK;
    } catch (...) {
        RethrowForcedUnwind();
        return FPDSCAN_E_SCAN_FAILED;  // memory ran out while listing
    }
}

int32_t CapiScanner::SendFailures(fpdscan_send_failure* failures, size_t capacity,
                                  uint32_t* requests, uint32_t* failed) {
    const CallsInFlight::Entry call(m_calls);
    if (!call.Admitted()) return FPDSCAN_E_INVALID_ARGUMENT;
    const ::SendFailures& last = m_core->LastSendFailures();
    if (requests != nullptr) *requests = last.requests;
    *failed = last.failed;
    std::size_t stored = last.failed < ::SendFailures::kKept ? last.failed : ::SendFailures::kKept;
    if (stored > capacity) stored = capacity;
    for (std::size_t i = 0; i < stored; ++i) {
        fpdscan_send_failure& out = failures[i];
        std::memset(&out, 0, sizeof out);
        std::memcpy(out.address, last.first[i].address, sizeof out.address);
        out.system_error = last.first[i].error.value();
        DescribeSendFailure(last.first[i].error, out.reason);
    }
    return FPDSCAN_OK;
}

}  // namespace capi
