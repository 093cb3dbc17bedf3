// Doctor checks of the scanner's UDP endpoint: whether port 27999 can be bound on 0.0.0.0
// with address reuse as the scanner binds it, which processes hold the port (from the
// socket table under /proc/net and the descriptors under /proc/<pid>/fd), the receive
// buffers the system grants for the scanner's requests (10240 bytes on the listener, 4 MiB
// on each send socket, where the replies to a request arrive), and the system's count of
// datagrams dropped for a full receive buffer.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DOCTOR_UDP_PORT_H
#define FPDSCAN_TOOLS_FPDSCAN_DOCTOR_UDP_PORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "doctor_line.h"

namespace fpdcli {

constexpr uint16_t kScannerPort = 27999;
constexpr int kScannerReceiveBuffer = 10240;
// The scanner's request on each send socket.
constexpr int kSendSocketReceiveBuffer = 4 * 1024 * 1024;

struct UdpSocketEntry {
    std::string localAddress;  // IPv4 dotted text, or IPv6 text
    uint16_t localPort = 0;
    unsigned long inode = 0;
};

// The sockets of a /proc/net/udp or /proc/net/udp6 table (its text) bound to `port`. Lines
// that do not parse are skipped.
std::vector<UdpSocketEntry> SocketsOnPort(const std::string& udpTable, uint16_t port);

// The sockets on `port` of both tables under `procRoot` ("/proc"), IPv4 first.
std::vector<UdpSocketEntry> PortSockets(const std::string& procRoot, uint16_t port);

// The processes other than `self` holding `port` ("pid 812 (nc), pid 9 (x)"), or an empty
// string when none can be seen.
std::string PortHoldersText(uint16_t port, const std::string& procRoot, int self);

struct SocketOwner {
    int pid = 0;
    std::string command;  // /proc/<pid>/comm
};

// The processes under `procRoot` ("/proc") with a descriptor on the socket `inode`.
std::vector<SocketOwner> FindSocketOwners(const std::string& procRoot, unsigned long inode);

// Binds a UDP socket to 0.0.0.0:`port` with address reuse, as the scanner does, and closes
// it again. Returns 0 or the errno of the failure.
int TryBindLikeScanner(uint16_t port);

// The bind result `bindError` (0: bound) and the holders found under `procRoot` as lines.
DoctorLines CheckUdpPort(uint16_t port, int bindError, const std::string& procRoot);

// The size SO_RCVBUF reports after a request of `requested` bytes, or nullopt.
std::optional<int> GrantedReceiveBuffer(int requested);

DoctorLines CheckReceiveBuffer(int requested, std::optional<int> granted);

// The granted sizes of the listener's and the send sockets' requests and the drop counter
// `drops`, as lines. When drops were counted and the send sockets got less than they asked
// for, the system's cap is what to raise, and the line says how.
DoctorLines CheckReceiveBuffers(std::optional<int> listenerGranted,
                                std::optional<int> sendSocketGranted,
                                std::optional<unsigned long long> drops);

// The RcvbufErrors counter of the Udp lines of a /proc/net/snmp text.
std::optional<unsigned long long> UdpReceiveBufferErrors(const std::string& snmpText);

}  // namespace fpdcli

#endif
