// ScanEnvironment: what a scan run asks of the machine beyond the scanner itself, so that it
// can say why a scan found nothing and where each detector sits: the local adapters with
// their subnets, whether the scanner's port is free, whether the USB connection library
// loads. The checks are the doctor's; they come in as functions so that the run is tested
// with stand-ins. An empty function means "cannot be told", and the run goes on without it.
#ifndef FPDSCAN_TOOLS_FPDSCAN_SCAN_ENVIRONMENT_H
#define FPDSCAN_TOOLS_FPDSCAN_SCAN_ENVIRONMENT_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fpdcli {

// One IPv4 address of a local adapter (loopback is not among them).
struct LocalAddress {
    std::string adapter;  // interface name
    std::string address;  // dotted text
    std::string mask;     // dotted text
};

struct PortState {
    int bindError = 0;    // 0: the port can be bound as the scanner binds it; else an errno
    std::string holders;  // the processes holding it ("pid 812 (nc)"), empty when unknown
    // Bindable: the other processes with a socket on the port, which bound it with address
    // reuse too and compete for the replies ("pid 812 (fpdscan)"); empty when none is seen.
    std::string competitors;
};

enum class UsbLibraryState { Unknown, Usable, NotUsable };

struct ScanEnvironment {
    // The addresses a scan from every adapter sends from, in order; nullopt when the list
    // cannot be read.
    std::function<std::optional<std::vector<LocalAddress>>()> localAddresses;
    std::function<PortState()> scannerPort;
    // Whether the USB connection library loads and has both of its entry points.
    std::function<UsbLibraryState()> usbLibrary;
};

// True when `address` is one of `local` or a loopback address.
bool IsLocalAddress(const std::vector<LocalAddress>& local, const std::string& address);

}  // namespace fpdcli

#endif
