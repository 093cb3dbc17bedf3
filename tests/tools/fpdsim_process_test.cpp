// Runs the fpdsim executable as a child process inside the test's own network namespace and
// talks to it over lo the way the scanner does: requests from 127.0.0.1:27999, broadcast to
// 255.255.255.255:27888 or unicast to 127.0.0.1:27888.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fpdsim/ack_frame.h"
#include "fpdsim/reply_builder.h"
#include "support/netns.h"

extern char** environ;

namespace fpdsim {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kWait{3000};  // for anything that must happen
constexpr milliseconds kQuiet{300};  // to see that nothing more happens

// A 14-byte request frame. Bytes 5 and 6 give, high byte first, the number of bytes between them
// and the closing 0x00 0xAA, here 5. The sequence at byte 7 comes back at the same place in the
// reply, and byte 9 is the command.
Bytes Request4(uint8_t sequence) {
    return {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x05, sequence, 0x00, 0x60, 0x01, 0x00, 0x00, 0xAA};
}

Bytes Request5(uint8_t sequence) {
    Bytes out{0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x00};
    // Zeros fill the header to 24 bytes before the generation 4 frame is appended, so the request
    // is 38 bytes long and its bytes 16..19, the frame id in a reply, are 0.
    out.resize(24, 0);
    const Bytes frame = Request4(sequence);
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// One fpdsim child with its stdout on a pipe. The destructor kills it by its pid if it still
// runs.
class SimProcess {
public:
    // If the child cannot be set up, m_pid stays -1, so Running() is false and no later call
    // signals or waits for a process.
    explicit SimProcess(const std::vector<std::string>& args) {
        const char* binary = std::getenv("FPDSIM_BINARY");
        if (binary == nullptr) {
            ADD_FAILURE() << "FPDSIM_BINARY is not set";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> argv{binary};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        // The pointers lead into the strings of argv, so argv must not change from here until
        // posix_spawn returns.
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The write end is duplicated onto stdout first; the child can then close both original
        // descriptors.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        if (posix_spawn(&m_pid, binary, &actions, nullptr, raw.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The child must hold the last write end: were this one left open, read would not report
        // the end of output after the child exits.
        close(fds[1]);
        m_out = fds[0];
        fcntl(m_out, F_SETFL, O_NONBLOCK);
    }

    ~SimProcess() {
        // Once m_exit is set the child has been reaped and its pid may belong to another process,
        // so no signal goes out. The waitpid after the kill leaves no zombie behind.
        if (m_pid > 0 && !m_exit) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }

    // Waits for the first line, from the start of the output, that begins with `prefix`.
    std::optional<std::string> WaitForLine(const std::string& prefix,
                                           milliseconds timeout = kWait) {
        const auto deadline = Clock::now() + timeout;
        // The search starts at the first line on each call, so callers may ask for lines in
        // another order than they were printed, and asking twice for a prefix finds the same line.
        // Within one call, next keeps lines from being examined again when more output arrives.
        for (size_t next = 0;;) {
            for (; next < m_lines.size(); ++next) {
                if (m_lines[next].rfind(prefix, 0) == 0) return m_lines[next];
            }
            if (!ReadSome(deadline)) return std::nullopt;
        }
    }

    // WaitForLine as an assertion that lists every line seen when it fails.
    testing::AssertionResult Saw(const std::string& prefix, milliseconds timeout = kWait) {
        if (WaitForLine(prefix, timeout)) return testing::AssertionSuccess();
        std::string seen;
        for (const auto& line : m_lines) seen += "\n  " + line;
        return testing::AssertionFailure() << "no line '" << prefix << "' in:" << seen;
    }

    // Waits until the simulator is ready; false when it exits or stalls first.
    bool WaitReady() { return WaitForLine("ready").has_value(); }

    // The local port of detector `n` (1-based), from its "detector" line.
    uint16_t DetectorPort(int n) {
        // The blank after the number keeps detector 1 from matching a line for detector 10.
        const auto line = WaitForLine("detector " + std::to_string(n) + " ");
        if (!line) return 0;
        const size_t colon = line->find(':');
        return static_cast<uint16_t>(std::atoi(line->c_str() + colon + 1));
    }

    // Waits for the process to end; its exit status, -1 for a signal, or nothing on timeout.
    std::optional<int> WaitExit(milliseconds timeout = kWait) {
        const auto deadline = Clock::now() + timeout;
        while (!m_exit && m_pid > 0) {
            int status = 0;
            // WNOHANG makes this a poll about every 10 ms, so the timeout holds even if the child
            // does not exit.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (Clock::now() >= deadline) break;
            std::this_thread::sleep_for(milliseconds(10));
        }
        if (m_exit) {
            // The last lines may still be in the pipe when the child is gone. They are collected
            // here until ReadSome finds the end of output, so a test can check the final lines
            // after Stop or WaitExit.
            while (ReadSome(Clock::now() + milliseconds(100))) {
            }
        }
        return m_exit;
    }

    std::optional<int> Stop(int signal = SIGTERM) {
        if (m_pid > 0 && !m_exit) kill(m_pid, signal);
        return WaitExit();
    }

    // Tells that the child was started. m_pid keeps its value after the exit, so this stays true
    // then.
    bool Running() const { return m_pid > 0; }

private:
    // Reads what is available into lines; false at end of output or at the deadline.
    bool ReadSome(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        // With no time left nothing is read, even if output is waiting. WaitForLine with a timeout
        // of 0 thus searches just the lines gathered so far.
        if (m_out < 0 || left.count() <= 0) return false;
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(m_out, buffer, sizeof buffer);
        if (n <= 0) return false;
        m_partial.append(buffer, static_cast<size_t>(n));
        // A read may end in mid-line. After "rea" and then "dy\ndet", "ready" becomes a line and
        // "det" waits in m_partial for its newline.
        for (size_t eol; (eol = m_partial.find('\n')) != std::string::npos;) {
            m_lines.push_back(m_partial.substr(0, eol));
            m_partial.erase(0, eol + 1);
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    // Empty until waitpid has reaped the child, then its exit status, or -1 if a signal ended it.
    std::optional<int> m_exit;
    std::vector<std::string> m_lines;
    std::string m_partial;
};

// A received datagram with its sender: the address as dotted text, the port in host byte order.
// The bytes may be empty.
struct Datagram {
    Bytes bytes;
    std::string address;
    uint16_t port;
};

// The scanner's side: a socket bound to 127.0.0.1:27999 that may broadcast.
class Requester {
public:
    Requester() {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        // Without SO_BROADCAST the kernel refuses to send to 255.255.255.255.
        setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in local = Address("127.0.0.1", 27999);
        // A failed bind is remembered for Bound(), which the tests assert before they send; the
        // replies come back to the port bound here.
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    ~Requester() { close(m_fd); }

    bool Bound() const { return m_bound; }

    bool Send(const Bytes& bytes, const std::string& address, uint16_t port) {
        const sockaddr_in to = Address(address, port);
        return sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to) == static_cast<ssize_t>(bytes.size());
    }

    std::optional<Datagram> Receive(milliseconds timeout = kWait) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        // Larger than 1472 bytes, the longest reply a test expects; recvfrom would cut a datagram
        // that exceeds the buffer.
        uint8_t buffer[2048];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(m_fd, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        // 0 is a valid result here, an empty datagram, and is handed on with its sender.
        if (n < 0) return std::nullopt;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        return Datagram{Bytes(buffer, buffer + n), text, ntohs(from.sin_port)};
    }

    // Every datagram that arrives until `quiet` passes without one.
    std::vector<Datagram> ReceiveAll(milliseconds quiet = kQuiet) {
        // The quiet time starts afresh after each datagram, so it must be longer than the gap
        // between expected sends, not than their total.
        std::vector<Datagram> all;
        while (auto d = Receive(quiet)) all.push_back(*d);
        return all;
    }

private:
    static sockaddr_in Address(const std::string& address, uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        return a;
    }

    int m_fd = -1;
    bool m_bound = false;
};

class FpdsimProcess : public ::testing::Test {
protected:
    void SetUp() override { testsupport::RequireOwnNetworkNamespace(); }
};

// Replies keyed by sender address, for requests that several detectors answer.
std::map<std::string, Bytes> BySender(const std::vector<Datagram>& datagrams) {
    std::map<std::string, Bytes> out;
    // Arrival order plays no part in the comparison. An empty datagram gives an entry with no
    // bytes, which differs from a missing sender; a second datagram from one sender replaces the
    // first.
    for (const auto& d : datagrams) out[d.address + ":" + std::to_string(d.port)] = d.bytes;
    return out;
}

TEST_F(FpdsimProcess, AnswersEachGenerationByBroadcastAndUnicast) {
    SimProcess sim({"--log", "--duration", "30", "--detector",
                    "addr=127.0.0.2,gen=4,product=229,serial=ABCDEFGHIJKLM", "--detector",
                    "addr=127.0.0.3,gen=5,variant=config512,layout=long,product=0x1234,"
                    "serial=ABCDEFGHIJKLMNOPQRS,config=7",
                    "--detector", "addr=127.0.0.4,gen=5,serial=NOPQRSTUVWXYZ"});
    ASSERT_TRUE(sim.WaitReady());
    const std::string d2 = "127.0.0.2:" + std::to_string(sim.DetectorPort(1));
    const std::string d3 = "127.0.0.3:" + std::to_string(sim.DetectorPort(2));
    const std::string d4 = "127.0.0.4:" + std::to_string(sim.DetectorPort(3));
    Requester scanner;
    ASSERT_TRUE(scanner.Bound());

    ReplyConfig config512;
    config512.generation = 5;
    config512.variant = Variant::Config512;
    config512.layout = kLongLayout;
    config512.productCode = 0x1234;
    config512.serial = "ABCDEFGHIJKLMNOPQRS";
    config512.configByte = 7;
    config512.sequence = 2;
    // The first generation 5 reply takes id 0x04030201, sent low byte first as 01 02 03 04; the
    // generation 4 reply before it uses up no id. Detector 3 then gets 0x04030202.
    config512.frameId = 0x04030201;

    Bytes brokenRequest = Request4(4);
    // Changing the command byte is enough to make this no request: no detector answers, and the
    // log reports 14 ignored bytes.
    brokenRequest[9] = 0x61;

    // One simulator serves all the cases in turn, so the frame ids and the totals in the done line
    // depend on them and their order.
    const struct {
        const char* name;
        Bytes request;
        const char* to;
        std::map<std::string, Bytes> replies;
    } cases[] = {
        {"generation 4 broadcast",
         Request4(1),
         "255.255.255.255",
         {{d2, Cat({{0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x01, 0x00, 0x60, 0x00, 0xE5, 0x00},
                    Text("ABCDEFGHIJKLM"),
                    {0x00, 0xAA}})}}},
        {"generation 5 broadcast: two detectors, fresh frame ids in detector order",
         Request5(2),
         "255.255.255.255",
         {{d3, BuildReplyDatagram(config512)},
          {d4, Cat({{0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x00, 0,    0,    0, 0, 0, 0,
                     0,    0,    0,    0,    0x02, 0x02, 0x03, 0x04, 0, 0, 0, 0},
                    {0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x02, 0x00, 0x60, 0x00, 0xE5, 0x00},
                    Text("NOPQRSTUVWXYZ"),
                    {0x00, 0xAA}})}}},
        {"generation 4 unicast",
         Request4(3),
         "127.0.0.1",
         {{d2, Cat({{0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x03, 0x00, 0x60, 0x00, 0xE5, 0x00},
                    Text("ABCDEFGHIJKLM"),
                    {0x00, 0xAA}})}}},
        {"not a request", brokenRequest, "255.255.255.255", {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(scanner.Send(c.request, c.to, 27888)) << c.name;
        // ReceiveAll waits for 300 ms of quiet, which shows that detectors of the other generation
        // stay silent and that the last case gets no reply.
        EXPECT_EQ(BySender(scanner.ReceiveAll()), c.replies) << c.name;
    }
    // The detector 4 reply did not ask for an acknowledgement; one sent anyway is noticed.
    ASSERT_TRUE(scanner.Send(BuildAckFrame(0x04030202), "127.0.0.4", sim.DetectorPort(3)));
    EXPECT_TRUE(sim.Saw("ack frame 0x04030202 from 127.0.0.1:27999 to " + d4 + " unrequested"));
    EXPECT_TRUE(sim.Saw("ignored 14 bytes from 127.0.0.1:27999"));
    EXPECT_TRUE(sim.Saw("request from 127.0.0.1:27999 gen 5 seq 2"));
    // 551 = 24 header bytes + 13 frame bytes before the block + 512 block bytes + 2 closing bytes.
    EXPECT_TRUE(sim.Saw("reply to 127.0.0.1:27999 from " + d3 +
                        " gen 5 variant config512 bytes 551 frame 0x04030201 "
                        "ack-request 0"));
    EXPECT_EQ(sim.Stop(), 0);
    // Three of the four cases are requests, answered by 1, 2 and 1 detectors. The unrequested
    // acknowledgement adds nothing to acks.
    EXPECT_TRUE(sim.Saw("done requests 3 replies 4 resends 0 acks 0"));
}

TEST_F(FpdsimProcess, ResendsUntilAcknowledged) {
    constexpr int kIntervalMs = 200;
    SimProcess sim({"--log", "--duration", "30", "--ack", "--resend", "2", "--resend-interval-ms",
                    std::to_string(kIntervalMs), "--detector",
                    "addr=127.0.0.2,gen=5,serial=ABCDEFGHIJKLM"});
    ASSERT_TRUE(sim.WaitReady());
    const uint16_t port = sim.DetectorPort(1);
    const std::string d2 = "127.0.0.2:" + std::to_string(port);
    Requester scanner;
    ASSERT_TRUE(scanner.Bound());

    // First reply: acknowledged after one resend.
    ASSERT_TRUE(scanner.Send(Request5(1), "255.255.255.255", 27888));
    const auto first = scanner.Receive();
    ASSERT_TRUE(first);
    const auto firstAt = Clock::now();
    ASSERT_GE(first->bytes.size(), 24u);
    EXPECT_EQ(Bytes(first->bytes.begin(), first->bytes.begin() + 24),
              (Bytes{0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x01, 0,    0,    0, 0, 0, 0,
                     0,    0,    0,    0,    0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0}));
    // An acknowledgement built for id 0, with the reply's id bytes then copied to the offset where
    // the reply carries them.
    Bytes wrongPlace = BuildAckFrame(0);
    std::copy(first->bytes.begin() + 16, first->bytes.begin() + 20, wrongPlace.begin() + 16);
    ASSERT_TRUE(scanner.Send(wrongPlace, "127.0.0.2", port));  // id at 16..19: not an ack
    // An id that was not given out. Neither this nor the frame before may stop the resend awaited
    // below.
    ASSERT_TRUE(scanner.Send(BuildAckFrame(0x04030299), "127.0.0.2", port));
    EXPECT_TRUE(sim.Saw("bad ack from 127.0.0.1:27999 to " + d2 +
                        " bytes 705fab9d0200000000000000000000000102030400000000"));
    EXPECT_TRUE(sim.Saw("ack frame 0x04030299 from 127.0.0.1:27999 to " + d2 + " unknown"));

    const auto resend = scanner.Receive();
    ASSERT_TRUE(resend);
    // The clock starts when the first reply has been received, a little after it was sent, so the
    // measured gap may be shorter than 200 ms; 150 ms is enough.
    EXPECT_GE(Clock::now() - firstAt, milliseconds(kIntervalMs * 3 / 4));
    EXPECT_EQ(resend->bytes, first->bytes);
    EXPECT_EQ(resend->port, port);
    ASSERT_TRUE(scanner.Send(BuildAckFrame(0x04030201), "127.0.0.2", port));
    EXPECT_TRUE(sim.Saw("ack frame 0x04030201 from 127.0.0.1:27999 to " + d2));
    // 400 ms without a datagram cover the time of the second resend, so the acknowledgement has
    // cancelled it.
    EXPECT_TRUE(scanner.ReceiveAll(milliseconds(2 * kIntervalMs)).empty());
    ASSERT_TRUE(scanner.Send(BuildAckFrame(0x04030201), "127.0.0.2", port));
    EXPECT_TRUE(sim.Saw("ack frame 0x04030201 from 127.0.0.1:27999 to " + d2 + " repeat"));

    // Second reply: never acknowledged, so sent three times in all, then given up.
    ASSERT_TRUE(scanner.Send(Request5(2), "127.0.0.1", 27888));
    // The sends come 200 ms apart, so 400 ms of quiet gathers them in one list and then leaves
    // time for the simulator to give up.
    const auto sends = scanner.ReceiveAll(milliseconds(2 * kIntervalMs));
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(Bytes(sends[0].bytes.begin() + 16, sends[0].bytes.begin() + 20),
              (Bytes{0x02, 0x02, 0x03, 0x04}));
    EXPECT_EQ(sends[0].bytes[24 + 7], 2);  // the request's sequence
    EXPECT_EQ(sends[1].bytes, sends[0].bytes);
    EXPECT_EQ(sends[2].bytes, sends[0].bytes);
    EXPECT_TRUE(sim.Saw("resend 2 of 2 to 127.0.0.1:27999 from " + d2 + " frame 0x04030202"));
    EXPECT_TRUE(sim.Saw("no ack frame 0x04030202 from 127.0.0.1:27999 after 3 sends"));
    ASSERT_TRUE(scanner.Send(BuildAckFrame(0x04030202), "127.0.0.2", port));
    EXPECT_TRUE(sim.Saw("ack frame 0x04030202 from 127.0.0.1:27999 to " + d2 + " late"));

    EXPECT_EQ(sim.Stop(), 0);
    // Resends are 1 for the first reply and 2 for the second. Of the acknowledgement frames sent,
    // the one that ended the first reply's wait counts; the repeat, late, unknown and bad ones do
    // not.
    EXPECT_TRUE(sim.Saw("done requests 2 replies 2 resends 3 acks 1"));
}

TEST_F(FpdsimProcess, TwoSimulatorsBothAnswerABroadcast) {
    // Each exits by itself after its one reply.
    SimProcess a({"--log", "--duration", "30", "--max-replies", "1", "--detector",
                  "addr=127.0.0.2,serial=ABCDEFGHIJKLM"});
    SimProcess b({"--log", "--duration", "30", "--max-replies", "1", "--detector",
                  "addr=127.0.0.3,serial=NOPQRSTUVWXYZ,product=7"});
    ASSERT_TRUE(a.WaitReady());
    // Both must be listening before the single broadcast goes out, since a datagram sent earlier
    // would be missed.
    ASSERT_TRUE(b.WaitReady());
    const std::string da = "127.0.0.2:" + std::to_string(a.DetectorPort(1));
    const std::string db = "127.0.0.3:" + std::to_string(b.DetectorPort(1));
    Requester scanner;
    ASSERT_TRUE(scanner.Bound());

    ASSERT_TRUE(scanner.Send(Request4(9), "255.255.255.255", 27888));
    const std::map<std::string, Bytes> expected = {
        {da, Cat({{0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x09, 0x00, 0x60, 0x00, 0xE5, 0x00},
                  Text("ABCDEFGHIJKLM"),
                  {0x00, 0xAA}})},
        {db, Cat({{0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x09, 0x00, 0x60, 0x00, 0x07, 0x00},
                  Text("NOPQRSTUVWXYZ"),
                  {0x00, 0xAA}})},
    };
    EXPECT_EQ(BySender(scanner.ReceiveAll()), expected);
    // Waits 3 s at most, far less than the 30 s duration, so the exit must come from
    // --max-replies.
    EXPECT_EQ(a.WaitExit(), 0);
    EXPECT_EQ(b.WaitExit(), 0);
}

TEST_F(FpdsimProcess, SendsMalformedRepliesAsBuilt) {
    constexpr int kIntervalMs = 300;
    SimProcess sim({"--log", "--duration", "30", "--resend", "1", "--resend-interval-ms",
                    std::to_string(kIntervalMs), "--detector",
                    "addr=127.0.0.2,malformed=short-length", "--detector",
                    "addr=127.0.0.3,malformed=empty", "--detector",
                    "addr=127.0.0.4,gen=5,ack=1,variant=config512,malformed=oversized",
                    "--detector", "addr=127.0.0.5,gen=5,ack=1,malformed=empty"});
    ASSERT_TRUE(sim.WaitReady());
    const std::string d2 = "127.0.0.2:" + std::to_string(sim.DetectorPort(1));
    const std::string d3 = "127.0.0.3:" + std::to_string(sim.DetectorPort(2));
    const std::string d4 = "127.0.0.4:" + std::to_string(sim.DetectorPort(3));
    const std::string d5 = "127.0.0.5:" + std::to_string(sim.DetectorPort(4));
    Requester scanner;
    ASSERT_TRUE(scanner.Bound());

    ReplyConfig shortLength;
    shortLength.sequence = 1;
    // The serial of a detector that is given none ends in its position: 0000001 for detector 1,
    // 0000003 for detector 3 below.
    shortLength.serial = "FPDSIM0000001";
    shortLength.malformation = Malformation::ShortLength;
    ASSERT_TRUE(scanner.Send(Request4(1), "255.255.255.255", 27888));
    const std::map<std::string, Bytes> gen4 = {{d2, BuildReplyDatagram(shortLength)}, {d3, {}}};
    EXPECT_EQ(BySender(scanner.ReceiveAll()), gen4);

    ReplyConfig oversized;
    oversized.generation = 5;
    oversized.variant = Variant::Config512;
    oversized.serial = "FPDSIM0000003";
    oversized.sequence = 2;
    oversized.ackRequest = true;
    oversized.frameId = 0x04030201;
    oversized.malformation = Malformation::Oversized;
    ASSERT_TRUE(scanner.Send(Request5(2), "255.255.255.255", 27888));
    std::vector<Datagram> gen5;
    // Takes the two replies without waiting for quiet: the 300 ms of ReceiveAll are as long as the
    // resend interval, and the acknowledgement must arrive before detector 3 resends.
    for (int i = 0; i < 2; ++i) {
        if (auto d = scanner.Receive()) gen5.push_back(*d);
    }
    ASSERT_TRUE(scanner.Send(BuildAckFrame(0x04030201), "127.0.0.4", sim.DetectorPort(3)));
    const std::map<std::string, Bytes> expected = {{d4, BuildReplyDatagram(oversized)}, {d5, {}}};
    EXPECT_EQ(BySender(gen5), expected);
    EXPECT_EQ(expected.at(d4).size(), 1472u);
    EXPECT_TRUE(sim.Saw("ack frame 0x04030201 from 127.0.0.1:27999 to " + d4));
    // The empty reply carries no header to acknowledge, so it is neither resent nor awaited.
    EXPECT_TRUE(scanner.ReceiveAll(milliseconds(3 * kIntervalMs)).empty());
    EXPECT_EQ(sim.Stop(), 0);
    // Two detectors answer each of the two requests; the empty datagrams count as replies.
    EXPECT_TRUE(sim.Saw("done requests 2 replies 4 resends 0 acks 1"));
    // Stop has already collected the remaining output, so a timeout of 0 is enough to show that
    // the line is absent.
    EXPECT_EQ(sim.WaitForLine("no ack", milliseconds(0)), std::nullopt);
}

TEST_F(FpdsimProcess, MaxRepliesWaitsForTheAcknowledgement) {
    // The 2 s interval is far longer than the 200 ms wait below, so the acknowledgement can arrive
    // before a resend and the resend count ends at 0.
    SimProcess sim({"--log", "--duration", "30", "--max-replies", "1", "--resend", "1",
                    "--resend-interval-ms", "2000", "--detector", "addr=127.0.0.2,gen=5,ack=1"});
    ASSERT_TRUE(sim.WaitReady());
    Requester scanner;
    ASSERT_TRUE(scanner.Bound());
    ASSERT_TRUE(scanner.Send(Request5(1), "255.255.255.255", 27888));
    const auto reply = scanner.Receive();
    ASSERT_TRUE(reply);
    // No exit yet: the one allowed reply is out, but its acknowledgement is still awaited.
    EXPECT_EQ(sim.WaitExit(milliseconds(200)), std::nullopt);
    ASSERT_TRUE(scanner.Send(BuildAckFrame(0x04030201), "127.0.0.2", reply->port));
    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_TRUE(sim.Saw("ack frame 0x04030201"));
    EXPECT_TRUE(sim.Saw("done requests 1 replies 1 resends 0 acks 1"));
}

TEST_F(FpdsimProcess, EndsByItselfOrOnSignal) {
    // Status 0 is a normal end, by duration or by signal; 1 means the address could not be used
    // and 2 that the command line was rejected. The last two cases end without printing ready.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int signal;  // 0: none sent
        int exitStatus;
        bool ready;
    } cases[] = {
        {"--duration", {"--duration", "0.3", "--detector", "addr=127.0.0.2"}, 0, 0, true},
        {"SIGINT", {"--detector", "addr=127.0.0.2"}, SIGINT, 0, true},
        {"SIGTERM", {"--detector", "addr=127.0.0.2,gen=5", "--ack"}, SIGTERM, 0, true},
        {"address not on this host", {"--detector", "addr=192.0.2.77"}, 0, 1, false},
        {"bad command line", {"--detector", "addr=127.0.0.2,gen=3"}, 0, 2, false},
    };
    for (const auto& c : cases) {
        SimProcess sim(c.args);
        ASSERT_TRUE(sim.Running()) << c.name;
        EXPECT_EQ(sim.WaitReady(), c.ready) << c.name;
        const std::optional<int> status = c.signal != 0 ? sim.Stop(c.signal) : sim.WaitExit();
        EXPECT_EQ(status, c.exitStatus) << c.name;
    }
}

TEST_F(FpdsimProcess, WritesTheReadyFile) {
    const std::string path = testing::TempDir() + "fpdsim_ready_" + std::to_string(getpid());
    // A file left from an earlier run would satisfy the loop below at once.
    std::remove(path.c_str());
    SimProcess sim({"--quiet", "--ready-file", path, "--detector", "addr=127.0.0.2"});
    std::string content;
    const auto deadline = Clock::now() + kWait;
    while (content.empty() && Clock::now() < deadline) {
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            char line[16] = {};
            // The file may exist before its text does; fgets then returns null, content stays
            // empty and the loop tries again.
            if (std::fgets(line, sizeof line, f)) content = line;
            std::fclose(f);
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(content, "ready\n");
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(sim.WaitForLine("", milliseconds(0)), std::nullopt);  // --quiet: no output
    std::remove(path.c_str());
}

}  // namespace
}  // namespace fpdsim
