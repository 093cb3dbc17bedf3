// The doctor's port checks: the socket table and descriptor walk over a made-up /proc tree,
// and a real port taken without address reuse by another process (in a namespace of its
// own, so that the port is ours to take).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "doctor_udp_port.h"
#include "support/netns.h"

// POSIX leaves the declaration of environ to the program. The live test hands it to posix_spawnp
// so that the child gets this process's environment.
extern char** environ;

namespace fpdcli {
namespace {

// Rows in the layout of /proc/net/udp. Address and port are hexadecimal: 6D5F is 27999 and 6CF0 is
// 27888. The IPv4 address is a 32-bit word printed on a little-endian machine, so 0100007F is
// 127.0.0.1. The last two rows are damaged on purpose, one without fields and one with an inode
// that is not a number.
const char* kUdpTable =
    "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode ref pointer drops\n"
    "  173: 00000000:6D5F 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        "
    "0 777 2 0000000000000000 0\n"
    "  174: 0100007F:6D5F 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        "
    "0 778 2 0000000000000000 0\n"
    "  175: 00000000:6CF0 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        "
    "0 779 2 0000000000000000 0\n"
    "  176: garbage line\n"
    "  177: 0100007F:6D5F 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        "
    "0 notanumber 2 0000000000000000 0\n";

TEST(DoctorUdpPort, FindsTheSocketsOnThePortInTheTable) {
    const auto sockets = SocketsOnPort(kUdpTable, 27999);
    // Three rows carry port 6D5F, but the one with the unreadable inode is dropped. The garbage
    // row is skipped without ending the parse.
    ASSERT_EQ(sockets.size(), 2u);
    EXPECT_EQ(sockets[0].localAddress, "0.0.0.0");
    EXPECT_EQ(sockets[0].inode, 777u);
    EXPECT_EQ(sockets[1].localAddress, "127.0.0.1");
    EXPECT_EQ(sockets[1].inode, 778u);
    EXPECT_EQ(SocketsOnPort(kUdpTable, 27888).size(), 1u);  // 0x6CF0
    EXPECT_TRUE(SocketsOnPort("", 27999).empty());
}

// An IPv6 table: the any address (a dual-stack socket holds the IPv4 port too) and ::1.
const char* kUdp6Table =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
    " 1000: 00000000000000000000000000000000:6D5F 00000000000000000000000000000000:0000 07 "
    "00000000:00000000 00:00000000 00000000     0        0 880 2 0000000000000000 0\n"
    " 1001: 00000000000000000000000001000000:6D5F 00000000000000000000000000000000:0000 07 "
    "00000000:00000000 00:00000000 00000000     0        0 881 2 0000000000000000 0\n"
    " 1002: 0000000000000000000000000100000:6D5F 00000000000000000000000000000000:0000 07 "
    "00000000:00000000 00:00000000 00000000     0        0 882 2 0000000000000000 0\n";

// The same parser takes the IPv6 table and must tell the two forms apart by the address itself, as
// no argument says which table it gets.
TEST(DoctorUdpPort, FindsTheSocketsOnThePortInTheIpv6Table) {
    const auto sockets = SocketsOnPort(kUdp6Table, 27999);
    ASSERT_EQ(sockets.size(), 2u);  // the line with a 31-digit address is skipped
    EXPECT_EQ(sockets[0].localAddress, "::");
    EXPECT_EQ(sockets[0].inode, 880u);
    // The address is four 32-bit words, each in little-endian order. The last word, 01000000,
    // stands for the bytes 00 00 00 01, which makes ::1.
    EXPECT_EQ(sockets[1].localAddress, "::1");
    EXPECT_EQ(sockets[1].inode, 881u);
}

// A /proc-like tree in a fresh directory.
class FakeProc : public ::testing::Test {
protected:
    // Each test gets its own tree with only net/udp in it. Tests that need net/udp6 or processes
    // add them, so a missing net/udp6 is the normal state here.
    void SetUp() override {
        char pattern[] = "/tmp/fpdscan-proc-XXXXXX";
        // A fatal failure in SetUp keeps the test body from running, so no test writes below an
        // empty m_root.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        mkdir((m_root + "/net").c_str(), 0755);
        Write("net/udp", kUdpTable);
    }
    // Runs after each test, also after one that stopped at a failed ASSERT, so the directories do
    // not pile up in /tmp.
    void TearDown() override {
        const std::string command = "rm -rf '" + m_root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // Opening the stream truncates the file, so a second call for the same path replaces the text,
    // which is how tests swap the socket table. The temporary stream is closed at the end of the
    // statement, and the content is on file before the next check reads it. The parent directory
    // must exist already.
    void Write(const std::string& path, const std::string& text) {
        std::ofstream(m_root + "/" + path) << text;
    }
    // Adds one process directory with its comm file and one link in fd for each entry of links,
    // numbered from 0. The pid is a string so that a name that is no number, such as "self", can
    // be made too.
    void Process(const std::string& pid, const std::string& comm,
                 const std::vector<std::string>& links) {
        // mkdir makes one level at a time, so the process directory has to come before its fd
        // directory.
        mkdir((m_root + "/" + pid).c_str(), 0755);
        mkdir((m_root + "/" + pid + "/fd").c_str(), 0755);
        // The kernel ends comm with a newline, and the code under test has to strip it from the
        // name.
        Write(pid + "/comm", comm + "\n");
        // The link targets such as "socket:[777]" are no real files. symlink does not check its
        // target, and the text of the link is all that a descriptor walk needs.
        for (std::size_t i = 0; i < links.size(); ++i)
            ASSERT_EQ(symlink(links[i].c_str(),
                              (m_root + "/" + pid + "/fd/" + std::to_string(i)).c_str()),
                      0);
    }
    // Root of the tree without a trailing slash; paths are appended with one.
    std::string m_root;
};

TEST_F(FakeProc, NamesTheProcessesThatHoldThePort) {
    // The socket is the second descriptor, so a walk that stopped after the first link would miss
    // this process.
    Process("123", "otherscan", {"/dev/null", "socket:[777]"});
    // Inodes 7770 and 77 share digits with 777, so a comparison by prefix or substring would
    // wrongly name this process.
    Process("456", "idle", {"socket:[7770]", "socket:[77]"});
    Process("789", "sharer", {"socket:[777]"});
    // This directory links to the right socket but its name is no number, so it must not count as
    // a process.
    Process("self", "ignored", {"socket:[777]"});
    const auto owners = FindSocketOwners(m_root, 777);
    ASSERT_EQ(owners.size(), 2u);
    std::string names = owners[0].command + "," + owners[1].command;
    // The order in which a directory is listed is not specified, so either order of the two names
    // passes.
    EXPECT_TRUE(names == "otherscan,sharer" || names == "sharer,otherscan") << names;
    EXPECT_TRUE(FindSocketOwners(m_root, 999).empty());
    // A root that does not exist gives an empty list, not an error.
    EXPECT_TRUE(FindSocketOwners(m_root + "/missing", 777).empty());
}

// Any local user can name a process with terminal control sequences: the name reaches the
// FIX lines and fpdscan's "nothing was sent" escaped as the table escapes serials.
TEST_F(FakeProc, AHoldersNameIsEscaped) {
    // The name mixes escape and bell characters with the two bytes C2 9B, a control character in
    // UTF-8 that has no byte below 0x20. Escaping only the ASCII control characters would let it
    // through.
    Process("123", "\x1b]0;PWN\x07\x1b[2J\xc2\x9b", {"socket:[777]"});
    const std::string escaped = "pid 123 (\\x1b]0;PWN\\x07\\x1b[2J\\xc2\\x9b)";
    // Each byte that cannot be shown becomes \x and two hexadecimal digits, while printable
    // characters such as "]0;PWN" stay. The last argument is the pid to leave out, and 0 leaves
    // out none.
    EXPECT_EQ(PortHoldersText(27999, m_root, 0), escaped);
    for (const DoctorLine& line : CheckUdpPort(27999, EADDRINUSE, m_root))
        EXPECT_EQ(line.text.find('\x1b'), std::string::npos) << line.text;
}

// A faked table of many sockets on the port: a few FIX lines and one count, not a line each.
TEST_F(FakeProc, ManySocketsOnThePortAreSummarised) {
    std::string table =
        "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode ref pointer drops\n";
    // Gives 2000 rows with the inodes 100000 to 101999, each on port 27999 and none held by a
    // process in the tree.
    for (int i = 0; i < 2000; ++i)
        table += "  1: 00000000:6D5F 00000000:0000 07 00000000:00000000 00:00000000 00000000  "
                 "   0        0 " + std::to_string(100000 + i) + " 2 0000000000000000 0\n";
    // Replaces the table that SetUp wrote.
    Write("net/udp", table);
    for (const int bindError : {0, EADDRINUSE}) {
        const DoctorLines lines = CheckUdpPort(27999, bindError, m_root);
        // One line for the bind result, five for sockets and one for the rest make 7, and 2000 - 5
        // = 1995 sockets are left for the count. The limit is the same whether the bind failed or
        // not.
        ASSERT_EQ(lines.size(), 7u) << bindError;
        EXPECT_EQ(lines.back().text, "and 1995 more sockets on UDP port 27999 (see /proc/net/udp)");
    }
}

TEST_F(FakeProc, PortLinesSayWhatToDo) {
    Process("123", "otherscan", {"socket:[777]"});
    // 778 has no visible owner.
    DoctorLines lines = CheckUdpPort(27999, EADDRINUSE, m_root);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].status, DoctorStatus::Fix);
    EXPECT_NE(lines[0].text.find("UDP port 27999 cannot be bound on 0.0.0.0"), std::string::npos);
    EXPECT_NE(lines[0].text.find("without address reuse"), std::string::npos);
    EXPECT_EQ(lines[1].status, DoctorStatus::Fix);
    EXPECT_NE(lines[1].text.find("open on 0.0.0.0 (socket 777) in pid 123 (otherscan)"),
              std::string::npos)
        << lines[1].text;
    EXPECT_NE(lines[2].text.find("a process this user cannot see"), std::string::npos);
    // Only processes that can be named appear in this text, so socket 778 adds nothing to it.
    EXPECT_EQ(PortHoldersText(27999, m_root, 0), "pid 123 (otherscan)");

    // A dual-stack socket in the IPv6 table holds the port as well.
    Write("net/udp6", kUdp6Table);
    Process("321", "v6daemon", {"socket:[880]"});
    lines = CheckUdpPort(27999, EADDRINUSE, m_root);
    // The IPv6 table adds sockets 880 and 881 to the three lines from before. They follow the IPv4
    // ones, so index 3 is socket 880.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[3].text.find("open on :: (socket 880) in pid 321 (v6daemon)"),
              std::string::npos)
        << lines[3].text;
    EXPECT_EQ(PortHoldersText(27999, m_root, 0), "pid 123 (otherscan), pid 321 (v6daemon)");
    // The pid given as the last argument is left out, as a program does with its own pid so as not
    // to name itself.
    EXPECT_EQ(PortHoldersText(27999, m_root, 321), "pid 123 (otherscan)");
    // Empties the IPv6 table again, so that the next count is back to the two IPv4 sockets.
    Write("net/udp6", "");

    // Bound fine, but another program shares the port: it can take the replies.
    lines = CheckUdpPort(27999, 0, m_root);
    // The same two sockets are reported, but the first line is now ok and the FIX lines warn about
    // lost replies, not about a failed bind.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].status, DoctorStatus::Ok);
    EXPECT_EQ(lines[1].status, DoctorStatus::Fix);
    EXPECT_NE(lines[1].text.find("may receive detector replies in place of the scanner"),
              std::string::npos);

    // A free port: one ok line.
    lines = CheckUdpPort(27000, 0, m_root);
    // No row of the table has port 27000, so nothing follows the bind line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(FormatDoctorLine(lines[0]),
              "ok   UDP port 27000 can be bound on 0.0.0.0 with address reuse");
}

TEST(DoctorUdpPort, ReceiveBufferAndDropCounter) {
    // Linux reports twice the size asked for, so a full grant of 10240 reads back as 20480.
    EXPECT_EQ(CheckReceiveBuffer(10240, 20480)[0].status, DoctorStatus::Ok);
    // A grant equal to the request is still enough; the line turns to FIX below it.
    EXPECT_EQ(CheckReceiveBuffer(10240, 10240)[0].status, DoctorStatus::Ok);
    const DoctorLines small = CheckReceiveBuffer(10240, 4608);
    EXPECT_EQ(small[0].status, DoctorStatus::Fix);
    EXPECT_NE(small[0].text.find("granted 4608 bytes; raise net.core.rmem_max"), std::string::npos);
    // A size that could not be read counts as a problem, not as a pass.
    EXPECT_EQ(CheckReceiveBuffer(10240, std::nullopt)[0].status, DoctorStatus::Fix);

    // Asks the running system, unlike the checks around it. The result must be at least the
    // request, with the kernel's doubling included.
    const auto granted = GrantedReceiveBuffer(10240);
    ASSERT_TRUE(granted);
    EXPECT_GE(*granted, 10240);

    // In this format a line of names is followed by a line of values with the same prefix.
    // RcvbufErrors is the fifth name, so its value is 17. The UdpLite pair has the same column
    // with 99, which a match on the bare prefix "Udp" could pick up.
    const std::string snmp =
        "Ip: Forwarding DefaultTTL\nIp: 1 64\n"
        "Udp: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors\n"
        "Udp: 10 2 3 4 17 0\n"
        "UdpLite: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors\n"
        "UdpLite: 0 0 0 0 99 0\n";
    EXPECT_EQ(UdpReceiveBufferErrors(snmp), 17u);
    // The column is found by name, so a table without it gives no value and not 0, which would
    // read as "no drops".
    EXPECT_EQ(UdpReceiveBufferErrors("Udp: InDatagrams\nUdp: 5\n"), std::nullopt);
    EXPECT_EQ(UdpReceiveBufferErrors(""), std::nullopt);
}

// The advice needs two things together: drops were counted, and the send socket did not get its
// full size. Drops with a full buffer stay an Info line, because raising the cap would change
// nothing.
TEST(DoctorUdpPort, ReceiveBuffersSayHowToRaiseTheCapOnlyWhenDropsWereCounted) {
    constexpr int kFull = 2 * kSendSocketReceiveBuffer;  // what Linux grants uncapped
    // 2 * 212992 = 425984 bytes, well below the 4194304 that a send socket asks for.
    constexpr int kCapped = 2 * 212992;                   // under the default cap
    struct Case {
        const char* name;
        // std::nullopt means the size could not be read. The third line then treats it like a
        // capped one.
        std::optional<int> sendGranted;
        std::optional<unsigned long long> drops;
        DoctorStatus dropLine;  // of the third line
        // Whether the third line must contain the sysctl command.
        bool saysHow;
    };
    const Case cases[] = {
        {"capped, drops counted", kCapped, 17, DoctorStatus::Fix, true},
        {"capped, no drop", kCapped, 0, DoctorStatus::Info, false},
        {"uncapped, drops counted", kFull, 17, DoctorStatus::Info, false},
        {"unreadable, drops counted", std::nullopt, 5, DoctorStatus::Fix, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The listener's 20480 is twice its request of 10240, a full grant, so the first line is
        // ok in each case and the differences come from the other two arguments.
        const DoctorLines lines = CheckReceiveBuffers(20480, c.sendGranted, c.drops);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].status, DoctorStatus::Ok);  // the listener's 10240-byte request
        EXPECT_NE(lines[1].text.find("a request of 4194304 bytes was granted " +
                                     (c.sendGranted ? std::to_string(*c.sendGranted)
                                                    : std::string("?"))),
                  std::string::npos);
        // A capped grant is still ok on this line. Only the third line, with its count of drops,
        // turns the cap into something to fix.
        EXPECT_EQ(lines[1].status, c.sendGranted ? DoctorStatus::Ok : DoctorStatus::Fix);
        EXPECT_EQ(lines[2].status, c.dropLine);
        EXPECT_NE(lines[2].text.find("dropped so far for a full receive buffer: " +
                                     std::to_string(*c.drops)),
                  std::string::npos);
        // Compares presence with saysHow in both directions, so advice given without need fails
        // too.
        EXPECT_EQ(lines[2].text.find("sysctl -w net.core.rmem_max=4194304") != std::string::npos,
                  c.saysHow);
    }
    // Without the counter there is no third line.
    EXPECT_EQ(CheckReceiveBuffers(20480, kFull, std::nullopt).size(), 2u);
}

// Reads the name the kernel holds for this process, which it cuts to 15 characters. Comparing with
// the full name of the test binary could therefore fail. getline drops the final newline.
std::string ProcessName() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

TEST(DoctorUdpPortLive, NamesAnotherProcessHoldingThePortWithoutReuse) {
    testsupport::RequireOwnNetworkNamespace();
    // Shows that the port is free at the start, so the EADDRINUSE below can only come from the
    // socket made here.
    ASSERT_EQ(TryBindLikeScanner(kScannerPort), 0);

    // The socket is made here without address reuse and inherited by a child that keeps it.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kScannerPort);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    pid_t child = 0;
    // posix_spawnp takes pointers to non-const characters, so the arguments are arrays and not
    // string literals.
    char sleepName[] = "sleep";
    // Long enough for the checks below, and it ends the child by itself if a failed ASSERT skips
    // the kill.
    char seconds[] = "30";
    char* argv[] = {sleepName, seconds, nullptr};
    // With no file actions the child keeps each descriptor that is not marked close-on-exec, and
    // the socket was opened without SOCK_CLOEXEC. The function returns an error number and does
    // not report through errno.
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);

    // Linux lets two UDP sockets share a port through address reuse only if both ask for it, so
    // the scanner's own request does not help here.
    const int error = TryBindLikeScanner(kScannerPort);
    EXPECT_EQ(error, EADDRINUSE);
    const DoctorLines lines = CheckUdpPort(kScannerPort, error, "/proc");
    std::string text;
    for (const auto& line : lines) text += FormatDoctorLine(line) + "\n";
    EXPECT_NE(text.find("FIX  UDP port 27999 cannot be bound"), std::string::npos) << text;
    EXPECT_NE(text.find("pid " + std::to_string(child) + " (sleep)"), std::string::npos) << text;
    // This process holds the socket too, but the doctor leaves itself out.
    EXPECT_EQ(text.find("pid " + std::to_string(getpid()) + " "), std::string::npos) << text;

    // Both processes hold the same socket, so the port is free only when both have let go. waitpid
    // makes sure the child is gone, as kill returns without waiting for that, and close then drops
    // the last reference.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(fd);
    EXPECT_EQ(TryBindLikeScanner(kScannerPort), 0);
}

TEST(DoctorUdpPortLive, NamesADualStackSocketHoldingThePort) {
    testsupport::RequireOwnNetworkNamespace();
    const int fd = socket(AF_INET6, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    const int no = 0;
    // Turned off explicitly because the system's default can be set to IPv6 only, and such a
    // socket would leave the IPv4 port free.
    ASSERT_EQ(setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no), 0);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_port = htons(kScannerPort);
    local.sin6_addr = in6addr_any;
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    EXPECT_EQ(TryBindLikeScanner(kScannerPort), EADDRINUSE);
    // Only this process holds it, and the check leaves itself out of the names.
    EXPECT_EQ(PortHoldersText(kScannerPort, "/proc", 0),
              "pid " + std::to_string(getpid()) + " (" + ProcessName() + ")");
    const DoctorLines lines = CheckUdpPort(kScannerPort, EADDRINUSE, "/proc");
    // Only the bind line is certain here, since the one holder is the test itself; how many lines
    // follow is left open.
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0].status, DoctorStatus::Fix);
    close(fd);
}

}  // namespace
}  // namespace fpdcli
