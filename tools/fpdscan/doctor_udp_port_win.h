// Doctor checks of the scanner's UDP endpoint in their Windows form: the bind as the scanner
// binds, the processes the system's UDP table names on port 27999 (with the image of each),
// the receive buffers Windows grants the scanner's sockets, and the system's UDP counters.
// The readings come from the system calls in win/; the lines are made here, so that they
// are tested with made-up readings on every platform.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DOCTOR_UDP_PORT_WIN_H
#define FPDSCAN_TOOLS_FPDSCAN_DOCTOR_UDP_PORT_WIN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "doctor_line.h"

namespace fpdcli {

// Winsock's codes of a failed bind.
constexpr int kWinsockAccessDenied = 10013;
constexpr int kWinsockAddressInUse = 10048;

struct UdpPortOwner {
    std::string localAddress;
    uint32_t pid = 0;         // 0: the system's table names no owner
    std::string image;        // the process's image path as the system gave it (UTF-8)
    uint32_t imageError = 0;  // when `image` is empty: the system's code for why
};

struct UdpPortReading {
    uint32_t code = 0;  // 0: the table was read; else the system's code
    std::vector<UdpPortOwner> owners;
};

// "pid 812 (C:\tools\listen.exe)", escaped for the terminal.
std::string UdpPortOwnerText(const UdpPortOwner& owner);

// `bindError` is 0 or the Winsock code of TryBindLikeScanner; `self` is this process, whose
// own sockets are not reported.
DoctorLines CheckUdpPortOnWindows(uint16_t port, int bindError, const UdpPortReading& reading,
                                  uint32_t self);

// The sizes SO_RCVBUF reports after the listener's and a send socket's requests.
DoctorLines CheckReceiveBuffersOnWindows(std::optional<int> listenerGranted,
                                         std::optional<int> sendSocketGranted);

// The system's IPv4 UDP counters since it started.
struct UdpCounters {
    unsigned long long received = 0;
    unsigned long long errors = 0;
    unsigned long long noPort = 0;
};

// `counters` as read, or nullopt with `code` the system's code of the failure.
DoctorLines CheckUdpCountersOnWindows(const std::optional<UdpCounters>& counters, uint32_t code);

}  // namespace fpdcli

#endif
