/*
 * Builds the sentences that tell a user why a scan failed or why nothing was sent. Each function
 * only returns text; printing and choosing which one applies are left to the caller. Codes without
 * a sentence of their own still show their number, and an empty name or address list is replaced
 * by words, so that no message has a gap in it.
 */
#include "failure_text.h"

#include <fpdscan/fpdscan.h>

#include <cerrno>
#include <cstring>

namespace fpdcli {

namespace {

// Used by both port messages, so that they name the same number.
constexpr int kScannerUdpPort = 27999;

}  // namespace

std::string UsbFailureText(int32_t code, bool libraryUsable) {
    // Returns before the switch, so that a result of the USB library that happens to equal one of
    // the codes below is not explained as a missing or incomplete library. For
    // FPD_E_NO_CONNECTION_OBJECT both readings remain possible, hence the added words.
    if (libraryUsable)
        return "USB listing failed: the USB library libMorvane.so reported " +
               std::to_string(code) +
               (code == FPD_E_NO_CONNECTION_OBJECT ? " (or made no connection object)" : "");
    switch (code) {
        case FPD_E_USB_LIBRARY_NOT_LOADED:
            return "USB connection library libMorvane.so not found "
                   "(run 'fpdscan doctor' to see where it was looked for)";
        case FPD_E_USB_LIBRARY_INCOMPLETE:
            return "USB connection library libMorvane.so lacks an entry point "
                   "(CreateFpdConnectionObj or DestroyFpdConnectionObj)";
        case FPD_E_NO_CONNECTION_OBJECT:
            return "USB connection library libMorvane.so made no connection object";
        case FPD_E_NO_SCAN_CALLBACK:
            return "USB scan refused: no scan callback installed";
        default:
            return "USB connection library libMorvane.so failed to list its devices (code " +
                   std::to_string(code) + ")";
    }
}

// An empty `from` becomes "every adapter", which fits after "from" in each of the messages.
std::string NetworkFailureText(int32_t code, const std::string& from) {
    const std::string where = from.empty() ? std::string("every adapter") : from;
    switch (code) {
        case FPD_E_SCAN_FAILED:
            return "scan from " + where + " failed (address not usable?)";
        case FPD_E_SEND_INCOMPLETE:
            return "the request could not be sent from " + where +
                   " (is it an address of this machine, with a route for broadcasts?)";
        default:
            return "network scan from " + where + " failed (code " + std::to_string(code) + ")";
    }
}

std::string CompetitorText(const std::string& competitors) {
    return "UDP port " + std::to_string(kScannerUdpPort) + " is also bound with address reuse by " +
           competitors +
           ": the system hands each reply to one socket only, so both compete for the replies "
           "and each may miss detectors; scan again once it has ended";
}

std::string PortFailureText(int bindError, const std::string& holders) {
    const std::string port = "UDP port " + std::to_string(kScannerUdpPort);
    // Only EADDRINUSE means that another socket holds the port; any other error is given in the
    // system's own words, and `holders` is then ignored.
    if (bindError != EADDRINUSE)
        return "nothing was sent: " + port + " cannot be bound (" + std::strerror(bindError) + ")";
    return "nothing was sent: " + port + " is held without address reuse by " +
           (holders.empty() ? std::string("a process this user cannot see (run as root to name it)")
                            : holders) +
           ", so no reply could be received; stop it and scan again";
}

// An empty `local` is told as a machine with loopback only, so a caller whose address lookup
// failed should not pass it on as an empty list.
std::string NotLocalText(const std::string& from, const std::string& local) {
    return "nothing was sent: " + from + " is not an address of this machine (" +
           (local.empty() ? std::string("it has none besides loopback")
                          : "its addresses: " + local) +
           ")";
}

std::string NoAdapterText() {
    return "nothing was sent: no adapter besides loopback has an IPv4 address; connect the "
           "detector network, or scan with --from ADDR (see 'fpdscan doctor')";
}

std::string NoScannerText() { return "could not create the scanner"; }

}  // namespace fpdcli
