#if !defined(_WIN32)
#error "win/udp_port_probe.cpp is the Windows form of the port probe in doctor_udp_port.cpp"
#endif

// The scan's port probe on Windows: the bind is tried the way the scanner binds, the
// receive buffer is asked for as the scanner asks, and the holders of the port come from the
// system's UDP table.
#include <winsock2.h>

#include "doctor_udp_port.h"
#include "doctor_udp_port_win.h"
#include "win/doctor_system.h"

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

std::optional<int> GrantedReceiveBuffer(int requested) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return std::nullopt;
    std::optional<int> granted;
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s != INVALID_SOCKET) {
        int value = 0;
        int length = sizeof value;
        if (setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&requested),
                       sizeof requested) == 0 &&
            getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&value), &length) == 0)
            granted = value;
        closesocket(s);
    }
    WSACleanup();
    return granted;
}

// Owners the table does not name are left out: the text names processes.
std::string PortHoldersText(uint16_t port, const std::string&, int self) {
    std::string text;
    for (const auto& owner : ReadUdpPortOwners(port).owners) {
        if (owner.pid == 0 || owner.pid == static_cast<uint32_t>(self)) continue;
        if (!text.empty()) text += ", ";
        text += UdpPortOwnerText(owner);
    }
    return text;
}

}  // namespace fpdcli
