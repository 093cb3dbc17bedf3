// CapiScanner: the object behind an fpdscan_scanner handle of the C interface.
//
// It owns one core scanner and receives its network finds as the core's reply sink, adding
// the caller's user_data; USB scans run the core's USB listing on the caller's thread. It
// guarantees that a destroy requested from inside one of its own callbacks frees the object
// only once that callback has returned: each thread keeps the chain of scanners whose
// callbacks it is inside, and the last of them to leave a doomed scanner frees it.
#ifndef FPDSCAN_CAPI_CAPI_SCANNER_H
#define FPDSCAN_CAPI_CAPI_SCANNER_H

#include <fpdscan/fpdscan_c.h>

#include <cstdint>
#include <mutex>

#include "capi/arrival_resolver.h"
#include "scanner/reply_sink.h"

class CScannerImpl;

struct fpdscan_scanner {};

namespace capi {

class CapiScanner final : public fpdscan_scanner, private IReplySink {
public:
    // Makes a scanner; null when the core scanner or this object cannot be made.
    static CapiScanner* Create();

    // Ends the core scanner and frees this object, at once or, when the calling thread is
    // inside a callback of this scanner, when it leaves the last of them.
    void Destroy();

    void SetNetworkCallback(fpdscan_net_callback callback, void* userData);
    void SetUsbCallback(fpdscan_usb_callback callback, void* userData);
    int32_t ScanNetwork(const char* localAddress, int32_t generation);
    int32_t ScanUsb(int32_t* vendorResult);

private:
    class CallbackScope;

    explicit CapiScanner(CScannerImpl* core);
    ~CapiScanner();

    void OnReply(const NetDeviceRecord& record, const ReplyFacts& facts) override;

    CScannerImpl* m_core;
    // Held while the network callback runs, so that a change of callback from another thread
    // waits for the call under way; recursive, so the callback itself may change it.
    std::recursive_mutex m_netLock;
    fpdscan_net_callback m_netCallback;
    ArrivalResolver m_arrivals;  // drain thread only
    void* m_netUserData;
    fpdscan_usb_callback m_usbCallback;  // host's thread only
    void* m_usbUserData;
    bool m_destroyRequested;  // written and read only on a thread inside a callback scope
};

}  // namespace capi

#endif
