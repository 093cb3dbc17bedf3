// The closing summary line ("3 devices found (2 network, 1 USB) in 2.0 s").
#ifndef FPDSCAN_TOOLS_FPDSCAN_SUMMARY_LINE_H
#define FPDSCAN_TOOLS_FPDSCAN_SUMMARY_LINE_H

#include <cstddef>
#include <string>

namespace fpdcli {

// `verb` is "found" for a scan and "seen" for a watch.
std::string SummaryLine(std::size_t network, std::size_t usb, double seconds,
                        const char* verb = "found");

}  // namespace fpdcli

#endif
