#include "summary_line.h"

#include <cstdio>

namespace fpdcli {

std::string SummaryLine(std::size_t network, std::size_t usb, double seconds, const char* verb) {
    const std::size_t total = network + usb;
    char tail[48];
    std::snprintf(tail, sizeof tail, " in %.1f s", seconds);
    if (total == 0) return std::string("no device ") + verb + tail;
    return std::to_string(total) + (total == 1 ? " device " : " devices ") + verb + " (" +
           std::to_string(network) + " network, " + std::to_string(usb) + " USB)" + tail;
}

}  // namespace fpdcli
