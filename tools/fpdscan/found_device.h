// FoundDevice: one device as the tool keeps it, copied out of the library's callback records
// (which are valid only during the callback). Text fields hold the record's raw bytes: they
// come from the wire or from the USB library and are escaped only when written out.
#ifndef FPDSCAN_TOOLS_FPDSCAN_FOUND_DEVICE_H
#define FPDSCAN_TOOLS_FPDSCAN_FOUND_DEVICE_H

#include <fpdscan/fpdscan.h>
#include <fpdscan/fpdscan_c.h>

#include <array>
#include <vector>
#include <cstdint>
#include <string>

namespace fpdcli {

enum class DeviceSource { Network, Usb };

struct FoundDevice {
    DeviceSource source = DeviceSource::Network;
    int32_t productCode = 0;
    std::string address;  // network: the sender's address text; USB: empty
    std::string serial;   // network: serial field bytes through the last nonzero byte
    std::string name;     // USB: device name bytes (at most 32, up to the first zero byte)
    int32_t configByte = 0;
    // Network: the reply's protocol generation (4 or 5), 0 when the scanner does not tell it.
    int generation = 0;
    // Wall clock, microseconds since 1970, when the reply was taken from the library's
    // receive queue (or, where the scanner does not tell it, when the tool got the record);
    // USB: when the listing reported the device. 0: not known.
    int64_t receivedMicros = 0;
    bool hasConfigBlock = false;  // network: the reply carried a configuration block
    // Its 512 bytes when present, empty otherwise: most devices carry none, and a run keeps
    // up to tens of thousands of devices.
    std::vector<unsigned char> configBlock;
    // USB: the n-th device of the same name within one USB scan (0 for the first), so that
    // two identical panels stay two devices while repeated scans find the same ones again.
    int usbOccurrence = 0;

    // Network, from the library when it told: where the reply arrived, the receiving
    // adapter's name and its local address with netmask there (all empty when unknown).
    std::string arrivalInterface;
    std::string arrivalAddress;
    std::string arrivalMask;

    // Network, filled in by the run as the C interface places the device
    // (fpdscan_place_device): the adapter and this machine's address there (both empty when
    // the device cannot be placed), whether it is off-subnet, and whether it is in an address
    // conflict.
    std::string interfaceName;
    std::string localAddress;
    // Its address is outside the subnet of the adapter it is placed on (or, not placed, of
    // every adapter); then, when placed, that adapter's address with its prefix, the subnet
    // the detector would need an address in, and the one the adapter would.
    bool offSubnet = false;
    std::string localSubnet;
    std::string detectorSubnet;
    std::string adapterSubnet;
    const char* conflict = nullptr;  // null, "address" (another serial answers from this
                                     // address) or "serial" (this serial answers elsewhere)
};

// Copies a network record. A configuration block counts as present when any byte of it is
// set, since the library zero-fills the block of every other reply variant.
FoundDevice FromNetRecord(const NetDeviceRecord& record);

// Copies a network record of the C interface, with its arrival.
FoundDevice FromCNetRecord(const fpdscan_net_device& record);

// Copies a USB record; `occurrence` as described for FoundDevice::usbOccurrence.
FoundDevice FromUsbRecord(const UsbDeviceRecord& record, int occurrence);

// The neutral model name of a product code, as the C interface names it (fpdscan_model_name),
// or an empty string when the code is not known.
std::string ModelName(int32_t productCode);

// The identity used to report a device once: network devices by sender address and serial,
// USB devices by name and occurrence.
std::string DeviceKey(const FoundDevice& device);

}  // namespace fpdcli

#endif
