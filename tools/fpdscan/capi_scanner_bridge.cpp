/*
 * Puts a C interface scanner behind IDetectorScanner and rebuilds each C record as its C++
 * counterpart before calling the installed callback. The object registers itself as user data, so
 * the static handlers can find the callback to call. For network finds, the facts that the C++
 * record cannot hold are published in a ReplyFactsScope around the call. The object owns the C
 * handle from construction to destruction.
 */
#include "capi_scanner_bridge.h"

#include <fpdscan/fpdscan_c.h>

#include <atomic>
#include <cstring>
#include <new>

#include "device_sink.h"

namespace fpdcli {

namespace {

class BridgedScanner final : public IDetectorScanner {
public:
    explicit BridgedScanner(fpdscan_scanner* scanner) : m_scanner(scanner) {
        fpdscan_set_usb_callback(m_scanner, &BridgedScanner::OnUsb, this);
    }

    ~BridgedScanner() override { fpdscan_destroy(m_scanner); }

    int32_t SetScanCallback(ScanCallback callback) override {
        m_scanCallback = callback;
        return FPD_OK;
    }

    int32_t SetNetworkCallback(NetDeviceCallback callback) override {
        // Stored before the C callback is switched on, so that the first reply already finds the
        // new pointer.
        m_netCallback.store(callback);
        const int32_t rc = fpdscan_set_network_callback(
            m_scanner, callback != nullptr ? &BridgedScanner::OnNet : nullptr, this);
        return rc == FPDSCAN_OK ? FPD_OK : FPD_E_SCAN_FAILED;
    }

    int32_t Scan(int32_t kind, const char* address) override {
        // Needed for both kinds of scan here, even though network finds go to the other callback.
        if (m_scanCallback == nullptr) return FPD_E_NO_SCAN_CALLBACK;
        if (kind == ScanKind_Network) {
            if (address == nullptr) return FPD_E_SCAN_FAILED;
            fpdscan_scan_network(m_scanner, address, 0);
            return FPD_OK;
        }
        if (kind != ScanKind_Usb) return FPD_E_SCAN_FAILED;
        int32_t vendor = 0;
        const int32_t rc = fpdscan_scan_usb(m_scanner, &vendor);
        // For a failed enumeration, the code that the USB library stored in vendor is returned in
        // place of the C interface's general one.
        return rc == FPDSCAN_E_USB_ENUMERATION ? vendor : rc;
    }

    int32_t ScanNetwork(const char* localAddress, int32_t generation) override {
        const int32_t rc = fpdscan_scan_network(m_scanner, localAddress, generation);
        return rc == FPDSCAN_E_INVALID_ARGUMENT ? FPD_E_SCAN_FAILED : rc;
    }

private:
    static void OnNet(const fpdscan_net_device* device, void* self) {
        // Loaded once into a local, so that the null check and the call use the same pointer even
        // if SetNetworkCallback changes it in between.
        const NetDeviceCallback callback = static_cast<BridgedScanner*>(self)->m_netCallback.load();
        if (device == nullptr || callback == nullptr) return;
        NetDeviceRecord record{};
        record.productCode = device->product_code;
        record.configByte = device->config_byte;
        // The copies below take the size of the target field. Should the two sides ever differ,
        // the build stops here and no copy can read past the end of the source.
        static_assert(sizeof record.serialNumber == sizeof device->serial_number, "same field");
        static_assert(sizeof record.ipAddress == sizeof device->ip_address, "same field");
        static_assert(sizeof record.configBlock == sizeof device->config_block, "same field");
        std::memcpy(record.serialNumber, device->serial_number, sizeof record.serialNumber);
        std::memcpy(record.ipAddress, device->ip_address, sizeof record.ipAddress);
        std::memcpy(record.configBlock, device->config_block, sizeof record.configBlock);
        NetReplyFacts facts;
        facts.generation = device->generation;
        facts.receivedMicros = device->received_us;
        // Has to live until the callback has returned, since that is the time in which the
        // callback can ask for the generation and receive time. The record is a local too, so a
        // callback that wants to keep it must copy it.
        const ReplyFactsScope scope(facts);
        callback(&record);
    }

    static void OnUsb(const fpdscan_usb_device* device, void* self) {
        const ScanCallback callback = static_cast<BridgedScanner*>(self)->m_scanCallback;
        if (device == nullptr || callback == nullptr) return;
        // Zeroed first and then filled field by field, so this does not depend on the two records
        // having the same layout.
        UsbDeviceRecord record{};
        record.productCode = device->product_code;
        static_assert(sizeof record.name == sizeof device->name, "same field");
        std::memcpy(record.name, device->name, sizeof record.name);
        record.knownModel = device->known_model;
        callback(ScanKind_Usb, &record);
    }

    fpdscan_scanner* m_scanner;
    ScanCallback m_scanCallback = nullptr;  // the caller's thread only
    // Atomic because OnNet may read it while SetNetworkCallback replaces it.
    std::atomic<NetDeviceCallback> m_netCallback{nullptr};
};

}  // namespace

IDetectorScanner* CreateBridgedScanner() {
    fpdscan_scanner* scanner = nullptr;
    if (fpdscan_create(&scanner) != FPDSCAN_OK) return nullptr;
    // The allocation reports failure as null and does not throw, so the handle, which has no owner
    // yet, can be destroyed here. After a success the object's destructor does that.
    BridgedScanner* bridged = new (std::nothrow) BridgedScanner(scanner);
    if (bridged == nullptr) fpdscan_destroy(scanner);
    return bridged;
}

void DestroyBridgedScanner(IDetectorScanner* scanner) { delete scanner; }

}  // namespace fpdcli
