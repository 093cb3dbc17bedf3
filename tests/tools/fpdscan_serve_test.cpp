// `fpdscan serve` as a program against fpdsim, in the network namespace the test runner made
// for this binary: its endpoints and their JSON, Prometheus' own checker and server, the page
// in headless Chromium, and malformed and hostile requests. The scan goes out from 127.0.0.1;
// the detectors answer from other loopback addresses; HTTP stays on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fpdscan_child_process.h"
#include "fpdscan_devtools_client.h"
#include "fpdscan_http_probe.h"
#include "support/netns.h"
#include "support/reply_frames.h"
#include "support/udp_peer.h"

namespace {

using testtools::BackgroundChild;
using testtools::ChildEnvironment;
using testtools::Get;
using Clock = std::chrono::steady_clock;

// The port can be fixed because each test requires the binary's own network namespace. The
// server's command line, the requests, the Prometheus targets and the page address all take it
// from here.
constexpr unsigned short kPort = 9277;
// Quotes, a backslash, a line feed, two bytes that are no UTF-8 and markup: 13 bytes.
const std::string kHostileSerial = std::string("<b>\"\\\n\xff\xfe</b>'");

// Looks in three fixed directories and not in PATH. The result is empty if none holds an
// executable of that name, so callers assert on it before they start the tool.
std::string Tool(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// Polls `done` every 100 ms for at most `limitSeconds`.
bool Eventually(const std::function<bool()>& done, double limitSeconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(limitSeconds * 1000));
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One last try after the deadline, so that a condition which came true during the final sleep
    // still counts. It also means `done` runs at least once, even with a limit of 0. The limit
    // does not interrupt a call to `done`, so a slow request can make the wait longer.
    return done();
}

// Temporary directories of this process, removed at its end.
std::vector<std::string>& TempDirs() {
    // Built on first use, so it does not depend on the order in which globals are initialised.
    static std::vector<std::string> dirs;
    return dirs;
}

// An environment is torn down once, after the last test, so a browser profile or a database
// directory stays in place while its test still uses it.
struct RemoveTempDirs : ::testing::Environment {
    void TearDown() override {
        for (const auto& dir : TempDirs()) testsupport::RunCommand({"rm", "-rf", dir});
    }
};
// Registers the environment during static initialisation, before the tests run. The variable only
// gives that call a place; googletest owns the object and deletes it, so nothing here may.
const auto* const g_removeTempDirs = ::testing::AddGlobalTestEnvironment(new RemoveTempDirs);

std::string TempDir(const std::string& what) {
    // mkdtemp overwrites the six X in place, so it needs the string's own writable buffer. On
    // failure the path is not recorded for removal and the caller gets an empty string.
    std::string pattern = "/tmp/fpdscan-serve-" + what + "-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) return "";
    TempDirs().push_back(pattern);
    return pattern;
}

// A file that does not exist reads as an empty string, so a caller that polls needs no separate
// check for it.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Owns all that one test starts: simulators, the server and a sending thread. Detectors may be
// started before or after the server, and TearDown ends the sender first, then the server, then
// the simulators. The server therefore stops while remaining detectors can still answer.
class Serve : public ::testing::Test {
protected:
    void SetUp() override { testsupport::RequireOwnNetworkNamespace(); }
    void TearDown() override {
        // The flag has to be set before the join. The sender looks at it once per 200 ms pause, so
        // the join returns soon; without it the join could wait for the rest of 300 s. A thread
        // still joinable when the fixture is destroyed would end the whole test program.
        m_peerStop = true;
        if (m_peerThread.joinable()) m_peerThread.join();
        // SIGTERM ends it through its normal path, and a sanitizer report would show here.
        if (m_serve) {
            const auto end = m_serve->Stop(SIGTERM, 10);
            EXPECT_EQ(end.status, 0) << end.err;
            EXPECT_NE(end.err.find("fpdscan: stopped"), std::string::npos) << end.err;
            EXPECT_EQ(end.err.find("Sanitizer"), std::string::npos) << end.err;
        }
        // A detector that a test stopped itself is still in the list, so it gets a second Stop
        // here.
        for (auto& sim : m_sims) sim->Stop(SIGTERM, 5);
    }

    // One fpdsim per call, so that each can be stopped alone.
    BackgroundChild& StartDetector(const std::string& spec) {
        // The first detector of a test gets a name ending in -0, the second -1. The next test in
        // the same process starts at -0 again, so the file is removed both before the start and
        // after the wait; a leftover one would report a simulator as ready too early.
        const std::string ready = "/tmp/fpdscan-serve-ready-" + std::to_string(getpid()) + "-" +
                                  std::to_string(m_sims.size());
        unlink(ready.c_str());
        m_sims.push_back(std::make_unique<BackgroundChild>(
            std::vector<std::string>{FPDSIM_BIN, "--quiet", "--duration", "120", "--ready-file",
                                     ready, "--detector", spec},
            ChildEnvironment{}));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a reference. After a failure the test goes on with a detector that may not
        // answer.
        EXPECT_TRUE(testtools::WaitForFile(ready, 10)) << "fpdsim did not get ready";
        unlink(ready.c_str());
        // The reference stays valid when more detectors are started: a growing vector moves the
        // unique_ptrs, not the objects they point to.
        return *m_sims.back();
    }

    void StartServe(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{FPDSCAN_BIN, "serve", "--from", "127.0.0.1", "--interval",
                                      "300", "--lost-after", "1", "--listen",
                                      "127.0.0.1:" + std::to_string(kPort)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_serve = std::make_unique<BackgroundChild>(argv, ChildEnvironment{});
        // A 200 for /metrics is the sign that the server is up. ASSERT leaves only this helper, so
        // the calling test goes on after a failure. m_serve is already set by then, and TearDown
        // still stops the process.
        ASSERT_TRUE(Eventually([] { return Get(kPort, "/metrics", 2).status == 200; }, 15))
            << "fpdscan serve did not answer";
    }

    // A device that sends its serial reply unasked every 200 ms: the scanner's port takes
    // replies from any sender, so no simulator is needed for bytes fpdsim will not send.
    void StartHostileSender() {
        // The loop bounds the thread to 1500 sends 200 ms apart, about 300 s, even if nobody sets
        // the flag. The thread uses the fixture through `this`, so it must be joined before the
        // fixture goes. Call this once per test: assigning to a thread that is still joinable ends
        // the program.
        m_peerThread = std::thread([this] {
            testsupport::UdpPeer peer("127.0.0.9", 0);
            const auto reply = testsupport::SerialReply(229, kHostileSerial);
            for (int i = 0; i < 1500 && !m_peerStop; ++i) {
                peer.SendTo("127.0.0.1", 27999, reply);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }

    // Searches the raw JSON text, so `part` must be written as it appears there, with its escapes.
    bool DevicesHave(const std::string& part) {
        return Get(kPort, "/api/devices", 2).body.find(part) != std::string::npos;
    }

    std::vector<std::unique_ptr<BackgroundChild>> m_sims;
    std::unique_ptr<BackgroundChild> m_serve;
    // Atomic because the test's thread writes it while the sender thread reads it.
    std::atomic<bool> m_peerStop{false};
    std::thread m_peerThread;
};

// `json` with the value of every "time" member replaced by "T".
std::string WithoutTimes(const std::string& json) {
    // The opening quote is part of the key, so a member such as "marked_at" is left alone. For
    // example {"time":"12:00","a":1} becomes {"time":"T","a":1}.
    static const std::string key = "\"time\":\"";
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = json.find(key, at)) != std::string::npos;) {
        const std::size_t value = found + key.size();
        const std::size_t end = json.find('"', value);
        // With no closing quote there is no value to replace, and the rest is copied unchanged by
        // the last append.
        if (end == std::string::npos) break;
        out.append(json, at, value - at).append("T");
        // Continues at the closing quote, not after it, so that the next append copies the quote
        // too.
        at = end;
    }
    return out.append(json, at, std::string::npos);
}

TEST_F(Serve, ApiRecordsAreTheJsonRecordsOfTheScanCommand) {
    StartDetector("addr=127.0.0.2,gen=4,serial=AAAA000000001");
    StartDetector("addr=127.0.0.3,gen=5,variant=serial19,product=111,serial=BBBB000000000000002");
    // The scan command's own --json lines, with the port still free.
    const auto scan = testtools::RunChild(
        {FPDSCAN_BIN, "--from", "127.0.0.1", "--json", "--timeout", "1"}, ChildEnvironment{}, 30);
    ASSERT_EQ(scan.status, 0) << scan.err;
    StartServe();
    ASSERT_TRUE(Eventually([&] { return DevicesHave("AAAA000000001") &&
                                        DevicesHave("BBBB000000000000002"); }, 15));
    const auto devices = Get(kPort, "/api/devices");
    EXPECT_EQ(devices.status, 200);
    EXPECT_NE(devices.head.find("Content-Type: application/json"), std::string::npos);
    // Each record carries the time of its own reply, which differs between the two runs.
    const std::string body = WithoutTimes(devices.body);
    std::istringstream lines(scan.out);
    int compared = 0;
    for (std::string line; std::getline(lines, line); ++compared) {
        line = WithoutTimes(line);
        // The scan's line must appear unchanged as the value of "device". The brace after it
        // requires "device" to be the last member of its object, so adding a member behind it
        // breaks this check.
        EXPECT_NE(body.find("\"device\":" + line + "}"), std::string::npos)
            << line << "\nnot in\n" << body;
    }
    // Without this count an empty scan output would pass, since the loop would compare nothing.
    EXPECT_EQ(compared, 2);
    EXPECT_EQ(devices.body.front(), '[');
    EXPECT_NE(devices.body.find("{\"up\":true,\"mark\":\"+\",\"marked_at\":\""), std::string::npos);

    const auto adapters = Get(kPort, "/api/adapters");
    EXPECT_EQ(adapters.status, 200);
    EXPECT_EQ(adapters.body, "[]");  // lo alone, which is no adapter of the scan

    const auto page = Get(kPort, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'none'"), std::string::npos);
    // Searches for the bare letters, so even a comment or a namespace address in the page that
    // contains them fails the test.
    EXPECT_EQ(page.body.find("http"), std::string::npos) << "the page loads nothing from outside";
    EXPECT_EQ(Get(kPort, "/app.js").status, 200);
}

TEST_F(Serve, MetricsPassPromtoolAndFollowTheDetectors) {
    const std::string promtool = Tool("promtool");
    ASSERT_FALSE(promtool.empty()) << "promtool is missing: install the Debian package prometheus";
    auto& detector = StartDetector("addr=127.0.0.2,gen=4,serial=UPUP000000001");
    StartServe();
    StartHostileSender();
    // Waits for both senders before the one reply that the checks below share, so that they do not
    // depend on which device was seen first. The line feed after the 1 makes the whole value
    // match, not just its first digit.
    ASSERT_TRUE(Eventually([&] {
        const auto body = Get(kPort, "/metrics", 2).body;
        return body.find("serial=\"UPUP000000001\",address=\"127.0.0.2\",product=\"229\","
                         "adapter=\"loopback\",source=\"network\"} 1\n") != std::string::npos &&
               body.find("127.0.0.9") != std::string::npos;
    }, 15)) << Get(kPort, "/metrics").body;
    const auto metrics = Get(kPort, "/metrics");
    EXPECT_NE(metrics.head.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
    // The hostile serial: escaped as the format wants, invalid bytes as U+FFFD.
    EXPECT_NE(metrics.body.find("fpdscan_device_up{serial=\"<b>\\\"\\\\\\n\xEF\xBF\xBD\xEF\xBF\xBD"
                                "</b>'\",address=\"127.0.0.9\""),
              std::string::npos)
        << metrics.body;
    // The count of 2 is the simulator plus the sender with the hostile serial. The other entries
    // end at the brace, quote or space that follows the name, because their values differ from run
    // to run.
    for (const char* family : {"fpdscan_build_info{version=\"", "fpdscan_devices{source=\"network\"} 2",
                               "fpdscan_scans_total ", "fpdscan_scan_duration_seconds ",
                               "fpdscan_receive_drops_total ",
                               "fpdscan_device_last_seen_timestamp_seconds{"})
        EXPECT_NE(metrics.body.find(family), std::string::npos) << family;
    const std::string file = TempDir("metrics") + "/metrics.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before promtool reads it.
    std::ofstream(file) << metrics.body;
    // A shell is needed for the redirection, as promtool takes the metrics on its standard input.
    EXPECT_EQ(testsupport::RunCommand({"sh", "-c", promtool + " check metrics < " + file}), 0);

    detector.Stop(SIGTERM, 5);
    // A lost detector must stay listed with the value 0. If its series vanished instead, this wait
    // would run out.
    EXPECT_TRUE(Eventually([&] {
        return Get(kPort, "/metrics", 2).body.find("serial=\"UPUP000000001\",address=\"127.0.0.2\","
                                                   "product=\"229\",adapter=\"loopback\","
                                                   "source=\"network\"} 0\n") != std::string::npos;
    }, 30));
}

// Reads an event stream until `part` arrives or `limitSeconds` pass.
bool StreamShows(int fd, const std::string& part, double limitSeconds, std::string* seen) {
    // `seen` is never cleared. A part split over two reads is therefore found, but text that
    // arrived during an earlier call matches as well, so a caller waiting for something new needs
    // a part that has not occurred yet.
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(limitSeconds * 1000));
    while (Clock::now() < end) {
        *seen += testtools::ReadUntilClosed(fd, 0.2);
        if (seen->find(part) != std::string::npos) return true;
    }
    return false;
}

TEST_F(Serve, EventsStreamASnapshotThenWatchEvents) {
    StartDetector("addr=127.0.0.2,gen=4,serial=FIRST00000001");
    StartServe();
    // The device has to be known before the stream is opened; otherwise the snapshot could be an
    // empty list and the device would come later as an event.
    ASSERT_TRUE(Eventually([&] { return DevicesHave("FIRST00000001"); }, 15));
    const int fd = testtools::ConnectLoopback(kPort);
    ASSERT_GE(fd, 0);
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    std::string seen;
    EXPECT_TRUE(StreamShows(fd, "event: snapshot\ndata: {\"devices\":[{\"up\":true", 10, &seen))
        << seen;
    EXPECT_NE(seen.find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_NE(seen.find("FIRST00000001"), std::string::npos);
    auto& later = StartDetector("addr=127.0.0.3,gen=4,serial=LATER00000002");
    // The literal also fixes the order of the first members: schema, event, time.
    EXPECT_TRUE(StreamShows(fd,
                            "event: device\ndata: {\"schema\":\"fpdscan-event/1\",\"event\":\"+\",\"time\":\"", 10, &seen));
    EXPECT_TRUE(StreamShows(fd, "\"serial\":\"LATER00000002\"", 10, &seen)) << seen;
    EXPECT_TRUE(StreamShows(fd, "event: round\ndata: {\"time\":", 10, &seen));
    // Only this detector is stopped, so the "-" event awaited next is taken as its loss while the
    // first one keeps answering.
    later.Stop(SIGTERM, 5);
    EXPECT_TRUE(StreamShows(fd, "\"event\":\"-\"", 10, &seen)) << seen;
    close(fd);
}

// One raw request and its expected answer. The request is a std::string and not a C string because
// some rows contain zero bytes.
struct BadRequest {
    const char* name;
    std::string request;
    int status;  // the answer expected; the connection is closed after it
};

TEST_F(Serve, MalformedAndHostileRequestsAreRefusedAndTheServerGoesOn) {
    StartServe();
    // A valid Host is put into most rows so that the refusal comes from the defect named in the
    // row and not from the Host check, which would give 421.
    const std::string host = "Host: 127.0.0.1\r\n";
    std::string manyFields;
    // Ten fields of 9 bytes and ninety of 10 make 990 bytes in all. That is far less than the
    // 20000 bytes of the oversized row, so this row tests the number of fields and not their size.
    for (int i = 0; i < 100; ++i) manyFields += "X-F" + std::to_string(i) + ": 1\r\n";
    // Rows with zero bytes pass an explicit length, since the constructor would otherwise stop at
    // the first zero. The oversized body is announced but never sent, so its 413 has to follow
    // from the header alone. POST with Content-Length 0 counts as having no body and gets as far
    // as the method check, hence 405.
    const std::vector<BadRequest> table = {
        {"oversized header", "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(20000, 'a') +
                                 "\r\n\r\n", 431},
        {"too many header fields", "GET / HTTP/1.1\r\n" + host + manyFields + "\r\n", 431},
        {"a body", "GET /metrics HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 413},
        {"an oversized body", "POST /metrics HTTP/1.1\r\n" + host + "Content-Length: 99999999\r\n\r\n", 413},
        {"a chunked body", "GET / HTTP/1.1\r\n" + host +
                               "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 413},
        {"an invalid method token", "G(T / HTTP/1.1\r\n" + host + "\r\n", 400},
        {"POST", "POST /api/devices HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 405},
        {"DELETE", "DELETE /metrics HTTP/1.1\r\n" + host + "\r\n", 405},
        {"an unknown method", "BREW /metrics HTTP/1.1\r\n" + host + "\r\n", 405},
        {"an unknown path", "GET /scan?now=1 HTTP/1.1\r\n" + host + "\r\n", 404},
        {"a path outside", "GET /../../etc/passwd HTTP/1.1\r\n" + host + "\r\n", 404},
        {"absolute form", "GET http://example.com/ HTTP/1.1\r\n" + host + "\r\n", 400},
        {"asterisk form", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n", 400},
        {"an overlong target", "GET /" + std::string(2000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
        {"no version", "GET /\r\n\r\n", 400},
        {"an HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 400},
        {"a TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 400},
        {"a zero byte in a field", std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 27), 400},
        {"a bare line feed header", "GET / HTTP/1.1\nHost: 127.0.0.1\n\n", 400},
        {"a rebound name", "GET /api/devices HTTP/1.1\r\nHost: devices.attacker.example\r\n\r\n", 421},
        {"no Host field", "GET /api/devices HTTP/1.1\r\n\r\n", 421},
    };
    // One server process takes the whole table, so each row also shows that the rows before it did
    // not bring the server down.
    for (const auto& c : table) {
        const auto reply = testtools::ParseReply(testtools::Exchange(kPort, c.request, 15));
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.head;
        // HTTP requires a 405 answer to name the methods that are allowed.
        if (c.status == 405) {
            EXPECT_NE(reply.head.find("Allow: GET, HEAD"), std::string::npos) << c.name;
        }
    }
    EXPECT_EQ(Get(kPort, "/metrics").status, 200) << "the server went on";
}

TEST_F(Serve, SlowAndManyClientsHoldNeitherTheServerNorEachOther) {
    StartServe();
    // Slowloris: a header that trickles in a byte every 300 ms is cut off (at 10 s) while
    // other clients are served.
    const int slow = testtools::ConnectLoopback(kPort);
    ASSERT_GE(slow, 0);
    // The header ends in the middle of a field with no blank line, so the request never becomes
    // complete.
    const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    ASSERT_GT(send(slow, start.data(), start.size(), MSG_NOSIGNAL), 0);
    bool cutOff = false;
    // 100 rounds of about 0.3 s give the server 30 s, three times its 10 s limit, before the test
    // calls it a failure.
    for (int i = 0; i < 100 && !cutOff; ++i) {
        // The cut shows in one of three ways: the send fails, the server writes an answer, or recv
        // reports the end of the stream with 0. Without MSG_NOSIGNAL a send on the closed
        // connection would raise SIGPIPE and end the test program.
        cutOff = send(slow, "a", 1, MSG_NOSIGNAL) != 1 ||
                 (!testtools::ReadUntilClosed(slow, 0.3).empty() || recv(slow, nullptr, 0, MSG_DONTWAIT) == 0);
        // About a second in, well before the cut, so the slow client is still connected while this
        // request is served.
        if (i == 3) {
            EXPECT_EQ(Get(kPort, "/metrics").status, 200);
        }
    }
    EXPECT_TRUE(cutOff) << "a header trickling in for 30 s was not cut off";
    close(slow);

    // Event streams that never read, and more connections than the limit: the overflow is
    // closed at once and counted, and the page is served once they are gone.
    std::vector<int> held;
    // These 16 streams use up the stream limit, so the next request for /events is the one refused
    // with 503. They stay open in `held` until the refused connections have been provoked too.
    for (int i = 0; i < 16; ++i) {
        const int fd = testtools::ConnectLoopback(kPort);
        const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (fd >= 0) send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        held.push_back(fd);
    }
    EXPECT_EQ(Get(kPort, "/events", 3).status, 503) << "beyond the stream limit";
    // These connections send nothing; they only take up places. A failed connect is stored as a
    // negative number and skipped when the list is closed.
    for (int i = 0; i < 100; ++i) held.push_back(testtools::ConnectLoopback(kPort));
    // Gives the server time to accept and refuse the surplus before the sockets are closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const int fd : held)
        if (fd >= 0) close(fd);
    ASSERT_TRUE(Eventually([] { return Get(kPort, "/", 2).status == 200; }, 10));
    const auto metrics = Get(kPort, "/metrics").body;
    // The leading line feed ties the match to the start of a sample line, so the HELP and TYPE
    // lines, which also contain the name, are passed over.
    const auto at = metrics.find("\nfpdscan_http_connections_refused_total ");
    ASSERT_NE(at, std::string::npos);
    // 40 is the length of the text searched for above, line feed and trailing space included, so
    // atoi starts at the value. It has to change together with the metric's name.
    EXPECT_GT(std::atoi(metrics.c_str() + at + 40), 0) << metrics.substr(at, 60);
}

TEST_F(Serve, APrometheusServerSeesDetectorsComeAndGo) {
    const std::string prometheus = Tool("prometheus");
    ASSERT_FALSE(prometheus.empty()) << "prometheus is missing: install the Debian package prometheus";
    StartServe();
    const std::string dir = TempDir("prometheus");
    ASSERT_FALSE(dir.empty());
    // The temporary stream closes the file at the end of the statement, before Prometheus is
    // started. The source directory macro must be a string literal, since it is joined to its
    // neighbours at compile time.
    std::ofstream(dir + "/prometheus.yml")
        << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
           "rule_files: ['" FPDSCAN_SOURCE_DIR "/examples/prometheus/fpdscan-rules.yml']\n"
           "scrape_configs:\n  - job_name: fpdscan\n    static_configs:\n"
           "      - targets: ['127.0.0.1:" << kPort << "']\n";
    BackgroundChild server({prometheus, "--config.file=" + dir + "/prometheus.yml",
                            "--storage.tsdb.path=" + dir + "/data",
                            "--web.listen-address=127.0.0.1:9090", "--log.level=warn"},
                           ChildEnvironment{});
    // Percent-encodes all but letters and digits, so up{ becomes up%7B. The buffer holds the
    // percent sign, two digits and the terminator. The loop variable is unsigned because isalnum
    // is undefined for negative values.
    const auto query = [](const std::string& promql) {
        std::string encoded;
        for (const unsigned char c : promql) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
        }
        return Get(9090, "/api/v1/query?query=" + encoded, 3).body;
    };
    const std::string up = "fpdscan_device_up{serial=\"PROM000000001\"}";
    // Waits for Prometheus' own `up` series first, so that its start-up time does not count
    // against the detector's limit below. A sample in the reply is a pair of time and quoted
    // value, which is why the text looked for ends in a bracket.
    ASSERT_TRUE(Eventually([&] { return query("up{job=\"fpdscan\"}").find("\"1\"]") != std::string::npos; }, 60))
        << "Prometheus did not scrape fpdscan serve: " << query("up");
    auto& detector = StartDetector("addr=127.0.0.2,gen=4,serial=PROM000000001");
    EXPECT_TRUE(Eventually([&] { return query(up).find("\"1\"]") != std::string::npos; }, 30))
        << query(up);
    detector.Stop(SIGTERM, 5);
    // The series has to be there with the value 0. An empty result, as for a series that has gone,
    // does not satisfy the wait.
    EXPECT_TRUE(Eventually([&] { return query(up).find("\"0\"]") != std::string::npos; }, 30))
        << query(up);
    // The README's rule for a missing detector takes it up (and fires after its 5 minutes).
    std::string alerts;
    EXPECT_TRUE(Eventually([&] {
        alerts = Get(9090, "/api/v1/alerts", 3).body;
        return alerts.find("\"alertname\":\"DetectorMissing\"") != std::string::npos &&
               alerts.find("\"serial\":\"PROM000000001\"") != std::string::npos &&
               alerts.find("\"state\":\"pending\"") != std::string::npos;
    }, 30)) << alerts;
    // Takes promtool from the directory where prometheus was found: /usr/bin/prometheus gives
    // /usr/bin/promtool.
    EXPECT_EQ(testsupport::RunCommand({prometheus.substr(0, prometheus.rfind('/')) + "/promtool",
                                       "check", "rules",
                                       FPDSCAN_SOURCE_DIR "/examples/prometheus/fpdscan-rules.yml"}),
              0);
    server.Stop(SIGTERM, 10);
}

TEST_F(Serve, ThePageInChromiumShowsALateDetectorAndEscapesAHostileSerial) {
    const std::string chromium = Tool("chromium");
    ASSERT_FALSE(chromium.empty()) << "chromium is missing: install the Debian package chromium";
    StartDetector("addr=127.0.0.2,gen=4,serial=PAGE000000001");
    StartServe();
    const std::string profile = TempDir("chromium");
    // With debugging port 0 Chromium picks a free port and writes it to DevToolsActivePort in the
    // profile directory, which is how the test finds it. The new profile also keeps an earlier
    // run's file from being read.
    std::vector<std::string> argv{chromium, "--headless", "--disable-gpu", "--disable-quic",
                                  "--no-first-run", "--disable-background-networking",
                                  "--disable-component-update", "--disable-sync",
                                  "--disable-dev-shm-usage", "--user-data-dir=" + profile,
                                  "--remote-debugging-port=0", "--window-size=1200,700"};
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0) argv.push_back("--no-sandbox");
    argv.push_back("http://127.0.0.1:" + std::to_string(kPort) + "/");
    BackgroundChild browser(argv, ChildEnvironment{});
    const std::string portFile = profile + "/DevToolsActivePort";
    ASSERT_TRUE(testtools::WaitForFile(portFile, 60)) << "chromium did not start";
    std::string list;
    ASSERT_TRUE(Eventually([&] {
        // The port is the first line of the file. It is read anew at each try, since the file may
        // exist before its content does; an empty file gives port 0 and the wait goes on.
        std::istringstream lines(ReadFile(portFile));
        std::string port;
        std::getline(lines, port);
        list = Get(static_cast<unsigned short>(std::atoi(port.c_str())), "/json/list", 3).body;
        return list.find("\"type\": \"page\"") != std::string::npos;
    }, 30)) << list;
    // The page target's WebSocket address.
    const auto ws = testtools::JsonStringField(list.substr(list.find("\"type\": \"page\"")),
                                               "webSocketDebuggerUrl");
    ASSERT_TRUE(ws.has_value()) << list;
    const auto hostEnd = ws->find('/', 5);
    const auto colon = ws->rfind(':', hostEnd);
    testtools::DevToolsClient page(
        static_cast<unsigned short>(std::atoi(ws->substr(colon + 1, hostEnd - colon - 1).c_str())),
        ws->substr(hostEnd));
    ASSERT_TRUE(page.Connected());
    // A failed evaluation reads as an empty table, so the waits below simply try again.
    const auto tableText = [&] {
        return page.EvaluateString("document.getElementById('devices').innerText").value_or("");
    };
    // Once the first detector is shown the page has loaded, so the two devices started next have
    // to reach it as updates.
    ASSERT_TRUE(Eventually([&] { return tableText().find("PAGE000000001") != std::string::npos; }, 30))
        << tableText();
    // Both after the page is loaded: a detector, and a device with a hostile serial.
    StartDetector("addr=127.0.0.3,gen=5,variant=serial19,product=111,serial=LATE000000000000003");
    StartHostileSender();
    EXPECT_TRUE(Eventually([&] { return tableText().find("LATE000000000000003") != std::string::npos; }, 30))
        << tableText();
    // Reads the fifth cell of each row, so it depends on the column order and on each row having
    // that many cells. textContent keeps the line feed as it is. Two matching rows would be joined
    // by a bar and fail the comparison.
    const std::string hostileCell =
        "[...document.querySelectorAll('#devices tr')].map(r => r.cells[4].textContent)"
        ".filter(t => t.startsWith('<b>')).join('|')";
    EXPECT_TRUE(Eventually([&] { return !page.EvaluateString(hostileCell).value_or("").empty(); }, 30));
    // Shown as the text it is, with U+FFFD for the two bytes that are no UTF-8.
    EXPECT_EQ(page.EvaluateString(hostileCell).value_or(""),
              "<b>\"\\\n\xEF\xBF\xBD\xEF\xBF\xBD</b>'");
    // Had the serial been inserted as markup, its <b> would be an element here. String() is there
    // because the client returns text.
    EXPECT_EQ(page.EvaluateString("String(document.querySelectorAll('#devices b, #devices script, "
                                  "#devices img').length)").value_or(""),
              "0");
    // One row per device: two simulators and the hostile sender. A header row inside this element
    // would change the count.
    EXPECT_EQ(page.EvaluateString("String(document.getElementById('devices').rows.length)").value_or(""),
              "3");
    const std::string png = page.Screenshot();
    // rfind with position 0 looks only at the start, so this tests the PNG signature.
    EXPECT_EQ(png.rfind("\x89PNG", 0), 0u) << "no screenshot";
    // Written outside the temporary directories, so the picture is still there after the run.
    const std::string artefact = std::string(ARTEFACT_DIR) + "/fpdscan-serve-page.png";
    std::ofstream(artefact, std::ios::binary) << png;
    std::cerr << "screenshot: " << artefact << "\n";
    browser.Stop(SIGTERM, 10);
}

}  // namespace
