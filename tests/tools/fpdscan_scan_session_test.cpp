// The whole run of the tool against a stand-in scanner that answers from its own thread, as
// the library's drain thread does: printing, dedup, failure codes, repeats, stop, watch.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_sink.h"
#include "support/json_schema_check.h"
#include "device_table.h"
#include "scan_session.h"
#include "fpdscan_test_records.h"

namespace fpdcli {
namespace {

using namespace testing_records;

using namespace std::chrono_literals;

// Answers each ScanNetwork from a thread of its own after `delay`, with the records that
// `answers` gives for that call (numbered from 0); lists `usb` on Scan(ScanKind_Usb).
class FakeScanner final : public IDetectorScanner {
public:
    std::function<std::vector<NetDeviceRecord>(int call)> answers;
    std::chrono::milliseconds delay{5};
    // Called before each record with the count sent so far, to hold the answer back.
    std::function<void(std::size_t sent)> pace;
    int32_t networkResult = FPD_OK;
    int32_t usbResult = FPD_OK;
    std::vector<UsbDeviceRecord> usb;
    // When set, each record goes out as the C interface's, with the arrival this fills in.
    std::function<void(fpdscan_net_device&)> arrival;

    std::atomic<int> networkScans{0};
    std::atomic<int> usbScans{0};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> callbackAfterDestroy{false};
    std::vector<std::pair<std::string, int>> scanArguments;  // host thread only

    int32_t SetScanCallback(ScanCallback callback) override {
        m_scanCallback = callback;
        return FPD_OK;
    }
    int32_t SetNetworkCallback(NetDeviceCallback callback) override {
        m_netCallback.store(callback);
        return FPD_OK;
    }
    int32_t Scan(int32_t kind, const char*) override {
        if (m_scanCallback == nullptr) return FPD_E_NO_SCAN_CALLBACK;
        if (kind != ScanKind_Usb) return FPD_E_SCAN_FAILED;
        ++usbScans;
        if (usbResult != FPD_OK) return usbResult;
        for (const auto& record : usb) m_scanCallback(ScanKind_Usb, &record);
        return FPD_OK;
    }
    int32_t ScanNetwork(const char* localAddress, int32_t generation) override {
        scanArguments.emplace_back(localAddress ? localAddress : "(null)", generation);
        const int call = networkScans++;
        if (networkResult != FPD_OK) return networkResult;
        std::vector<NetDeviceRecord> records;
        if (answers) records = answers(call);
        m_threads.emplace_back([this, records] {
            std::this_thread::sleep_for(delay);
            std::size_t sent = 0;
            for (const auto& record : records) {
                if (pace) pace(sent++);
                if (m_ending) break;  // as the library's destroy ends its delivery
                if (destroyed) callbackAfterDestroy = true;
                // The record lives on this thread's stack only for the call, as in the library.
                NetDeviceRecord onStack = record;
                if (m_netCallback.load() != nullptr) DeliverAsC(onStack);
                std::memset(&onStack, 0xEE, sizeof onStack);
            }
        });
        return FPD_OK;
    }
    void Shutdown() {
        m_ending = true;
        for (auto& t : m_threads) t.join();
        m_threads.clear();
        destroyed = true;
    }

private:
    // As the command's scanner of the C interface hands a find over: with the reply's
    // generation, its receive time and, where the case gives one, its arrival.
    void DeliverAsC(const NetDeviceRecord& record) {
        fpdscan_net_device device;
        std::memset(&device, 0, sizeof device);
        device.product_code = record.productCode;
        device.config_byte = record.configByte;
        std::memcpy(device.serial_number, record.serialNumber, sizeof device.serial_number);
        std::memcpy(device.ip_address, record.ipAddress, sizeof device.ip_address);
        std::memcpy(device.config_block, record.configBlock, sizeof device.config_block);
        device.generation = 5;
        device.received_us = WallClockMicros();
        if (arrival) arrival(device);
        DeviceSink::OnCNetDevice(&device);
    }

    ScanCallback m_scanCallback = nullptr;
    std::atomic<NetDeviceCallback> m_netCallback{nullptr};
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_ending{false};
};

FakeScanner* g_fake = nullptr;
IDetectorScanner* CreateFake() { return g_fake; }
void DestroyFake(IDetectorScanner* s) {
    if (s != nullptr) static_cast<FakeScanner*>(s)->Shutdown();
}
IDetectorScanner* CreateNothing() { return nullptr; }

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The seconds of the summary line ("... in 2.0 s") at the end of `text`.
double SummarySeconds(const std::string& text) {
    const auto at = text.rfind(" in ");
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + 4, nullptr);
}

struct SessionRun {
    int status = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

// The width of the terminal stdout is, in the runs that set it.
int (*g_outColumns)() = nullptr;
// What the scanner says of its last scan's failed requests, in the runs that set it.
std::string (*g_sendFailures)(IDetectorScanner*) = nullptr;

SessionRun RunWith(const std::vector<std::string>& args, FakeScanner* fake, bool progress = false,
                   const std::atomic<bool>* stop = nullptr,
                   IDetectorScanner* (*create)() = CreateFake,
                   const ScanEnvironment& environment = ScanEnvironment{}) {
    const ParseOutcome parsed = ParseCliOptions(args);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    g_fake = fake;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const ScannerFactory factory{create, DestroyFake, g_sendFailures};
    SessionIo io{out, err, progress, stop};
    io.outColumns = g_outColumns;
    SessionRun run;
    const auto start = std::chrono::steady_clock::now();
    run.status = RunScanSession(parsed.options, factory, io, environment);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.out = Contents(out);
    run.err = Contents(err);
    std::fclose(out);
    std::fclose(err);
    // Every JSON output is held to its schema, the summary among stderr's warnings.
    const auto has = [&args](const char* arg) {
        return std::find(args.begin(), args.end(), arg) != args.end();
    };
    if (parsed.ok && parsed.options.json) {
        EXPECT_TRUE(testsupport::ValidJson(run.out, has("--json-array")
                                                        ? testsupport::JsonText::Array
                                                        : testsupport::JsonText::Lines));
        EXPECT_TRUE(testsupport::ValidJson(run.err, testsupport::JsonText::Mixed, "summary"));
    }
    if (fake != nullptr) {
        EXPECT_TRUE(fake->destroyed) << "the scanner was not destroyed";
    }
    return run;
}

TEST(ScanSession, PrintsEachDeviceOnceWithHeaderAndSummary) {
    FakeScanner fake;
    // Both generations answered, so each detector replies twice.
    fake.answers = [](int) {
        return std::vector<NetDeviceRecord>{
            NetRecord("127.0.0.2", "AB12345678901"), NetRecord("127.0.0.3", "CD12345678901", 111),
            NetRecord("127.0.0.2", "AB12345678901"), NetRecord("127.0.0.3", "CD12345678901", 111)};
    };
    fake.usb = {UsbRecord("vornC-100", 146), UsbRecord("VORN4 panel", 229),
                UsbRecord("vornC-100", 146)};
    const SessionRun run = RunWith({"--from", "127.0.0.1", "--usb", "--timeout", "0.3"}, &fake);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("SOURCE   ADDRESS", 0), 0u) << run.out;
    EXPECT_EQ(Count(run.out, "network  127.0.0.2        229 (model 4)    -       -                        -          AB12345678901\n"),
              1u)
        << run.out;
    EXPECT_EQ(Count(run.out, "network  127.0.0.3        111 (model 1)    -       -                        -          CD12345678901\n"),
              1u);
    // Two identical panels in one listing are two devices.
    EXPECT_EQ(Count(run.out, "usb      -                146 (model C)    -       -                        -          vornC-100\n"), 2u);
    EXPECT_EQ(Count(run.out, "usb      -                229 (model 4)    -       -                        -          VORN4 panel\n"),
              1u);
    EXPECT_NE(run.out.find("5 devices found (2 network, 3 USB) in "), std::string::npos) << run.out;
    EXPECT_GE(SummarySeconds(run.out), 0.3);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(fake.scanArguments.size(), 1u);
    EXPECT_EQ(fake.scanArguments[0], (std::pair<std::string, int>("127.0.0.1", 0)));
    EXPECT_GE(run.seconds, 0.3);
    EXPECT_FALSE(fake.callbackAfterDestroy);
}

TEST(ScanSession, NoDeviceIsExitOne) {
    FakeScanner fake;
    const SessionRun run = RunWith({"--timeout", "0.1", "--generation", "4"}, &fake);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("no device found in "), std::string::npos) << run.out;
    EXPECT_GE(SummarySeconds(run.out), 0.1);
    ASSERT_EQ(fake.scanArguments.size(), 1u);
    // Without --from the scan goes out from every adapter.
    EXPECT_EQ(fake.scanArguments[0], (std::pair<std::string, int>("(null)", 4)));
}

TEST(ScanSession, LibraryFailuresAreExitTwoInPlainWords) {
    struct Case {
        int32_t networkResult;
        int32_t usbResult;
        const char* message;
    };
    const Case cases[] = {
        {FPD_E_SCAN_FAILED, FPD_OK, "fpdscan: scan from 127.0.0.1 failed (address not usable?)\n"},
        {FPD_E_SEND_INCOMPLETE, FPD_OK, "fpdscan: the request could not be sent from 127.0.0.1"},
        {FPD_OK, FPD_E_USB_LIBRARY_NOT_LOADED,
         "fpdscan: USB connection library libMorvane.so not found"},
        {FPD_OK, FPD_E_USB_LIBRARY_INCOMPLETE, "libMorvane.so lacks an entry point"},
        {FPD_OK, FPD_E_NO_CONNECTION_OBJECT, "libMorvane.so made no connection object"},
        {FPD_OK, 5, "failed to list its devices (code 5)"},
    };
    for (const Case& c : cases) {
        FakeScanner fake;
        fake.networkResult = c.networkResult;
        fake.usbResult = c.usbResult;
        // A network device is found, yet a library failure still makes the run fail.
        fake.answers = [](int) {
            return std::vector<NetDeviceRecord>{NetRecord("127.0.0.2", "S1")};
        };
        // A failed request must not listen: its timeout is long, so that only a run that
        // waits for it can miss the bound below.
        const char* timeout = c.networkResult != FPD_OK ? "10" : "0.2";
        const SessionRun run = RunWith({"--from", "127.0.0.1", "--usb", "--timeout", timeout,
                                        "--repeat", "2", "--interval", "100"},
                                       &fake);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(Count(run.err, c.message), 1u) << "reported once: " << run.err;
        if (c.networkResult != FPD_OK) {
            // A failed request ends the run: no second round, no listening.
            EXPECT_EQ(fake.networkScans, 1);
            EXPECT_LT(run.seconds, 5.0);
        } else {
            // A failed USB listing is not retried, the network part goes on.
            EXPECT_EQ(fake.usbScans, 1);
            EXPECT_EQ(fake.networkScans, 2);
            EXPECT_NE(run.out.find("1 device found (1 network, 0 USB)"), std::string::npos);
        }
    }

    const SessionRun none = RunWith({"--timeout", "0.1"}, nullptr, false, nullptr, CreateNothing);
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "fpdscan: could not create the scanner\n");
}

TEST(ScanSession, RepeatsTheRequestAndListensAfterTheLast) {
    FakeScanner fake;
    fake.answers = [](int call) {
        std::vector<NetDeviceRecord> r = {NetRecord("127.0.0.2", "SAME000000001")};
        if (call == 2) r.push_back(NetRecord("127.0.0.4", "LATE000000001"));
        return r;
    };
    const SessionRun run = RunWith({"--from", "127.0.0.1", "--generation", "5", "--repeat", "3",
                                    "--interval", "100", "--timeout", "0.2", "--json"},
                                   &fake);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(fake.networkScans, 3);
    for (const auto& args : fake.scanArguments)
        EXPECT_EQ(args, (std::pair<std::string, int>("127.0.0.1", 5)));
    EXPECT_GE(run.seconds, 0.4);
    // JSON output: nothing but one object per device on stdout, the summary on stderr.
    std::size_t times = 0;
    EXPECT_EQ(WithoutTimes(run.out, &times),
              "{\"schema\":\"fpdscan-record/1\",\"source\":\"network\",\"address\":\"127.0.0.2\",\"interface\":null,\"local_address\":null,\"product_code\":229,"
              "\"model\":\"model 4\",\"serial\":\"SAME000000001\",\"config_byte\":null,\"conflict\":null,\"generation\":5}\n"
              "{\"schema\":\"fpdscan-record/1\",\"source\":\"network\",\"address\":\"127.0.0.4\",\"interface\":null,\"local_address\":null,\"product_code\":229,"
              "\"model\":\"model 4\",\"serial\":\"LATE000000001\",\"config_byte\":null,\"conflict\":null,\"generation\":5}\n");
    EXPECT_EQ(times, 2u);
    EXPECT_NE(run.err.find("\"text\":\"2 devices found (2 network, 0 USB)"), std::string::npos)
        << run.err;
}

TEST(ScanSession, ManyRepliesFromTheCallbackThreadArriveIntactAndOnce) {
    FakeScanner fake;
    fake.delay = 0ms;
    fake.answers = [](int) {
        std::vector<NetDeviceRecord> r;
        for (int i = 0; i < 300; ++i) {
            const std::string serial = "SER" + std::to_string(100000000 + i % 150);
            r.push_back(NetRecord("127.0.0.2", serial.c_str()));
        }
        return r;
    };
    const SessionRun run = RunWith({"--from", "127.0.0.1", "--timeout", "0.3"}, &fake);
    EXPECT_EQ(run.status, 0);
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(Count(run.out, "SER" + std::to_string(100000000 + i) + "\n"), 1u) << i;
    EXPECT_NE(run.out.find("150 devices found (150 network, 0 USB)"), std::string::npos);
}

TEST(ScanSession, FilterNarrowsWhatIsShownAndCounted) {
    FakeScanner fake;
    fake.answers = [](int) {
        return std::vector<NetDeviceRecord>{NetRecord("127.0.0.2", "AB12345678901"),
                                            NetRecord("127.0.0.3", "CD12345678901")};
    };
    fake.usb = {UsbRecord("vornC-100", 146)};
    SessionRun run = RunWith({"--usb", "--timeout", "0.2", "--filter", "serial=CD*"}, &fake);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find("AB12345678901"), std::string::npos);
    EXPECT_EQ(run.out.find("vornC-100"), std::string::npos);
    EXPECT_NE(run.out.find("CD12345678901"), std::string::npos);
    EXPECT_NE(run.out.find("1 device found (1 network, 0 USB)"), std::string::npos);

    FakeScanner other;
    other.answers = fake.answers;
    run = RunWith({"--timeout", "0.2", "--filter", "address=10.*"}, &other);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("no device found"), std::string::npos);
}

TEST(ScanSession, UsbOnlySendsNothingAndDoesNotWait) {
    FakeScanner fake;
    fake.usb = {UsbRecord("vornC-100", 146)};
    const SessionRun run = RunWith({"--usb-only", "--timeout", "20"}, &fake);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(fake.networkScans, 0);
    EXPECT_LT(run.seconds, 10.0);  // the timeout is not waited for
    EXPECT_NE(run.out.find("1 device found (0 network, 1 USB)"), std::string::npos);
}

TEST(ScanSession, ConfigDumpFollowsTheRowOfAConfigurationReply) {
    FakeScanner fake;
    fake.answers = [](int) {
        NetDeviceRecord config = NetRecord("127.0.0.2", "AB12345678901", 146);
        config.configByte = 0x42;
        config.configBlock[0] = 146;
        config.configBlock[226] = 0x42;
        return std::vector<NetDeviceRecord>{config, NetRecord("127.0.0.3", "CD12345678901")};
    };
    const SessionRun run = RunWith({"--timeout", "0.2", "--config"}, &fake);
    EXPECT_EQ(run.status, 0);
    const std::string row = "network  127.0.0.2        146 (model C)    66      -                        -          AB12345678901\n";
    const auto at = run.out.find(row);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("    000  92 00", at), at + row.size()) << run.out;
    EXPECT_NE(run.out.find("    0e0  00 00 42 00"), std::string::npos) << run.out;
    EXPECT_EQ(Count(run.out, "    1f0  "), 1u);  // one dump: the other reply has no block
}

// On a terminal too narrow for the standard columns the table is compact.
TEST(ScanSession, TableFollowsTheWidthOfItsTerminal) {
    FakeScanner fake;
    fake.answers = [](int) { return std::vector<NetDeviceRecord>{NetRecord("127.0.0.2", "S1")}; };
    g_outColumns = [] { return 80; };
    const SessionRun narrow = RunWith({"--from", "127.0.0.1", "--timeout", "0.2"}, &fake);
    g_outColumns = [] { return 132; };
    FakeScanner wideFake;
    wideFake.answers = fake.answers;
    const SessionRun wide = RunWith({"--from", "127.0.0.1", "--timeout", "0.2"}, &wideFake);
    g_outColumns = nullptr;
    EXPECT_EQ(narrow.out.rfind("SOURCE  ADDRESS         PRODUCT CONFIG ADAPTER            NOTE   ", 0), 0u)
        << narrow.out;
    EXPECT_NE(narrow.out.find("\nnetwork 127.0.0.2       229     -      -                  -          S1\n"),
              std::string::npos)
        << narrow.out;
    EXPECT_EQ(wide.out.rfind("SOURCE   ADDRESS          PRODUCT          CONFIG", 0), 0u) << wide.out;
}

// --no-header: rows and the summary only, for scripts that read the table.
TEST(ScanSession, NoHeaderLeavesOutTheHeaderLine) {
    FakeScanner fake;
    fake.answers = [](int) { return std::vector<NetDeviceRecord>{NetRecord("127.0.0.2", "S1")}; };
    const SessionRun run = RunWith({"--no-header", "--timeout", "0.2"}, &fake);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("network  127.0.0.2 ", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find("SOURCE"), std::string::npos) << run.out;
}

TEST(ScanSession, StopRequestEndsTheRunWithTheSummary) {
    FakeScanner fake;
    fake.answers = [](int) { return std::vector<NetDeviceRecord>{NetRecord("127.0.0.2", "S1")}; };
    std::atomic<bool> stop{false};
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(300ms);
        stop = true;
    });
    const SessionRun run = RunWith({"--timeout", "30"}, &fake, false, &stop);
    stopper.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_LT(run.seconds, 15.0);  // half the timeout: the stop, not the timeout, ended it
    EXPECT_NE(run.out.find("1 device found (1 network, 0 USB)"), std::string::npos);
    // It says what happened rather than the listening time it was given.
    EXPECT_NE(run.out.find(" (generations 4 and 5), stopped after 0."), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(" s of 30.0 s\n"), std::string::npos) << run.out;

    FakeScanner json;
    json.answers = fake.answers;
    std::atomic<bool> jsonStop{false};
    std::thread jsonStopper([&jsonStop] {
        std::this_thread::sleep_for(300ms);
        jsonStop = true;
    });
    const SessionRun jsonRun = RunWith({"--timeout", "30", "--json"}, &json, false, &jsonStop);
    jsonStopper.join();
    EXPECT_NE(jsonRun.err.find(",\"planned_seconds\":30.000,\"stopped\":\"interrupted\","),
              std::string::npos)
        << jsonRun.err;
}

TEST(ScanSession, ProgressLineOnlyWhenAskedAndClearedAtTheEnd) {
    FakeScanner fake;
    fake.answers = [](int) { return std::vector<NetDeviceRecord>{NetRecord("127.0.0.2", "S1")}; };
    SessionRun run = RunWith({"--timeout", "0.3"}, &fake, true);
    EXPECT_NE(run.err.find("\r\x1b[Klistening: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", 1 device"), std::string::npos);
    EXPECT_GE(run.err.size(), 4u);
    EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\x1b[K");

    FakeScanner quiet;
    run = RunWith({"--timeout", "0.2"}, &quiet, false);
    EXPECT_EQ(run.err, "");
}

TEST(ScanSession, WatchPrintsAppearAndLostEvents) {
    FakeScanner fake;
    fake.answers = [](int round) {
        std::vector<NetDeviceRecord> r = {NetRecord("127.0.0.2", "STAYS00000001")};
        if (round < 2) r.push_back(NetRecord("127.0.0.3", "LEAVES0000001", 111));
        return r;
    };
    fake.usb = {UsbRecord("vornC-100", 146)};
    // Rounds 1-2: both answer; 3-4: the second misses twice and is lost at the end of round 4.
    SessionRun run = RunWith({"--watch", "--usb", "--repeat", "6", "--interval", "200",
                              "--lost-after", "2", "--from", "127.0.0.1"},
                             &fake);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(fake.networkScans, 6);
    EXPECT_EQ(fake.usbScans, 6);
    std::size_t times = 0;
    run.out = WithoutTimes(run.out, &times);
    EXPECT_EQ(times, 4u);  // every event has its time
    const std::string stays =
        "+ network  127.0.0.2        229 (model 4)    -       -                        -          STAYS00000001\n";
    const std::string joins =
        "+ network  127.0.0.3        111 (model 1)    -       -                        -          LEAVES0000001\n";
    const std::string leaves =
        "- network  127.0.0.3        111 (model 1)    -       -                        -          LEAVES0000001\n";
    EXPECT_EQ(run.out.rfind("  SOURCE   ADDRESS", 0), 0u) << run.out;
    EXPECT_EQ(Count(run.out, stays), 1u) << run.out;
    EXPECT_EQ(Count(run.out, joins), 1u);
    EXPECT_EQ(Count(run.out, leaves), 1u);
    EXPECT_EQ(Count(run.out, "+ usb      -                146 (model C)"), 1u);
    EXPECT_EQ(Count(run.out, "\n- "), 1u);  // nothing else is lost
    EXPECT_LT(run.out.find(joins), run.out.find(leaves));
    EXPECT_NE(run.out.find("3 devices seen (2 network, 1 USB)"), std::string::npos) << run.out;

    FakeScanner json;
    json.answers = fake.answers;
    run = RunWith({"--watch", "--json", "--repeat", "5", "--interval", "200", "--lost-after", "2"},
                  &json);
    // RFC 3339 with milliseconds and the zone's offset.
    const auto at = run.out.find(",\"time\":\"");
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string time = run.out.substr(at + 9, 30);
    EXPECT_EQ(time.size(), 30u);
    EXPECT_EQ(time[4], '-');
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time[19], '.');
    EXPECT_TRUE(time[23] == '+' || time[23] == '-') << time;
    EXPECT_EQ(time[26], ':');
    EXPECT_EQ(time[29], '"');
    run.out = WithoutTimes(run.out, &times);
    EXPECT_EQ(times, 3u);
    EXPECT_EQ(Count(run.out, "{\"schema\":\"fpdscan-event/1\",\"event\":\"+\",\"source\":\"network\",\"address\":\"127.0.0.3\""),
              1u)
        << run.out;
    EXPECT_EQ(Count(run.out, "{\"schema\":\"fpdscan-event/1\",\"event\":\"-\",\"source\":\"network\",\"address\":\"127.0.0.3\""),
              1u);
    EXPECT_EQ(Count(run.out, "\"event\""), 3u);
}

// Two adapters, as a field laptop with the detector network on one card and the office on
// another.
ScanEnvironment TwoAdapters() {
    ScanEnvironment environment;
    environment.localAddresses = [] {
        return std::optional<std::vector<LocalAddress>>(std::vector<LocalAddress>{
            {"veth-a", "10.77.1.1", "255.255.255.0"}, {"veth-b", "10.77.2.1", "255.255.255.0"}});
    };
    environment.scannerPort = [] { return PortState{}; };
    environment.usbLibrary = [] { return UsbLibraryState::Usable; };
    return environment;
}

// Another scan bound to the port with address reuse takes some of the replies: the run says
// so at once and in its summary, and still scans.
TEST(ScanSession, AnotherScannerOnThePortIsNamedAsACompetitor) {
    ScanEnvironment shared = TwoAdapters();
    shared.scannerPort = [] { return PortState{0, "", "pid 4242 (fpdscan)"}; };
    FakeScanner fake;
    fake.answers = [](int) { return std::vector<NetDeviceRecord>{NetRecord("10.77.1.20", "S1")}; };
    const SessionRun run =
        RunWith({"--timeout", "0.2"}, &fake, false, nullptr, CreateFake, shared);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("fpdscan: UDP port 27999 is also bound with address reuse by pid 4242 "
                           "(fpdscan): the system hands each reply to one socket only, so both "
                           "compete for the replies"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("listening 0.2 s; replies shared with pid 4242 (fpdscan) on UDP port "
                           "27999, some may have gone to it\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(fake.networkScans, 1);
}

// The USB library's table holds 100 devices: a listing that fills it may have left some out.
TEST(ScanSession, AFullUsbListingIsWarnedOf) {
    for (const std::size_t count : {std::size_t{99}, std::size_t{100}}) {
        FakeScanner fake;
        fake.usb.assign(count, UsbRecord("vornC-100", 146));
        const SessionRun run = RunWith({"--usb-only"}, &fake);
        EXPECT_EQ(run.status, 0) << run.err;
        const bool warned =
            run.err.find("fpdscan: the USB listing is full (100 devices, the USB library's table "
                         "size): more devices may be attached\n") != std::string::npos;
        EXPECT_EQ(warned, count == 100) << run.err;
    }
}

TEST(ScanSession, ScansThatCannotSendOrHearSayWhyAndExitTwo) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        ScanEnvironment environment;
        int32_t networkResult;
        const char* error;    // the one line on stderr
        const char* summary;  // part of the summary line
        int sends;            // ScanNetwork calls made
    };
    ScanEnvironment noAdapter = TwoAdapters();
    noAdapter.localAddresses = [] {
        return std::optional<std::vector<LocalAddress>>(std::vector<LocalAddress>{});
    };
    ScanEnvironment portHeld = TwoAdapters();
    portHeld.scannerPort = [] { return PortState{EADDRINUSE, "pid 812 (nc)", ""}; };
    ScanEnvironment portHidden = TwoAdapters();
    portHidden.scannerPort = [] { return PortState{EADDRINUSE, "", ""}; };
    ScanEnvironment portRefused = TwoAdapters();
    portRefused.scannerPort = [] { return PortState{EACCES, "", ""}; };
    const Case cases[] = {
        {"no adapter", {"--timeout", "10"}, noAdapter, FPD_OK,
         "fpdscan: nothing was sent: no adapter besides loopback has an IPv4 address; connect the "
         "detector network, or scan with --from ADDR (see 'fpdscan doctor')\n",
         "nothing scanned: no adapter to send from\n", 0},
        {"port held", {"--timeout", "10"}, portHeld, FPD_OK,
         "fpdscan: nothing was sent: UDP port 27999 is held without address reuse by pid 812 "
         "(nc), so no reply could be received; stop it and scan again\n",
         "nothing scanned: the request could not be sent\n", 0},
        {"port held, holder hidden", {"--timeout", "10"}, portHidden, FPD_OK,
         "by a process this user cannot see (run as root to name it)",
         "nothing scanned: the request could not be sent\n", 0},
        {"port refused", {"--timeout", "10"}, portRefused, FPD_OK,
         "fpdscan: nothing was sent: UDP port 27999 cannot be bound (Permission denied)\n",
         "nothing scanned: the request could not be sent\n", 0},
        // The library's code stays 32; the tool tells why.
        {"address not owned", {"--from", "10.77.9.9", "--timeout", "10"}, TwoAdapters(),
         FPD_E_SEND_INCOMPLETE,
         "fpdscan: nothing was sent: 10.77.9.9 is not an address of this machine (its addresses: "
         "veth-a 10.77.1.1, veth-b 10.77.2.1)\n",
         "nothing scanned: the request could not be sent\n", 1},
        // An address of this machine that still cannot send keeps the library's words.
        {"owned address fails", {"--from", "10.77.2.1", "--timeout", "10"}, TwoAdapters(),
         FPD_E_SEND_INCOMPLETE, "the request could not be sent from 10.77.2.1", "", 1},
    };
    for (const Case& c : cases) {
        FakeScanner fake;
        fake.networkResult = c.networkResult;
        const SessionRun run = RunWith(c.args, &fake, false, nullptr, CreateFake, c.environment);
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_EQ(Count(run.err, "\n"), 1u) << c.name << ": one line: " << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.name << ": " << run.err;
        EXPECT_NE(run.out.find(c.summary), std::string::npos) << c.name << ": " << run.out;
        if (c.sends == 0) {
            EXPECT_EQ(run.out, c.summary) << c.name << ": no table header";
        }
        EXPECT_EQ(fake.networkScans, c.sends) << c.name;
        // Half the 10 s timeout: only a run that listens for what cannot come misses it.
        EXPECT_LT(run.seconds, 5.0) << c.name << ": no listening for what cannot come";
    }

    // With --from the adapter list does not matter: loopback scans need none.
    FakeScanner fake;
    fake.answers = [](int) { return std::vector<NetDeviceRecord>{NetRecord("127.0.0.2", "S1")}; };
    const SessionRun run = RunWith({"--from", "127.0.0.1", "--timeout", "0.2"}, &fake, false,
                                   nullptr, CreateFake, noAdapter);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("loopback 127.0.0.1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("; sent from 127.0.0.1 (generations 4 and 5), listening 0.2 s\n"),
              std::string::npos)
        << run.out;
}

TEST(ScanSession, UsbResultsOfALoadedLibraryAreItsOwn) {
    for (const int32_t code : {int32_t{FPD_E_USB_LIBRARY_NOT_LOADED}, int32_t{FPD_E_NO_CONNECTION_OBJECT}, int32_t{5}}) {
        FakeScanner fake;
        fake.usbResult = code;
        const SessionRun run =
            RunWith({"--usb-only"}, &fake, false, nullptr, CreateFake, TwoAdapters());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.find("not found"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("fpdscan: USB listing failed: the USB library libMorvane.so "
                               "reported " +
                               std::to_string(code)),
                  std::string::npos)
            << run.err;
    }
}

// Each row names the adapter whose subnet holds the detector; a detector outside every subnet
// is warned about, naming the adapters sent from; conflicts are marked and counted.
TEST(ScanSession, AdapterSubnetAndConflictsPerRow) {
    FakeScanner fake;
    fake.answers = [](int) {
        return std::vector<NetDeviceRecord>{
            NetRecord("10.77.1.20", "AAAA000000001"), NetRecord("10.77.2.30", "BBBB000000002"),
            NetRecord("192.168.7.7", "STRAY00000003"),
            NetRecord("10.77.1.20", "CCCC000000004"),   // a second serial at one address
            NetRecord("10.77.2.31", "BBBB000000002")};  // one serial at a second address
    };
    SessionRun run = RunWith({"--timeout", "0.2"}, &fake, false, nullptr, CreateFake, TwoAdapters());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("10.77.1.20       229 (model 4)    -       veth-a 10.77.1.1         -   "
                           "       AAAA000000001\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("veth-b 10.77.2.1         -          BBBB000000002\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("-                        off-subnet STRAY00000003\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("veth-a 10.77.1.1         conflict   CCCC000000004\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("veth-b 10.77.2.1         conflict   BBBB000000002\n"),
              std::string::npos);
    EXPECT_EQ(run.err,
              "fpdscan: 192.168.7.7 (serial STRAY00000003) answered, but its address fits no "
              "adapter's subnet, so it is likely not reachable for imaging; the scan was sent "
              "from veth-a 10.77.1.1, veth-b 10.77.2.1\n");
    EXPECT_NE(run.out.find("5 devices found (5 network, 0 USB) in 0."), std::string::npos);
    EXPECT_NE(run.out.find(" s, 2 address conflicts; sent from veth-a 10.77.1.1, veth-b "
                           "10.77.2.1 (generations 4 and 5), listening 0.2 s\n"),
              std::string::npos)
        << run.out;

    FakeScanner json;
    json.answers = fake.answers;
    run = RunWith({"--json", "--timeout", "0.2"}, &json, false, nullptr, CreateFake,
                  TwoAdapters());
    EXPECT_NE(run.out.find("\"address\":\"10.77.2.31\",\"interface\":\"veth-b\","
                           "\"local_address\":\"10.77.2.1\","),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"address\":\"192.168.7.7\",\"interface\":null,"
                           "\"local_address\":null,"),
              std::string::npos);
    EXPECT_EQ(Count(run.out, "\"conflict\":\"address\""), 1u);
    EXPECT_EQ(Count(run.out, "\"conflict\":\"serial\""), 1u);
    EXPECT_EQ(Count(run.out, "\"conflict\":null"), 3u);
}

// With the arrival known, a row names the adapter the reply came in on, whatever the subnets
// say; a detector outside that adapter's subnet is named with it and a hint fitted to the
// measured subnets. A reply of unknown arrival is still placed by subnet.
TEST(ScanSession, ArrivalPlacesTheDeviceAndFitsTheOffSubnetHint) {
    const auto set = [](char* field, const char* text) { std::strcpy(field, text); };
    FakeScanner fake;
    fake.answers = [](int) {
        return std::vector<NetDeviceRecord>{NetRecord("192.168.10.5", "STRAY00000001"),
                                            NetRecord("10.77.1.20", "AAAA000000002"),
                                            NetRecord("10.77.2.30", "BBBB000000003"),
                                            NetRecord("127.0.0.2", "LOOP000000004")};
    };
    fake.arrival = [set](fpdscan_net_device& d) {
        const std::string address = d.ip_address;
        if (address == "10.77.2.30") return;  // the system did not say
        if (address == "127.0.0.2") {
            set(d.arrival_interface, "lo");
            set(d.arrival_address, "127.0.0.1");
            set(d.arrival_netmask, "255.0.0.0");
            return;
        }
        // Both arrive on veth-b, though 10.77.1.20 is in veth-a's subnet.
        set(d.arrival_interface, "veth-b");
        set(d.arrival_address, "10.77.2.1");
        set(d.arrival_netmask, "255.255.255.0");
    };
    SessionRun run = RunWith({"--timeout", "0.2"}, &fake, false, nullptr, CreateFake, TwoAdapters());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("192.168.10.5     229 (model 4)    -       veth-b 10.77.2.1         "
                           "off-subnet STRAY00000001\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("veth-b 10.77.2.1         off-subnet AAAA000000002\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("veth-b 10.77.2.1         -          BBBB000000003\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("loopback 127.0.0.1       -          LOOP000000004\n"),
              std::string::npos);
    EXPECT_EQ(run.err,
              "fpdscan: 192.168.10.5 (serial STRAY00000001) answered on veth-b (10.77.2.1/24), "
              "outside its subnet: give the detector an address in 10.77.2.0/24, or veth-b one "
              "in 192.168.10.0/24\n"
              "fpdscan: 10.77.1.20 (serial AAAA000000002) answered on veth-b (10.77.2.1/24), "
              "outside its subnet: give the detector an address in 10.77.2.0/24, or veth-b one "
              "in 10.77.1.0/24\n");

    FakeScanner json;
    json.answers = fake.answers;
    json.arrival = fake.arrival;
    run = RunWith({"--json", "--timeout", "0.2"}, &json, false, nullptr, CreateFake,
                  TwoAdapters());
    EXPECT_NE(run.out.find("\"address\":\"192.168.10.5\",\"interface\":\"veth-b\","
                           "\"local_address\":\"10.77.2.1\","),
              std::string::npos)
        << run.out;
}

// A sender inventing stray addresses cannot flood stderr: ten are named, the rest counted.
TEST(ScanSession, OffSubnetWarningsAreBounded) {
    FakeScanner fake;
    fake.answers = [](int) {
        std::vector<NetDeviceRecord> r;
        for (int i = 1; i <= 25; ++i) {
            const std::string address = "192.168.7." + std::to_string(i);
            const std::string serial = "STRAY" + std::to_string(1000 + i);
            r.push_back(NetRecord(address.c_str(), serial.c_str()));
        }
        return r;
    };
    const SessionRun run =
        RunWith({"--timeout", "0.2"}, &fake, false, nullptr, CreateFake, TwoAdapters());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Count(run.err, "fits no adapter's subnet"), 10u) << run.err;
    EXPECT_NE(run.err.find("fpdscan: 15 more devices answered from addresses that fit no "
                           "adapter's subnet\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Count(run.out, "off-subnet"), 25u);
}

TEST(ScanSession, LimitEndsTheScanOnceEnoughDevicesAnswered) {
    struct Case {
        const char* limit;
        int status;
        bool early;
    };
    for (const Case& c : {Case{"2", 0, true}, Case{"3", 0, true}, Case{"4", 1, false}}) {
        FakeScanner fake;
        fake.answers = [](int) {
            return std::vector<NetDeviceRecord>{NetRecord("127.0.0.2", "S1"),
                                                NetRecord("127.0.0.2", "S1"),
                                                NetRecord("127.0.0.3", "S2"),
                                                NetRecord("127.0.0.4", "S3")};
        };
        // An early end is told from a long timeout; the other cases wait theirs out.
        const SessionRun run =
            RunWith({"--limit", c.limit, "--timeout", c.early ? "20" : "1.5"}, &fake);
        EXPECT_EQ(run.status, c.status) << c.limit;
        if (c.early) {
            EXPECT_LT(run.seconds, 10.0) << c.limit;
            EXPECT_NE(run.out.find(std::string(c.limit) + " devices found"), std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("), stopped at --limit " + std::string(c.limit) + " after 0."),
                      std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find(" s of 20.0 s\n"), std::string::npos) << run.out;
        } else {
            EXPECT_GE(run.seconds, 1.5);
            EXPECT_NE(run.out.find("), listening 1.5 s\n"), std::string::npos) << run.out;
        }
    }
}

TEST(ScanSession, SortPrintsTheTableAtTheEndInOrder) {
    const auto answers = [](int) {
        NetDeviceRecord b = NetRecord("10.77.1.100", "BBBB", 111);
        NetDeviceRecord a = NetRecord("10.77.1.9", "CCCC", 229);
        NetDeviceRecord c = NetRecord("10.77.1.20", "AAAA", 146);
        return std::vector<NetDeviceRecord>{b, a, c};
    };
    struct Case {
        const char* key;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"address", {"CCCC", "AAAA", "BBBB"}},  // 9 < 20 < 100, numerically
        {"serial", {"AAAA", "BBBB", "CCCC"}},
        {"product", {"BBBB", "AAAA", "CCCC"}},  // 111 < 146 < 229
    };
    for (const Case& c : cases) {
        FakeScanner fake;
        fake.answers = answers;
        const SessionRun run = RunWith({"--sort", c.key, "--timeout", "0.2"}, &fake);
        EXPECT_EQ(run.status, 0);
        std::vector<std::size_t> at;
        for (const auto& serial : c.order) at.push_back(run.out.find(serial + "\n"));
        EXPECT_TRUE(at[0] < at[1] && at[1] < at[2] && at[2] != std::string::npos)
            << c.key << "\n" << run.out;
    }
}

TEST(ScanSession, JsonArrayHoldsTheSameObjects) {
    FakeScanner fake;
    fake.answers = [](int) {
        return std::vector<NetDeviceRecord>{NetRecord("127.0.0.2", "S1"),
                                            NetRecord("127.0.0.3", "S2")};
    };
    SessionRun run = RunWith({"--json-array", "--timeout", "0.2"}, &fake);
    EXPECT_EQ(run.status, 0);
    const std::string objects = WithoutTimes(run.out);
    EXPECT_EQ(objects.rfind("[\n{\"schema\":\"fpdscan-record/1\",\"source\":\"network\",\"address\":\"127.0.0.2\"", 0), 0u)
        << run.out;
    EXPECT_NE(objects.find("\"config_byte\":null,\"conflict\":null,\"generation\":5},\n{\"schema\":\"fpdscan-record/1\",\"source\":\"network\","
                           "\"address\":\"127.0.0.3\""),
              std::string::npos);
    EXPECT_EQ(run.out.substr(run.out.size() - 4), "}\n]\n");
    FakeScanner none;
    run = RunWith({"--json-array", "--timeout", "0.1"}, &none);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "[]\n");
}

NetDeviceRecord Numbered(int i) {
    const std::string serial = "N" + std::to_string(1000000000 + i);
    return NetRecord("10.77.0.2", serial.c_str());
}

// Requests that did not go out are named after the round that tried them, and again only
// when what failed changes: a watch does not repeat the same line every round.
TEST(ScanSession, FailedRequestsAreNamedWhenTheyChange) {
    static int round = 0;
    round = 0;
    g_sendFailures = [](IDetectorScanner*) -> std::string {
        const char* said[] = {"2 of 4 requests could not be sent (10.77.1.1: out of file descriptors)",
                              "2 of 4 requests could not be sent (10.77.1.1: out of file descriptors)",
                              "",
                              "1 of 4 requests could not be sent (10.77.2.1: Network is unreachable)"};
        return said[round++ % 4];
    };
    FakeScanner fake;
    fake.answers = [](int) { return std::vector<NetDeviceRecord>{NetRecord("127.0.0.2", "S1")}; };
    const SessionRun run =
        RunWith({"--watch", "--repeat", "4", "--interval", "100"}, &fake);
    g_sendFailures = nullptr;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(round, 4);
    EXPECT_EQ(Count(run.err, "fpdscan: 2 of 4 requests could not be sent (10.77.1.1: out of file "
                             "descriptors)\n"),
              1u)
        << run.err;
    EXPECT_EQ(Count(run.err, "fpdscan: 1 of 4 requests could not be sent (10.77.2.1: Network is "
                             "unreachable)\n"),
              1u)
        << run.err;
}

// An output stream that counts the lines written to it and, once `stopAt` of them have been
// written (0: never), raises `stop` on the writing thread itself, so that what the session
// prints after the stop request is known exactly, however fast or slow the build and the
// machine are.
struct CountedOutput {
    std::string text;
    std::atomic<std::size_t> lines{0};
    std::size_t stopAt = 0;
    std::size_t linesAtStop = 0;
    std::atomic<bool> stop{false};

    static ssize_t Write(void* cookie, const char* data, std::size_t size) {
        auto* self = static_cast<CountedOutput*>(cookie);
        self->text.append(data, size);
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] != '\n') continue;
            if (++self->lines == self->stopAt) {
                self->linesAtStop = self->stopAt;
                self->stop = true;
            }
        }
        return static_cast<ssize_t>(size);
    }

    // An unbuffered stream, so that each line reaches Write as it is printed.
    std::FILE* Open() {
        cookie_io_functions_t functions{};
        functions.write = &CountedOutput::Write;
        std::FILE* out = fopencookie(this, "w", functions);
        if (out != nullptr) std::setvbuf(out, nullptr, _IONBF, 0);
        return out;
    }
};

// Runs the session with `out` as its output; a watchdog raises the stop after `patience`
// (and says so) so that a session that never ends fails instead of hanging.
SessionRun RunCounted(const std::vector<std::string>& args, FakeScanner* fake, CountedOutput* out,
                      std::chrono::seconds patience, bool* watchdogStopped) {
    SessionRun run;
    std::FILE* stream = out->Open();
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return run;
    std::FILE* err = std::tmpfile();
    std::atomic<bool> ended{false};
    std::atomic<bool> fired{false};
    std::thread watchdog([&] {
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (!ended && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(1ms);
        if (!ended && !out->stop) {
            fired = true;
            out->stop = true;
        }
    });
    const ParseOutcome parsed = ParseCliOptions(args);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    g_fake = fake;
    const ScannerFactory factory{CreateFake, DestroyFake};
    const SessionIo io{stream, err, false, &out->stop};
    run.status = RunScanSession(parsed.options, factory, io, ScanEnvironment{});
    ended = true;
    watchdog.join();
    std::fclose(stream);
    run.out = out->text;
    run.err = Contents(err);
    std::fclose(err);
    EXPECT_TRUE(fake->destroyed) << "the scanner was not destroyed";
    *watchdogStopped = fired;
    return run;
}

// 200,000 distinct devices arrive as fast as the callback thread can hand them over; a stop
// request in the middle of that ends the run promptly, with its summary. Promptly is counted,
// not timed: after the request, the batch in hand and the last take after the scanner's end
// each print at most one stop-check interval of devices (1024), where a batch that is not
// checked prints up to the hand-over queue's 8192, and a session that misses the request
// watches on for the hour of its interval.
TEST(ScanSession, WatchStopsPromptlyUnderAFloodOfDistinctDevices) {
    FakeScanner fake;
    fake.delay = 0ms;
    fake.answers = [](int call) {
        std::vector<NetDeviceRecord> r;
        if (call == 0)
            for (int i = 0; i < 200000; ++i) r.push_back(Numbered(i));
        return r;
    };
    CountedOutput out;
    out.stopAt = 2000;
    bool watchdog = false;
    const SessionRun run = RunCounted({"--watch", "--json", "--interval", "3600000"}, &fake, &out,
                                      120s, &watchdog);
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(watchdog) << "the flood never printed " << out.stopAt << " lines";
    EXPECT_EQ(out.linesAtStop, out.stopAt);
    EXPECT_LE(out.lines - out.linesAtStop, 2u * 1024u) << "lines printed after the stop request";
    EXPECT_NE(run.err.find(" devices seen ("), std::string::npos) << run.err;
}

// Past the remembered-device limit a one-line warning says so, once, and new devices are
// still shown.
TEST(ScanSession, WarnsOnceWhenTheRememberedDevicesAreFull) {
    FakeScanner fake;
    fake.delay = 0ms;
    constexpr int total = static_cast<int>(kRememberedDeviceLimit) + 100;
    fake.answers = [](int) {
        std::vector<NetDeviceRecord> r;
        for (int i = 0; i < total; ++i) r.push_back(Numbered(i));
        r.push_back(Numbered(total - 1));  // a repeat beyond the limit is shown again
        r.push_back(Numbered(0));          // a remembered repeat is not
        r.push_back(Numbered(total));      // shown: it tells that the one before was handled
        return r;
    };
    constexpr std::size_t lines = static_cast<std::size_t>(total) + 2;
    // The answer is held back to what the printing has taken, well inside the hand-over queue,
    // however slow the build; once every expected line is out the run is stopped.
    CountedOutput out;
    fake.pace = [&out](std::size_t sent) {
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        while (sent > out.lines + DeviceSink::kQueueLimit / 2 && !out.stop &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(1ms);
    };
    std::thread stopper([&out] {
        const auto giveUp = std::chrono::steady_clock::now() + 180s;
        while (out.lines < lines && !out.stop && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(1ms);
        out.stop = true;
    });
    bool watchdog = false;
    const SessionRun run = RunCounted({"--json", "--timeout", "600"}, &fake, &out, 200s, &watchdog);
    stopper.join();
    EXPECT_FALSE(watchdog);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Count(run.err, "more than 65536 distinct devices answered"), 1u) << run.err;
    EXPECT_EQ(Count(run.err, "dropped"), 0u) << run.err;
    EXPECT_EQ(Count(run.out, "\n"), lines);
    EXPECT_EQ(Count(run.out, "N1000000000\""), 1u);
}

TEST(DeviceSink, DropsAndCountsWhatExceedsItsQueue) {
    DeviceSink& sink = DeviceSink::Instance();
    sink.Clear();
    for (std::size_t i = 0; i < DeviceSink::kQueueLimit + 5; ++i)
        sink.Push(Net("10.77.0.2", "S", 229));
    EXPECT_EQ(sink.TakeDropped(), 5u);
    EXPECT_EQ(sink.TakeDropped(), 0u);
    EXPECT_EQ(sink.WaitAndTake(std::chrono::steady_clock::now()).size(), DeviceSink::kQueueLimit);
    sink.Push(Net("10.77.0.2", "S", 229));
    EXPECT_EQ(sink.WaitAndTake(std::chrono::steady_clock::now()).size(), 1u);
}

TEST(ScanSession, WatchEndsWhenTheReaderOfItsOutputIsGone) {
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE* out = fdopen(fds[1], "w");
    ASSERT_NE(out, nullptr);
    std::FILE* err = std::tmpfile();
    FakeScanner fake;
    fake.answers = [](int) { return std::vector<NetDeviceRecord>{NetRecord("127.0.0.2", "S1")}; };
    g_fake = &fake;
    const ParseOutcome parsed = ParseCliOptions({"--watch", "--repeat", "50", "--interval", "200"});
    ASSERT_TRUE(parsed.ok);
    const ScannerFactory factory{CreateFake, DestroyFake};
    const SessionIo io{out, err, false, nullptr};
    // Reads up to the one event the run prints, then goes away: from then on the run writes
    // nothing, so only a look at the output itself can tell that nobody reads it.
    std::thread reader([fd = fds[0]] {
        std::string seen;
        char buffer[256];
        while (seen.find("\n+ ") == std::string::npos || seen.back() != '\n') {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    RunScanSession(parsed.options, factory, io);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reader.join();
    EXPECT_LT(seconds, 5.0);  // half the 10 s of 50 rounds
    EXPECT_TRUE(fake.destroyed);
    std::fclose(out);
    std::fclose(err);
}

}  // namespace
}  // namespace fpdcli
