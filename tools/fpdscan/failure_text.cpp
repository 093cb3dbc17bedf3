#include "failure_text.h"

#include <fpdscan/fpdscan.h>

namespace fpdcli {

std::string UsbFailureText(int32_t code) {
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

std::string NoScannerText() { return "could not create the scanner"; }

}  // namespace fpdcli
