// Plain words for the library's failure codes, as printed on stderr.
#ifndef FPDSCAN_TOOLS_FPDSCAN_FAILURE_TEXT_H
#define FPDSCAN_TOOLS_FPDSCAN_FAILURE_TEXT_H

#include <cstdint>
#include <string>

namespace fpdcli {

// The failure of a USB scan (a code other than FPD_OK).
std::string UsbFailureText(int32_t code);

// The failure of a network scan (a code other than FPD_OK); `from` is the local address the
// scan was sent from, empty for every adapter.
std::string NetworkFailureText(int32_t code, const std::string& from);

// CreateScannerObj gave no scanner.
std::string NoScannerText();

}  // namespace fpdcli

#endif
