// The Windows form of the port, receive buffer and counter checks, from made-up readings of
// the system's tables.
#include <gtest/gtest.h>

#include <string>

#include "doctor_udp_port_win.h"

namespace fpdcli {
namespace {

// Joins all lines into one string, so a comparison also catches a line too many or in the wrong
// place.
std::string Text(const DoctorLines& lines) {
    std::string text;
    for (const auto& line : lines) text += FormatDoctorLine(line) + "\n";
    return text;
}

// A made-up pid handed in as the doctor's own, so the result does not depend on the pid the test
// happens to run under.
constexpr uint32_t kSelf = 700;

TEST(DoctorUdpPortWin, NamesEachOtherHolderOfThePortAndSaysWhenTheSystemNamesNone) {
    UdpPortReading reading;
    // Each row gives the local address, the pid, the program's path and the error met while
    // reading that path. An empty path with an error still gets a line that names the pid.
    reading.owners = {
        {"0.0.0.0", 812, "C:\\Tools\\listen.exe", 0},
        {"10.77.1.1", kSelf, "C:\\kit\\fpdscan.exe", 0},  // this doctor: left out
        {"0.0.0.0", 0, "", 0},                             // Wine gives no owner
        {"::", 4, "", 31},                                 // the kernel's own process
        {"127.0.0.1", 990, "", 5},                         // not ours to open
        {"0.0.0.0", 991, "C:\\e\x1b[2Jvil.exe", 0},
    };
    // Six rows give five FIX lines in the order of the table, because the row with pid 700 is
    // dropped. Pid 4 is shown as System in spite of its error 31, pid 0 as having no owner, and
    // the escape character in the last path comes out as \x1b while its backslashes stay single.
    EXPECT_EQ(Text(CheckUdpPortOnWindows(27999, 0, reading, kSelf)),
              "ok   UDP port 27999 can be bound on 0.0.0.0 with address reuse\n"
              "FIX  UDP port 27999 is open on 0.0.0.0 in pid 812 (C:\\Tools\\listen.exe): it may "
              "receive detector replies in place of the scanner; close it while scanning\n"
              "FIX  UDP port 27999 is open on 0.0.0.0 in a process the system does not name (its "
              "table gives no owner): it may receive detector replies in place of the scanner; "
              "close it while scanning\n"
              "FIX  UDP port 27999 is open on :: in pid 4 (System): it may receive detector "
              "replies in place of the scanner; close it while scanning\n"
              "FIX  UDP port 27999 is open on 127.0.0.1 in pid 990 (name not readable: error 5; "
              "run as administrator to name it): it may receive detector replies in place of the "
              "scanner; close it while scanning\n"
              "FIX  UDP port 27999 is open on 0.0.0.0 in pid 991 (C:\\e\\x1b[2Jvil.exe): it may "
              "receive detector replies in place of the scanner; close it while scanning\n");

    // With a failed bind the holder's line ends after the program's name. The warning about
    // replies going elsewhere would make no sense when the scanner has no socket on the port.
    UdpPortReading held;
    held.owners = {{"0.0.0.0", 812, "C:\\Tools\\listen.exe", 0}};
    EXPECT_EQ(Text(CheckUdpPortOnWindows(27999, kWinsockAddressInUse, held, kSelf)),
              "FIX  UDP port 27999 cannot be bound on 0.0.0.0 (error 10048): another program "
              "holds it for itself alone; stop it (see below)\n"
              "FIX  UDP port 27999 is open on 0.0.0.0 in pid 812 (C:\\Tools\\listen.exe)\n");
    // Access denied has two possible causes, so this text also gives the command that lists
    // reserved port ranges. The holder is the same as before, and only the error code differs.
    EXPECT_NE(Text(CheckUdpPortOnWindows(27999, kWinsockAccessDenied, held, kSelf))
                  .find("or the system reserves it ('netsh interface ipv4 show "
                        "excludedportrange protocol=udp'"),
              std::string::npos);

    // The table was read and holds nobody else, which is stated in a line of its own.
    UdpPortReading onlySelf;
    onlySelf.owners = {{"0.0.0.0", kSelf, "", 0}};
    EXPECT_EQ(Text(CheckUdpPortOnWindows(27999, 0, onlySelf, kSelf)),
              "ok   UDP port 27999 can be bound on 0.0.0.0 with address reuse\n"
              "ok   no other program has UDP port 27999 open\n");

    // A code other than 0 means the table could not be read. The empty owner list must then not be
    // taken for "no other program has the port open".
    UdpPortReading unreadable;
    unreadable.code = 50;
    EXPECT_NE(Text(CheckUdpPortOnWindows(27999, 0, unreadable, kSelf))
                  .find("     the programs holding UDP port 27999 cannot be listed "
                        "(GetExtendedUdpTable: error 50)\n"),
              std::string::npos);
}

// Checks sizes against the plain request, without the doubling seen on Linux: 10240 bytes granted
// for 10240 is a full grant.
TEST(DoctorUdpPortWin, ReceiveBuffersAndCountersSayWhatTheyMean) {
    EXPECT_EQ(Text(CheckReceiveBuffersOnWindows(10240, 4194304)),
              "ok   receive buffer of the listener: a request of 10240 bytes was granted 10240 "
              "bytes\n"
              "ok   receive buffer of each send socket (replies to a scan): a request of 4194304 "
              "bytes was granted 4194304 bytes\n");
    // The two sockets are judged apart: one has no size at all, the other got 65536 of 4194304
    // bytes. Each needs its own wording, and the second also says what may be lost.
    const std::string small = Text(CheckReceiveBuffersOnWindows(std::nullopt, 65536));
    EXPECT_NE(small.find("FIX  receive buffer of the listener: a request of 10240 bytes cannot be "
                         "made or read back\n"),
              std::string::npos);
    EXPECT_NE(small.find("FIX  receive buffer of each send socket (replies to a scan): a request "
                         "of 4194304 bytes was granted only 65536 bytes; replies to a large scan "
                         "may be lost"),
              std::string::npos);

    // The values are datagrams delivered, datagrams received with errors and datagrams for a port
    // nobody had open. The report prints the last two the other way round, so 17 comes before 3.
    // None of these lines is a verdict, as the totals run since the system started.
    const std::string counted = Text(CheckUdpCountersOnWindows(UdpCounters{1200, 3, 17}, 0));
    EXPECT_EQ(counted,
              "     UDP datagrams delivered to programs since the system started: 1200\n"
              "     UDP datagrams for a port no program had open: 17 (a reply that comes after a "
              "scan has closed its sockets is counted here)\n"
              "     UDP datagrams received but not delivered: 3 (a full receive buffer or a "
              "damaged datagram; if this grows during a scan, replies are being lost)\n");
    // Without counters the second argument supplies the error number for the single line that is
    // left.
    EXPECT_EQ(Text(CheckUdpCountersOnWindows(std::nullopt, 1)),
              "     the system's UDP counters cannot be read (GetUdpStatisticsEx: error 1)\n");
}

}  // namespace
}  // namespace fpdcli
