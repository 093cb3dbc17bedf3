/*
 * Inspects a UDP port on Linux by trying a bind, matching the kernel's socket tables to processes,
 * and measuring receive buffers. The path to an owner runs from table text to inode numbers, and
 * from an inode to the processes whose descriptor links name it. The check functions turn such
 * readings into report lines; CheckUdpPort takes the bind result as an argument but reads the
 * tables itself. No state is kept between calls, so an answer is a snapshot that may be out of
 * date once returned.
 */
#include "doctor_udp_port.h"

#include "terminal_text.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fpdcli {

namespace {

// A file that cannot be opened gives an empty string, which SocketsOnPort then treats as a table
// without rows.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Tells process ids and descriptor numbers from other directory entries such as ".." or "self".
// The empty string is refused, and so is a leading sign, which strtoul would accept.
bool AllDigits(const char* s) {
    if (*s == '\0') return false;
    for (; *s != '\0'; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

std::string OwnersText(const std::vector<SocketOwner>& owners) {
    std::string text;
    for (const auto& owner : owners) {
        if (!text.empty()) text += ", ";
        text += "pid " + std::to_string(owner.pid) + " (" + owner.command + ")";
    }
    return text;
}

}  // namespace

std::vector<UdpSocketEntry> SocketsOnPort(const std::string& udpTable, uint16_t port) {
    std::vector<UdpSocketEntry> entries;
    std::istringstream lines(udpTable);
    std::string line;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        // Fields are split at white space. The kernel joins pairs such as the two queue sizes with
        // a colon, so a pair counts as one field and the inode comes tenth.
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        // IPv4 tables hold 8 hex digits of address, IPv6 tables 32; then the port.
        const auto colon = local.find(':');
        // "0100007F:6D5F" has its colon at 8 and 13 characters in all, 8 + 5. The check also keeps
        // the substr calls below within the string.
        if ((colon != 8 && colon != 32) || local.size() != colon + 5) continue;
        char* end = nullptr;
        const unsigned long localPort = std::strtoul(local.substr(colon + 1).c_str(), &end, 16);
        // The port was read as hex, so 6D5F compares as 27999. The inode is decimal and must be
        // all digits, because strtoul would turn other text into 0.
        if (localPort != port || !AllDigits(inode.c_str())) continue;
        // The kernel prints each 32-bit address word as the machine holds it in memory.
        uint32_t words[4] = {};
        // An IPv4 address fills one word (8 / 8) and an IPv6 address four (32 / 8), so the array
        // of four is never overrun.
        for (std::size_t w = 0; w < colon / 8; ++w)
            words[w] = static_cast<uint32_t>(std::strtoul(local.substr(w * 8, 8).c_str(), &end, 16));
        char text[INET6_ADDRSTRLEN] = {};
        if (colon == 8) {
            in_addr address{};
            // The word goes in without a byte swap: on a little-endian machine 0100007F lies in
            // memory as 7F 00 00 01, which prints as 127.0.0.1.
            address.s_addr = words[0];
            inet_ntop(AF_INET, &address, text, sizeof text);
        } else {
            in6_addr address{};
            std::memcpy(&address, words, sizeof address);
            inet_ntop(AF_INET6, &address, text, sizeof text);
        }
        entries.push_back(UdpSocketEntry{text, port, std::strtoul(inode.c_str(), nullptr, 10)});
    }
    return entries;
}

// Goes through the numeric directories under procRoot and compares their descriptor links with the
// text "socket:[inode]". A process is listed once, however many of its descriptors refer to the
// socket. Each call repeats the whole walk, so looking up many sockets is costly.
std::vector<SocketOwner> FindSocketOwners(const std::string& procRoot, unsigned long inode) {
    std::vector<SocketOwner> owners;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* proc = opendir(procRoot.c_str());
    if (proc == nullptr) return owners;
    while (const dirent* process = readdir(proc)) {
        if (!AllDigits(process->d_name)) continue;
        const std::string fdDir = procRoot + "/" + process->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (fds == nullptr) continue;  // gone, or not ours to see
        bool holds = false;
        while (const dirent* fd = readdir(fds)) {
            if (!AllDigits(fd->d_name)) continue;
            char target[256] = {};
            const ssize_t n =
                readlink((fdDir + "/" + fd->d_name).c_str(), target, sizeof target - 1);
            // readlink writes no terminating null, so the string is built from the length n. A
            // target cut at 255 characters is far longer than the wanted text and cannot match it
            // by mistake.
            if (n > 0 && wanted == std::string(target, static_cast<std::size_t>(n))) {
                holds = true;
                break;
            }
        }
        // Closed before holds is tested, so that the directory is released whether or not the
        // process is listed.
        closedir(fds);
        if (!holds) continue;
        // The process may have ended since its descriptors were read; the command is then empty,
        // but the pid is still listed.
        std::string command = ReadFile(procRoot + "/" + process->d_name + "/comm");
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
            command.pop_back();
        // Any local user can name a process with terminal control bytes.
        owners.push_back(SocketOwner{std::atoi(process->d_name), TerminalText(command)});
    }
    closedir(proc);
    return owners;
}

int TryBindLikeScanner(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) return errno;
    const int one = 1;
    int error = 0;
    // Address reuse has to be set before bind to have an effect on it. A failure here skips the
    // bind and becomes the result.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) error = errno;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (error == 0 && bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        error = errno;
    // The errno is already saved in error, since close may overwrite it.
    close(fd);
    return error;
}

// A table that cannot be read adds no entries, so a system without IPv6 still gets its IPv4
// sockets.
std::vector<UdpSocketEntry> PortSockets(const std::string& procRoot, uint16_t port) {
    std::vector<UdpSocketEntry> sockets = SocketsOnPort(ReadFile(procRoot + "/net/udp"), port);
    // A dual-stack IPv6 socket on the port holds it for IPv4 too.
    for (auto& entry : SocketsOnPort(ReadFile(procRoot + "/net/udp6"), port))
        sockets.push_back(std::move(entry));
    return sockets;
}

// Works socket by socket, so a process with two sockets on the port is named twice. Sockets with
// no visible owner, or with none but self, add nothing, not even a comma.
std::string PortHoldersText(uint16_t port, const std::string& procRoot, int self) {
    std::string text;
    for (const auto& entry : PortSockets(procRoot, port)) {
        std::vector<SocketOwner> others;
        for (auto& owner : FindSocketOwners(procRoot, entry.inode))
            if (owner.pid != self) others.push_back(std::move(owner));
        if (others.empty()) continue;
        if (!text.empty()) text += ", ";
        text += OwnersText(others);
    }
    return text;
}

// The bind result always comes first, then the sockets found. The wording of the socket lines
// depends on that result: after a failed bind they name the possible culprits, after a good one
// they warn of a program sharing the port.
DoctorLines CheckUdpPort(uint16_t port, int bindError, const std::string& procRoot) {
    DoctorLines lines;
    const std::string portText = "UDP port " + std::to_string(port);
    std::vector<UdpSocketEntry> sockets = PortSockets(procRoot, port);
    const int self = static_cast<int>(getpid());
    if (bindError == 0) {
        lines.push_back(
            {DoctorStatus::Ok, portText + " can be bound on 0.0.0.0 with address reuse"});
    } else {
        std::string what =
            portText + " cannot be bound on 0.0.0.0 (" + std::strerror(bindError) + ")";
        if (bindError == EADDRINUSE)
            what += ": another program holds it without address reuse; stop it (see below)";
        else if (bindError == EACCES)
            what += ": the system refuses the port to this user";
        lines.push_back({DoctorStatus::Fix, what});
    }
    // A table of many sockets on the port gives a few lines and one count, not a line each.
    constexpr std::size_t kSocketLinesShown = 5;
    std::size_t notShown = 0;
    for (const auto& entry : sockets) {
        // The bind line is already in lines, so the limit is passed at a size of 6, after five
        // socket lines. With 8 sockets of other programs, five are shown and notShown ends at 3.
        // The test comes before the owner search, so sockets past the limit cost no walk through
        // the process directories.
        if (lines.size() > kSocketLinesShown) {
            ++notShown;
            continue;
        }
        std::vector<SocketOwner> owners = FindSocketOwners(procRoot, entry.inode);
        std::vector<SocketOwner> others;
        for (const auto& owner : owners)
            if (owner.pid != self) others.push_back(owner);
        // An empty owners list means that no process could be seen, which still has to be
        // reported. Only a socket whose visible owners are all this process is left out.
        if (!owners.empty() && others.empty()) continue;  // this doctor's own socket
        const std::string socketText =
            portText + " is open on " + entry.localAddress + " (socket " +
            std::to_string(entry.inode) + ") in " +
            (others.empty() ? std::string("a process this user cannot see (run as root to name it)")
                            : OwnersText(others));
        if (bindError != 0) {
            lines.push_back({DoctorStatus::Fix, socketText});
        } else {
            // Replies come back by unicast to the port; with several sockets on it the
            // system hands each datagram to one of them only.
            lines.push_back({DoctorStatus::Fix,
                             socketText + ": it may receive detector replies in place of the "
                                          "scanner; close it while scanning"});
        }
    }
    if (notShown > 0)
        lines.push_back({DoctorStatus::Fix, "and " + std::to_string(notShown) + " more sockets on " +
                                                portText + " (see /proc/net/udp)"});
    return lines;
}

// Measures on a socket of its own that is closed again, so no socket in use is changed. The result
// is what the kernel reports back, which may differ from the request in both directions.
std::optional<int> GrantedReceiveBuffer(int requested) {
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) return std::nullopt;
    std::optional<int> granted;
    int value = 0;
    // getsockopt reads length as the room available in value, so it must be set before the call.
    socklen_t length = sizeof value;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &requested, sizeof requested) == 0 &&
        getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, &length) == 0)
        granted = value;
    close(fd);
    return granted;
}

DoctorLines CheckReceiveBuffer(int requested, std::optional<int> granted) {
    const std::string request =
        "receive buffer: a request of " + std::to_string(requested) + " bytes";
    if (!granted) return {{DoctorStatus::Fix, request + " cannot be made or read back"}};
    const std::string got = request + " was granted " + std::to_string(*granted) + " bytes";
    // Only a size below the request is a Fix. A request of 10240 that reads back as 20480 passes,
    // and so would exactly 10240.
    if (*granted < requested)
        return {{DoctorStatus::Fix,
                 got + "; raise net.core.rmem_max to at least " + std::to_string(requested)}};
    // Linux doubles the request to account for its own bookkeeping per datagram.
    return {{DoctorStatus::Ok, got}};
}

DoctorLines CheckReceiveBuffers(std::optional<int> listenerGranted,
                                std::optional<int> sendSocketGranted,
                                std::optional<unsigned long long> drops) {
    DoctorLines lines = CheckReceiveBuffer(kScannerReceiveBuffer, listenerGranted);
    const std::string send = "send socket receive buffer (replies to a scan): a request of " +
                             std::to_string(kSendSocketReceiveBuffer) + " bytes was granted " +
                             (sendSocketGranted ? std::to_string(*sendSocketGranted) : "?") +
                             " bytes";
    // Linux grants twice the request, capped at twice net.core.rmem_max.
    const bool capped = !sendSocketGranted || *sendSocketGranted < kSendSocketReceiveBuffer;
    lines.push_back({sendSocketGranted ? DoctorStatus::Ok : DoctorStatus::Fix, send});
    // Without a counter the report ends with the buffer lines, rather than show a count of 0 that
    // was never read.
    if (!drops) return lines;
    const std::string counted =
        "UDP datagrams dropped so far for a full receive buffer: " + std::to_string(*drops);
    // Drops become a Fix only together with a capped send socket. With net.core.rmem_max at
    // 212992, the request of 4194304 reads back as 425984 and counts as capped, as does a size
    // that could not be read. Otherwise the count is plain information.
    if (*drops > 0 && capped) {
        lines.push_back({DoctorStatus::Fix,
                         counted + "; replies to large scans may be lost: raise the cap with "
                                   "'sysctl -w net.core.rmem_max=" +
                             std::to_string(kSendSocketReceiveBuffer) +
                             "' (add it to /etc/sysctl.conf to keep it)"});
    } else {
        lines.push_back({DoctorStatus::Info, counted});
    }
    return lines;
}

// Pairs names and values by position, so the result does not depend on which column the counter is
// in: "Udp: InDatagrams RcvbufErrors" followed by "Udp: 50 3" gives 3.
std::optional<unsigned long long> UdpReceiveBufferErrors(const std::string& snmpText) {
    // Two lines start with "Udp:": the counter names, then their values.
    std::istringstream lines(snmpText);
    std::string line;
    std::vector<std::string> names;
    while (std::getline(lines, line)) {
        // The colon in the prefix keeps the UdpLite lines out, whose counters have the same names.
        if (line.rfind("Udp: ", 0) != 0) continue;
        std::istringstream fields(line.substr(5));
        std::vector<std::string> words;
        for (std::string w; fields >> w;) words.push_back(w);
        if (names.empty()) {
            names = words;
            continue;
        }
        // Stops at the shorter of the two lines, so a values line with fewer words than there are
        // names is not read past its end.
        for (std::size_t i = 0; i < names.size() && i < words.size(); ++i)
            if (names[i] == "RcvbufErrors" && AllDigits(words[i].c_str()))
                return std::strtoull(words[i].c_str(), nullptr, 10);
        // The second Udp line settles the result. A table without the counter gives nullopt, which
        // a caller can tell from a count of 0.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace fpdcli
