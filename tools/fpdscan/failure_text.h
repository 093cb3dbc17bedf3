// Plain words for the library's failure codes, as printed on stderr.
#ifndef FPDSCAN_TOOLS_FPDSCAN_FAILURE_TEXT_H
#define FPDSCAN_TOOLS_FPDSCAN_FAILURE_TEXT_H

#include <cstdint>
#include <string>

namespace fpdcli {

// The failure of a USB scan (a code other than FPD_OK). The library passes the USB
// connection library's own result through, and its numbers overlap the library's codes: when
// that library is known to load with both entry points (`libraryUsable`), the code can only
// be its own, and is given as such.
std::string UsbFailureText(int32_t code, bool libraryUsable = false);

// The failure of a network scan (a code other than FPD_OK); `from` is the local address the
// scan was sent from, empty for every adapter.
std::string NetworkFailureText(int32_t code, const std::string& from);

// The scanner's UDP port cannot be bound: `bindError` is the errno, `holders` names the
// processes holding it (may be empty).
// Another process listens on the scanner's port with address reuse: the system hands each
// reply to one of the sockets only, so the two scans compete for the replies.
std::string CompetitorText(const std::string& competitors);

std::string PortFailureText(int bindError, const std::string& holders);

// --from names an address that is not this machine's; `local` lists its addresses.
std::string NotLocalText(const std::string& from, const std::string& local);

// A scan from every adapter finds no adapter with an IPv4 address.
std::string NoAdapterText();

// CreateScannerObj gave no scanner.
std::string NoScannerText();

}  // namespace fpdcli

#endif
