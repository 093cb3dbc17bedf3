/*
 * Supplies a ScanEnvironment with three functions, handed over uncalled, so nothing is read while
 * it is built. Each one runs a doctor check and reduces its finding to the form a scan needs.
 */
#include "system_scan_environment.h"

#include <unistd.h>

#include "doctor_adapters.h"
#include "doctor_udp_port.h"
#include "doctor_usb_library.h"

namespace fpdcli {

namespace {

std::optional<std::vector<LocalAddress>> ReadLocalAddresses() {
    const AdapterReading reading = ReadAdapters();
    std::vector<LocalAddress> local;
    if (reading.code == 232) return local;  // no adapter but loopback
    if (reading.code != 0) return std::nullopt;
    for (const auto& adapter : reading.adapters)
        for (std::size_t i = 0; i < adapter.addresses.size(); ++i)
            if (adapter.addresses[i] != "0.0.0.0")
                local.push_back({adapter.name, adapter.addresses[i],
                                 i < adapter.masks.size() ? adapter.masks[i] : "255.255.255.255"});
    return local;
}

PortState ReadScannerPort() {
    PortState state;
    state.bindError = TryBindLikeScanner(kScannerPort);
    // The text lands in competitors when the bind succeeded (error 0), and in holders when it
    // failed.
    const std::string others = PortHoldersText(kScannerPort, "/proc", static_cast<int>(getpid()));
    (state.bindError == 0 ? state.competitors : state.holders) = others;
    return state;
}

UsbLibraryState ReadUsbLibrary() {
    const UsbLibraryFindings findings = FindUsbLibrary();
    return findings.loaded && findings.missingEntryPoints.empty() ? UsbLibraryState::Usable
                                                                  : UsbLibraryState::NotUsable;
}

}  // namespace

ScanEnvironment SystemScanEnvironment() {
    return ScanEnvironment{ReadLocalAddresses, ReadScannerPort, ReadUsbLibrary};
}

}  // namespace fpdcli
