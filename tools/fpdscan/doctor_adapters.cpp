/*
 * Reads the adapter list into plain strings and turns it into report lines. ReadAdapters copies
 * the texts out of its raw buffer, so the reading outlives it, and passes a failure on in code.
 * CheckAdapters looks at code first, then gives one line per address and counts those a scan can
 * send from.
 */
#include "doctor_adapters.h"

#include "terminal_text.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/adapter_list.h"

namespace fpdcli {

namespace lp = libutil::platform;

AdapterReading ReadAdapters() {
    AdapterReading reading;
    uint32_t size = lp::kAdapterListFirstBufferSize;
    std::vector<std::max_align_t> buffer;
    // The list can grow between the two calls; a few rounds settle it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Units of max_align_t keep the buffer aligned for AdapterInfo, and the + 1 covers the
        // division's remainder: with 16-byte units, 1000 bytes give 62 + 1 units, so 1008 bytes
        // are offered.
        buffer.assign(size / sizeof(std::max_align_t) + 1, std::max_align_t{});
        uint32_t room = static_cast<uint32_t>(buffer.size() * sizeof(std::max_align_t));
        reading.code =
            lp::GetAdaptersInfo(reinterpret_cast<lp::AdapterInfo*>(buffer.data()), &room);
        if (reading.code != lp::kAdapterListBufferOverflow) break;
        // On overflow the call has put the needed size in room, and the next round allocates it.
        // After four overflows the code stays set, and CheckAdapters reports the list as
        // unreadable.
        size = room;
    }
    if (reading.code != lp::kAdapterListOk) return reading;
    for (auto* info = reinterpret_cast<const lp::AdapterInfo*>(buffer.data()); info != nullptr;
         info = info->Next) {
        AdapterAddresses adapter;
        // The name is a fixed-size array; strnlen stops at its end if no terminating zero is
        // there. The address and mask texts below are read the same way.
        adapter.name.assign(info->AdapterName,
                            strnlen(info->AdapterName, sizeof info->AdapterName));
        for (const lp::IpAddressEntry* entry = &info->IpAddressList; entry != nullptr;
             entry = entry->Next) {
            adapter.addresses.emplace_back(
                entry->IpAddress.String,
                strnlen(entry->IpAddress.String, sizeof entry->IpAddress.String));
            adapter.masks.emplace_back(entry->IpMask.String,
                                       strnlen(entry->IpMask.String, sizeof entry->IpMask.String));
        }
        reading.adapters.push_back(std::move(adapter));
    }
    return reading;
}

DoctorLines CheckAdapters(const AdapterReading& reading) {
    DoctorLines lines;
    // An empty list counts as no adapter even when the call succeeded. This test must come before
    // the failure test below, which would report kAdapterListNoData as an unreadable list.
    if (reading.code == lp::kAdapterListNoData ||
        (reading.code == lp::kAdapterListOk && reading.adapters.empty())) {
        lines.push_back({DoctorStatus::Fix,
                         "adapters: none besides loopback, so a scan from every adapter sends "
                         "nothing; connect the detector network, or scan with --from ADDR"});
        return lines;
    }
    if (reading.code != lp::kAdapterListOk) {
        lines.push_back({DoctorStatus::Fix, "adapters: the adapter list cannot be read (code " +
                                                std::to_string(reading.code) +
                                                "); scan with --from ADDR"});
        return lines;
    }
    std::size_t usable = 0;
    for (const auto& adapter : reading.adapters) {
        for (const auto& address : adapter.addresses) {
            if (address == "0.0.0.0") {
                lines.push_back({DoctorStatus::Info, "adapter " + TerminalText(adapter.name) +
                                                         ": no IPv4 address, not scanned from"});
            } else {
                ++usable;
                lines.push_back({DoctorStatus::Ok, "adapter " + TerminalText(adapter.name) +
                                                       ": a scan sends from " +
                                                       TerminalText(address)});
            }
        }
    }
    // Adapters exist but no address was usable; the Info lines alone would leave the report
    // without a Fix.
    if (usable == 0)
        lines.push_back({DoctorStatus::Fix,
                         "adapters: none has an IPv4 address, so a scan from every adapter "
                         "sends nothing; give the detector network's adapter an address"});
    return lines;
}

}  // namespace fpdcli
