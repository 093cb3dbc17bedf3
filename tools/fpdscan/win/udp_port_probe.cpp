#if !defined(_WIN32)
#error "win/udp_port_probe.cpp is the Windows form of the port probe in doctor_udp_port.cpp"
#endif

// The scan's port probe on Windows: the bind is tried the way the scanner binds; who holds
// the port is not looked up, since there is no /proc to read it from.
#include <winsock2.h>

#include "doctor_udp_port.h"

namespace fpdcli {

int TryBindLikeScanner(uint16_t port) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return WSASYSNOTREADY;
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    int error = 0;
    if (s == INVALID_SOCKET) {
        error = WSAGetLastError();
    } else {
        const BOOL one = TRUE;
        if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one),
                       sizeof one) != 0)
            error = WSAGetLastError();
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (error == 0 && bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            error = WSAGetLastError();
        closesocket(s);
    }
    WSACleanup();
    return error;
}

std::string PortHoldersText(uint16_t, const std::string&, int) { return std::string(); }

}  // namespace fpdcli
