// Reads the arrival out of arbitrary control data as a receive would hand it over, and checks
// that the reader stays within the bytes given: the input is copied into a buffer of exactly
// its size, so that any read past it shows under AddressSanitizer; and that the outcome is
// consistent: found exactly when the arrival is marked known, no index left when not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/datagram_arrival.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<unsigned char> control(data, data + size);
    libutil::platform::DatagramArrival arrival;
    std::memset(&arrival, 0xA5, sizeof arrival);
    const bool found = libutil::platform::ParseArrivalControl(
        control.empty() ? nullptr : control.data(), control.size(), &arrival);
    if (found != arrival.known) __builtin_trap();
    if (!found && arrival.interfaceIndex != 0) __builtin_trap();
    return 0;
}
