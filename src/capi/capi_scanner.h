// CapiScanner: the object behind an fpdscan_scanner handle of the C interface.
//
// It owns one core scanner and receives its network finds as the core's reply sink, adding
// the caller's user_data; USB scans run the core's USB listing on the caller's thread. Every
// call is admitted by one atomic step of its own guard before it reads anything else, so a
// call that begins while a destroy is under way returns FPDSCAN_E_INVALID_ARGUMENT instead
// of racing with it. The object is freed once its core scanner has ended (which, after a
// destroy from a network callback, happens on the core's drain thread once the callback under
// way has returned) and the calling thread is inside none of its callbacks: each thread keeps
// the chain of scanners whose callbacks it is inside, and the last of them frees it.
#ifndef FPDSCAN_CAPI_CAPI_SCANNER_H
#define FPDSCAN_CAPI_CAPI_SCANNER_H

#include <fpdscan/fpdscan_c.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "capi/arrival_resolver.h"
#include "scanner/calls_in_flight.h"
#include "scanner/reply_sink.h"

class CScannerImpl;
class CapiScannerTestAccess;

struct fpdscan_scanner {};

namespace capi {

class CapiScanner final : public fpdscan_scanner, private IReplySink {
public:
    // Makes a scanner; null when the core scanner or this object cannot be made.
    static CapiScanner* Create();

    // Ends the core scanner and frees this object, at once or, when the calling thread is
    // inside a callback of this scanner, when it leaves the last of them.
    void Destroy();

    int32_t SetNetworkCallback(fpdscan_net_callback callback, void* userData);
    int32_t SetUsbCallback(fpdscan_usb_callback callback, void* userData);
    int32_t ScanNetwork(const char* localAddress, int32_t generation);
    int32_t ScanUsb(int32_t* vendorResult);
    int32_t SendFailures(fpdscan_send_failure* failures, size_t capacity, uint32_t* requests,
                         uint32_t* failed);

private:
    friend class ::CapiScannerTestAccess;
    class CallbackScope;

    explicit CapiScanner(CScannerImpl* core);
    ~CapiScanner();

    void OnReply(const NetDeviceRecord& record, const ReplyFacts& facts) override;
    void OnScannerEnded() override;
    int32_t ListUsb(int32_t* vendorResult);

    // Admits the interface calls; closed when a destroy begins. Holds no call of a callback.
    CallsInFlight m_calls;
    CScannerImpl* const m_core;
    // Held while the network callback runs, so that a change of callback from another thread
    // waits for the call under way; recursive, so the callback itself may change it.
    std::recursive_mutex m_netLock;
    fpdscan_net_callback m_netCallback;
    ArrivalResolver m_arrivals;  // drain thread only
    void* m_netUserData;
    fpdscan_usb_callback m_usbCallback;  // host's thread only
    void* m_usbUserData;
    std::atomic<bool> m_destroyRequested;
    bool m_coreEnded;  // set where the core ends; read by the scopes of that same thread
};

}  // namespace capi

#endif
