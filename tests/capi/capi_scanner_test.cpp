// The C interface as a host sees it, against hand-made replies and the stand-in USB library.
#include <fpdscan/fpdscan_c.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <net/if.h>
#endif
#include <unistd.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#endif

#include <cerrno>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/wait_until.h"
#include "support/neighbour_detector.h"
#include "support/netns.h"
#include "support/reply_frames.h"
#include "support/udp_peer.h"

namespace {

#if defined(_WIN32)
// The Windows C runtime sets and removes variables with _putenv_s; an empty value removes.
int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

using pipelinetest::WaitUntil;

// Wall-clock microseconds since the epoch, the scale on which the test compares received_us. The
// cast cuts off fractions, so a stamp taken between two calls still lies within their values,
// equality included; the clock must not be stepped meanwhile.
int64_t NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Network finds as one host collects them; copies, under a lock.
struct NetSink {
    // Guards devices: records are added on the scanner's thread while the test thread reads. A
    // test that looks into devices directly must hold this lock itself.
    std::mutex lock;
    std::vector<fpdscan_net_device> devices;
    std::atomic<int> calls{0};

    // Takes the lock itself, and std::mutex is not recursive, so it must not be called by a thread
    // already holding the lock. The tests therefore poll with Count first and take their own guard
    // afterwards.
    std::size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return devices.size();
    }
    // Static, so that its address fits the C callback type; the sink comes back through userData,
    // which must point to a NetSink and nothing else.
    static void Collect(const fpdscan_net_device* device, void* userData) {
        auto* self = static_cast<NetSink*>(userData);
        std::lock_guard<std::mutex> guard(self->lock);
        // Stores the record by value, so the test can examine it after the callback has returned
        // and the pointer may no longer be good.
        self->devices.push_back(*device);
        ++self->calls;
    }
};

// Gives each network test a scanner of its own. A test that has already had its scanner destroyed
// must set m_scanner to null, or TearDown would destroy it a second time.
class CapiNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the scanner is created, so that the check for a private network namespace
        // precedes any use of the network.
        testsupport::RequireOwnNetworkNamespace();
        ASSERT_EQ(fpdscan_create(&m_scanner), FPDSCAN_OK);
        ASSERT_NE(m_scanner, nullptr);
    }
    // Runs even when an assertion in SetUp failed; m_scanner may then still be null, which
    // fpdscan_destroy accepts.
    void TearDown() override { fpdscan_destroy(m_scanner); }

    // Sends each frame from its own peer address on lo to the scanner's port.
    void Send(const std::vector<std::vector<uint8_t>>& datagrams) {
        testsupport::UdpPeer peer("127.0.0.2", 0);
        // A fatal assertion in a helper leaves just the helper; the calling test goes on and would
        // then fail at its own wait for records.
        ASSERT_TRUE(peer.ok());
        // One socket sends the frames in the order given, and tests that send several rely on that
        // order when they index the collected records.
        for (const auto& d : datagrams) peer.SendTo("127.0.0.1", 27999, d);
    }

    fpdscan_scanner* m_scanner = nullptr;
};

// Feeds one bare reply and one wrapped by WrapE5. The bare one must be reported as generation 4
// and the wrapped one as generation 5, although neither call states a generation in the expected
// record's terms.
TEST_F(CapiNetworkTest, RecordCarriesTheCoreFieldsTheGenerationAndTheReceiveTime) {
    NetSink sink;
    ASSERT_EQ(fpdscan_set_network_callback(m_scanner, &NetSink::Collect, &sink), FPDSCAN_OK);
    const int64_t before = NowMicros();
    Send({testsupport::SerialReply(229, "GENFOUR000001"),
          testsupport::WrapE5(testsupport::ConfigReply256(146, 7, "GENFIVE000002"), false, 9)});
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= 2; }));
    // Read after both records are in, so it is an upper bound for both receive times, as before is
    // a lower bound taken ahead of sending.
    const int64_t after = NowMicros();

    std::lock_guard<std::mutex> guard(sink.lock);
    ASSERT_EQ(sink.devices.size(), 2u);
    const fpdscan_net_device& four = sink.devices[0];
    EXPECT_EQ(four.product_code, 229);
    // The serial reply was built without a configuration value, and the record shows that as zero.
    EXPECT_EQ(four.config_byte, 0);
    EXPECT_STREQ(four.serial_number, "GENFOUR000001");
    EXPECT_STREQ(four.ip_address, "127.0.0.2");
    EXPECT_EQ(four.generation, 4);
    const fpdscan_net_device& five = sink.devices[1];
    EXPECT_EQ(five.product_code, 146);
    EXPECT_EQ(five.config_byte, 7);
    EXPECT_STREQ(five.serial_number, "GENFIVE000002");
    // The value 7 given to ConfigReply256 must appear twice: as config_byte and at index 226 of
    // the copied block.
    EXPECT_EQ(five.config_block[226], 7);
    EXPECT_EQ(five.generation, 5);
    for (const fpdscan_net_device& d : sink.devices) {
        EXPECT_GE(d.received_us, before);
        EXPECT_LE(d.received_us, after);
        EXPECT_EQ(d.reserved, 0);
    }
}

TEST_F(CapiNetworkTest, RecordTellsWhereTheReplyArrived) {
    // Two adapters with a detector behind each; the one behind fcb has an address outside
    // fcb's subnet, as a detector left with another site's address has.
    struct Case {
        const char* serial;
        const char* from;
        const char* to;
        const char* interface;
        const char* address;
    } cases[] = {
        {"ARRIVAL000001", "10.77.31.2", "255.255.255.255", "fca", "10.77.31.1"},
        {"ARRIVAL000002", "10.77.31.2", "10.77.31.255", "fca", "10.77.31.1"},
        {"ARRIVAL000003", "10.77.31.2", "10.77.31.1", "fca", "10.77.31.1"},
        {"ARRIVAL000004", "192.168.10.5", "255.255.255.255", "fcb", "10.77.32.1"},
    };
    std::vector<testsupport::PlannedDatagram> plan;
    for (const Case& c : cases)
        plan.push_back({c.from, c.to, testsupport::SerialReply(229, c.serial)});
    // Each text gives an adapter name, this side's address and the detector's address, with prefix
    // lengths. The scanner already exists from SetUp, so it has to cope with adapters that appear
    // after its creation.
    testsupport::NeighbourDetector detector(
        "arrival", {"fca:10.77.31.1/24:10.77.31.2/24", "fcb:10.77.32.1/24:192.168.10.5/24"}, plan);
    ASSERT_TRUE(detector.ok());
    NetSink sink;
    ASSERT_EQ(fpdscan_set_network_callback(m_scanner, &NetSink::Collect, &sink), FPDSCAN_OK);
    // The callback must be registered before this call, since the sink collects just what is
    // delivered while it is set.
    ASSERT_TRUE(detector.SendAndWait());
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= 4; }));

    std::lock_guard<std::mutex> guard(sink.lock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        const fpdscan_net_device* found = nullptr;
        // Looks records up by serial rather than by position, because the order of arrival across
        // two adapters is not part of what is tested.
        for (const fpdscan_net_device& d : sink.devices)
            if (std::strcmp(d.serial_number, c.serial) == 0) found = &d;
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->ip_address, c.from);
        EXPECT_STREQ(found->arrival_destination, c.to);
        EXPECT_STREQ(found->arrival_address, c.address);
        EXPECT_STREQ(found->arrival_netmask, "255.255.255.0");
#ifdef _WIN32
        // Windows names an adapter by its GUID and gives the Linux name as the friendly one
        // only where Wine does; the index is the system's own.
        EXPECT_NE(found->arrival_interface_index, 0u);
        EXPECT_NE(found->arrival_interface[0], '\0');
        EXPECT_NE(found->arrival_friendly_name[0], '\0');
#else
        // The index is looked up by name at this point, so the adapters must still exist; detector
        // stays in scope until the end of the test for that.
        EXPECT_EQ(found->arrival_interface_index, if_nametoindex(c.interface));
        EXPECT_STREQ(found->arrival_interface, c.interface);
        EXPECT_STREQ(found->arrival_friendly_name, c.interface);
#endif
        EXPECT_EQ(found->arrival_reserved, 0);
    }
}

TEST_F(CapiNetworkTest, AThrowingCallbackCostsOnlyItsOwnRecord) {
    struct Thrower {
        std::atomic<int> calls{0};
        NetSink kept;
        static void OnDevice(const fpdscan_net_device* device, void* userData) {
            auto* self = static_cast<Thrower*>(userData);
            // The post-increment lets the first call see 0 and throw before anything is stored,
            // while the call is still counted. Later calls see 1 and 2 and pass their record on to
            // kept.
            if (self->calls++ == 0) throw std::runtime_error("host fault");
            NetSink::Collect(device, &self->kept);
        }
    } thrower;
    ASSERT_EQ(fpdscan_set_network_callback(m_scanner, &Thrower::OnDevice, &thrower), FPDSCAN_OK);
    Send({testsupport::SerialReply(229, "THROWN0000001"),
          testsupport::SerialReply(229, "KEPT000000002"),
          testsupport::SerialReply(229, "KEPT000000003")});
    ASSERT_TRUE(WaitUntil([&] { return thrower.kept.Count() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a redelivery would show
    std::lock_guard<std::mutex> guard(thrower.kept.lock);
    ASSERT_EQ(thrower.kept.devices.size(), 2u);
    EXPECT_STREQ(thrower.kept.devices[0].serial_number, "KEPT000000002");
    EXPECT_STREQ(thrower.kept.devices[1].serial_number, "KEPT000000003");
    // One call that threw plus two that stored a record. A higher number would mean that the lost
    // record was delivered again.
    EXPECT_EQ(thrower.calls.load(), 3);
}

// A host may release its user data once fpdscan_set_network_callback has returned, so that
// function must not return while the old callback is still running. The test changes the callback
// in the middle of a slow call and checks that the call was over.
TEST_F(CapiNetworkTest, ChangingTheCallbackWaitsForTheCallUnderWay) {
    struct Slow {
        std::atomic<bool> entered{false};
        std::atomic<bool> returned{false};
        static void OnDevice(const fpdscan_net_device*, void* userData) {
            auto* self = static_cast<Slow*>(userData);
            self->entered = true;
            // Keeps the call open long enough for the test thread to see entered and change the
            // callback while this one is still running.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            self->returned = true;
        }
    } slow;
    ASSERT_EQ(fpdscan_set_network_callback(m_scanner, &Slow::OnDevice, &slow), FPDSCAN_OK);
    Send({testsupport::SerialReply(229, "SLOW000000001")});
    ASSERT_TRUE(WaitUntil([&] { return slow.entered.load(); }));
    ASSERT_EQ(fpdscan_set_network_callback(m_scanner, nullptr, nullptr), FPDSCAN_OK);
    // Read at once, without a wait: if the change had not waited for the callback, the 150 ms
    // sleep would normally still be going on and returned would be false.
    EXPECT_TRUE(slow.returned.load());
}

// The callback destroys the scanner that is calling it, so the destroy has to work from inside a
// delivery without waiting for that same delivery to finish. Two replies are sent, but the second
// must not reach the callback.
TEST_F(CapiNetworkTest, DestroyFromTheNetworkCallbackEndsTheScanner) {
    struct Stopper {
        fpdscan_scanner* scanner;
        std::atomic<int> calls{0};
        static void OnDevice(const fpdscan_net_device*, void* userData) {
            auto* self = static_cast<Stopper*>(userData);
            ++self->calls;
            fpdscan_destroy(self->scanner);  // "stop once it is found"
        }
    } stopper{m_scanner};
    ASSERT_EQ(fpdscan_set_network_callback(m_scanner, &Stopper::OnDevice, &stopper), FPDSCAN_OK);
    Send({testsupport::SerialReply(229, "STOP000000001"),
          testsupport::SerialReply(229, "STOP000000002")});
    ASSERT_TRUE(WaitUntil([&] { return stopper.calls.load() >= 1; }));
    // Leaves time for the second reply to be delivered, so that the count of 1 below shows it was
    // dropped and not merely late.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(stopper.calls.load(), 1);
    m_scanner = nullptr;  // freed by the callback's destroy
}

// A callback that never returns is ended by force when the scanner is destroyed; the C
// layer's lock and callback bookkeeping unwind with it, so the destroy completes.
TEST_F(CapiNetworkTest, DestroyEndsACallbackThatNeverReturns) {
    struct Stuck {
        std::atomic<bool> entered{false};
        static void OnDevice(const fpdscan_net_device*, void* userData) {
            static_cast<Stuck*>(userData)->entered = true;
            // Plain usleep: a frame without locals leaves no AddressSanitizer redzones behind
            // when the thread is cancelled, which its unpoisoning during the unwind would
            // misreport.
            for (;;) usleep(10000);
        }
    } stuck;
    ASSERT_EQ(fpdscan_set_network_callback(m_scanner, &Stuck::OnDevice, &stuck), FPDSCAN_OK);
    Send({testsupport::SerialReply(229, "STUCK00000001")});
    ASSERT_TRUE(WaitUntil([&] { return stuck.entered.load(); }));
    // Called only after entered was seen, so the callback is certainly inside its endless loop.
    // Nothing is asserted afterwards: the test passes by getting back from this call, and would
    // hang if destroy waited for the callback to return.
    fpdscan_destroy(m_scanner);
    m_scanner = nullptr;
}

TEST(CapiInterfaceTest, NullScannerAndUnknownGenerationAreInvalidArguments) {
    EXPECT_EQ(fpdscan_create(nullptr), FPDSCAN_E_INVALID_ARGUMENT);
    EXPECT_EQ(fpdscan_set_network_callback(nullptr, nullptr, nullptr), FPDSCAN_E_INVALID_ARGUMENT);
    EXPECT_EQ(fpdscan_set_usb_callback(nullptr, nullptr, nullptr), FPDSCAN_E_INVALID_ARGUMENT);
    EXPECT_EQ(fpdscan_scan_network(nullptr, "127.0.0.1", 0), FPDSCAN_E_INVALID_ARGUMENT);
    // A start value other than zero shows that the vendor result is cleared even when the call is
    // refused for its null scanner.
    int32_t vendor = 77;
    EXPECT_EQ(fpdscan_scan_usb(nullptr, &vendor), FPDSCAN_E_INVALID_ARGUMENT);
    EXPECT_EQ(vendor, 0);
    fpdscan_destroy(nullptr);

    testsupport::RequireOwnNetworkNamespace();
    fpdscan_scanner* scanner = nullptr;
    ASSERT_EQ(fpdscan_create(&scanner), FPDSCAN_OK);
    // The accepted generations are 0, 4 and 5; these values lie below, between and above them. A
    // refused generation is an argument error, whereas a bad address text further down is reported
    // as a failed scan.
    for (const int32_t generation : {-1, 1, 3, 6, 40})
        EXPECT_EQ(fpdscan_scan_network(scanner, "127.0.0.1", generation),
                  FPDSCAN_E_INVALID_ARGUMENT)
            << "generation " << generation;
    for (const int32_t generation : {0, 4, 5})
        EXPECT_EQ(fpdscan_scan_network(scanner, "127.0.0.1", generation), FPDSCAN_OK);
    // Every text that is not an IPv4 address in full dotted form, IPv6 texts among them.
    for (const char* text : {"not an address", "::1", "::ffff:127.0.0.1", "fe80::1", "1",
                             "10.77.1", "127.0.0.1 ", "256.0.0.1", ""})
        EXPECT_EQ(fpdscan_scan_network(scanner, text, 4), FPDSCAN_E_SCAN_FAILED) << text;
    // This text is a well-formed address, so it passes the parsing that the texts above fail, but
    // no adapter here holds it. The error is therefore that of a request that could not be sent.
    EXPECT_EQ(fpdscan_scan_network(scanner, "10.77.250.1", 4), FPDSCAN_E_SEND_INCOMPLETE);
    fpdscan_destroy(scanner);
}

#if !defined(_WIN32)  // the descriptor limit is a POSIX one
// The requests a scan could not send, with the cause of the first few; out of descriptors is
// named as such, apart from an address that is not this machine's.
TEST(CapiInterfaceTest, SendFailuresNameTheAddressAndTheCause) {
    testsupport::RequireOwnNetworkNamespace();
    fpdscan_scanner* scanner = nullptr;
    ASSERT_EQ(fpdscan_create(&scanner), FPDSCAN_OK);
    fpdscan_send_failure failures[FPDSCAN_SEND_FAILURES_KEPT + 1];
    // Both counters start at 99 so that the zero and the small counts expected later can only come
    // from the call.
    uint32_t requests = 99;
    uint32_t failed = 99;
    EXPECT_EQ(fpdscan_send_failures(nullptr, failures, 1, &requests, &failed),
              FPDSCAN_E_INVALID_ARGUMENT);
    // The failed count is a required output, while requests may be null, as a later call in this
    // test shows.
    EXPECT_EQ(fpdscan_send_failures(scanner, failures, 1, &requests, nullptr),
              FPDSCAN_E_INVALID_ARGUMENT);
    EXPECT_EQ(fpdscan_send_failures(scanner, nullptr, 1, &requests, &failed),
              FPDSCAN_E_INVALID_ARGUMENT);

    ASSERT_EQ(fpdscan_scan_network(scanner, "127.0.0.1", 0), FPDSCAN_OK);
    ASSERT_EQ(fpdscan_send_failures(scanner, failures, 5, &requests, &failed), FPDSCAN_OK);
    // Generation 0 sends one request for each of the two generations, hence 2 for a single
    // address; the scan with generation 4 at the end of this test counts 1.
    EXPECT_EQ(requests, 2u);
    EXPECT_EQ(failed, 0u);

    ASSERT_EQ(fpdscan_scan_network(scanner, "10.77.250.1", 0), FPDSCAN_E_SEND_INCOMPLETE);
    ASSERT_EQ(fpdscan_send_failures(scanner, failures, 5, nullptr, &failed), FPDSCAN_OK);
    // The counts belong to the latest scan: the successful one before it adds nothing, and both
    // requests to the foreign address failed.
    ASSERT_EQ(failed, 2u);
    EXPECT_STREQ(failures[0].address, "10.77.250.1");
    EXPECT_STREQ(failures[0].reason, "not an address of this machine");
    EXPECT_EQ(failures[0].system_error, EADDRNOTAVAIL);

    // No descriptor to spare, and no send socket of an earlier scan to give up for one: the
    // single-address scan fails and says why.
    fpdscan_destroy(scanner);
    ASSERT_EQ(fpdscan_create(&scanner), FPDSCAN_OK);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> fillers;
    // Opens descriptors until the system refuses or 4096 are held. As open hands out the lowest
    // free number, no gap is left below the last filler.
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && fillers.size() < 4096;)
        fillers.push_back(fd);
    rlimit low = saved;
    // The limit is one more than the highest number allowed. If the last filler were 1023, the
    // limit would become 1024 and the next socket would need number 1024, which is refused.
    low.rlim_cur = static_cast<rlim_t>(fillers.back() + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // The result is kept and checked later, so that the limit is restored and the fillers are
    // closed before a failed expectation has to be reported.
    const int32_t rc = fpdscan_scan_network(scanner, "127.0.0.1", 4);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const int fd : fillers) close(fd);
    EXPECT_EQ(rc, FPDSCAN_E_SEND_INCOMPLETE);
    ASSERT_EQ(fpdscan_send_failures(scanner, failures, 1, &requests, &failed), FPDSCAN_OK);
    EXPECT_EQ(requests, 1u);
    ASSERT_EQ(failed, 1u);
    EXPECT_STREQ(failures[0].address, "127.0.0.1");
    // EMFILE is the per-process limit, which tells this failure apart from the EADDRNOTAVAIL of
    // the foreign address above.
    EXPECT_EQ(failures[0].system_error, EMFILE);
    EXPECT_NE(std::string(failures[0].reason).find("out of file descriptors"), std::string::npos);
    fpdscan_destroy(scanner);
}
#endif

TEST(CapiInterfaceTest, EveryCodeHasItsOwnText) {
    const int32_t codes[] = {FPDSCAN_OK,
                             FPDSCAN_E_NO_CONNECTION_OBJECT,
                             FPDSCAN_E_NO_SCAN_CALLBACK,
                             FPDSCAN_E_USB_LIBRARY_NOT_LOADED,
                             FPDSCAN_E_USB_LIBRARY_INCOMPLETE,
                             FPDSCAN_E_SCAN_FAILED,
                             FPDSCAN_E_SEND_INCOMPLETE,
                             FPDSCAN_E_INVALID_ARGUMENT,
                             FPDSCAN_E_CREATE_FAILED,
                             FPDSCAN_E_USB_ENUMERATION,
                             FPDSCAN_E_ADAPTER_LIST};
    // Copied into a std::string, so the comparisons below are by content and not by pointer.
    const std::string unknown = fpdscan_result_text(12345);
    EXPECT_EQ(unknown, "unknown result code");
    EXPECT_EQ(std::string(fpdscan_result_text(-5)), unknown);
    std::set<std::string> texts;
    for (const int32_t code : codes) {
        const char* text = fpdscan_result_text(code);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(text, unknown) << "code " << code;
        texts.insert(text);
    }
    // The set drops duplicates, so equal sizes prove that no two codes share a text. A new result
    // code is covered only once it is added to the list above.
    EXPECT_EQ(texts.size(), std::size(codes));
    EXPECT_STREQ(fpdscan_version(), FPDSCAN_EXPECTED_VERSION);
}

// The system's own list, in a namespace whose adapters the test makes: a veth end with two
// addresses, its peer with none, and loopback, which is never listed.
TEST(CapiInterfaceTest, AdapterListingNamesTheAddressesAScanSendsFrom) {
    testsupport::RequireOwnNetworkNamespace();
    std::size_t count = 99;
    // A null list with capacity 0 is a valid way to ask just for the count.
    ASSERT_EQ(fpdscan_list_adapters(nullptr, 0, &count), FPDSCAN_OK);
    EXPECT_EQ(count, 0u) << "only loopback is up";
    ASSERT_TRUE(testsupport::AddVethPair("fcl0", {"10.77.5.1/24", "10.77.6.1/16"}));
    fpdscan_adapter list[4] = {};
    ASSERT_EQ(fpdscan_list_adapters(list, std::size(list), &count), FPDSCAN_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(list[0].name, "fcl0");
    EXPECT_STREQ(list[0].address, "10.77.5.1");
    EXPECT_STREQ(list[0].netmask, "255.255.255.0");
    EXPECT_STREQ(list[1].name, "fcl0");
    EXPECT_STREQ(list[1].address, "10.77.6.1");
    EXPECT_STREQ(list[1].netmask, "255.255.0.0");
    testsupport::DeleteLink("fcl0");
}

// USB finds, collected with the user_data they came with.
struct UsbSink {
    std::vector<std::string> names;
    std::vector<int32_t> codes;
    // When set, every call destroys this scanner, so it suits just a scan that delivers a single
    // device before it ends.
    fpdscan_scanner* destroyAfterFirst = nullptr;
    std::thread::id thread;
    static void Collect(const fpdscan_usb_device* device, void* userData) {
        auto* self = static_cast<UsbSink*>(userData);
        // The length is bounded by the array, so a name that fills it without a terminating zero
        // is still read within its limits.
        self->names.emplace_back(device->name, strnlen(device->name, sizeof device->name));
        self->codes.push_back(device->product_code);
        // The fields here have no lock, unlike NetSink, because USB callbacks run on the thread
        // that called the scan; the recorded id lets a test verify that.
        self->thread = std::this_thread::get_id();
        if (self->destroyAfterFirst != nullptr) fpdscan_destroy(self->destroyAfterFirst);
    }
};

class CapiUsbTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::RequireOwnNetworkNamespace();
        ASSERT_EQ(fpdscan_create(&m_scanner), FPDSCAN_OK);
    }
    void TearDown() override {
        fpdscan_destroy(m_scanner);
        for (const char* name :
             {"FAKE_MORVANE_DEVICES", "FAKE_MORVANE_RESULT", "FAKE_MORVANE_NULL_OBJECT"})
            unsetenv(name);
    }
    fpdscan_scanner* m_scanner = nullptr;
};

TEST_F(CapiUsbTest, DevicesReachTheCallbackOnTheCallersThreadWithItsUserData) {
    // Three devices are offered, separated by semicolons. The expected lists below hold two, in
    // the same order, so camera must be left out by the scan.
    setenv("FAKE_MORVANE_DEVICES", "vornC-100;camera;vorn4 wide", 1);
    UsbSink sink;
    ASSERT_EQ(fpdscan_set_usb_callback(m_scanner, &UsbSink::Collect, &sink), FPDSCAN_OK);
    // Starts at a value that is not a success, so the zero checked after the scan must have been
    // written by it.
    int32_t vendor = -1;
    EXPECT_EQ(fpdscan_scan_usb(m_scanner, &vendor), FPDSCAN_OK);
    EXPECT_EQ(vendor, 0);
    EXPECT_EQ(sink.names, (std::vector<std::string>{"vornC-100", "vorn4 wide"}));
    EXPECT_EQ(sink.codes, (std::vector<int32_t>{146, 229}));
    EXPECT_EQ(sink.thread, std::this_thread::get_id());
}

// The vendor library's own results never pass for the library's codes of the same number.
TEST_F(CapiUsbTest, VendorResultsStayApartFromTheLibrarysOwnCodes) {
    struct Case {
        const char* result;      // FAKE_MORVANE_RESULT
        const char* nullObject;  // FAKE_MORVANE_NULL_OBJECT
        int32_t code;
        int32_t vendor;
    };
    const Case cases[] = {
        {"9", nullptr, FPDSCAN_E_USB_ENUMERATION, 9},
        {"2", nullptr, FPDSCAN_E_USB_ENUMERATION, 2},
        {"10", nullptr, FPDSCAN_E_USB_ENUMERATION, 10},
        {"-3", nullptr, FPDSCAN_E_USB_ENUMERATION, -3},
        {"5", nullptr, FPDSCAN_E_USB_ENUMERATION, 5},
        {"0", "1", FPDSCAN_E_NO_CONNECTION_OBJECT, 0},
    };
    setenv("FAKE_MORVANE_DEVICES", "vornC-100", 1);
    for (const Case& c : cases) {
        setenv("FAKE_MORVANE_RESULT", c.result, 1);
        // Set or removed on every round, so a value from one case cannot linger and change the
        // outcome of the next.
        if (c.nullObject != nullptr)
            setenv("FAKE_MORVANE_NULL_OBJECT", c.nullObject, 1);
        else
            unsetenv("FAKE_MORVANE_NULL_OBJECT");
        UsbSink sink;
        // Each round has a new sink, so the callback is registered again; otherwise the scanner
        // would go on using the sink of the previous round.
        fpdscan_set_usb_callback(m_scanner, &UsbSink::Collect, &sink);
        int32_t vendor = 1234;
        EXPECT_EQ(fpdscan_scan_usb(m_scanner, &vendor), c.code) << "result " << c.result;
        EXPECT_EQ(vendor, c.vendor) << "result " << c.result;
        EXPECT_TRUE(sink.names.empty());
        EXPECT_EQ(fpdscan_scan_usb(m_scanner, nullptr), c.code);  // no place for the value
    }
}

// The destroy comes from inside the scan that is still using the scanner. The scan must stop after
// vornC-1, skip the two remaining devices and still return success, with the memory released only
// when it is finished.
TEST_F(CapiUsbTest, DestroyFromTheUsbCallbackEndsTheScanAfterThatDevice) {
    setenv("FAKE_MORVANE_DEVICES", "vornC-1;vornC-2;vornC-3", 1);
    UsbSink sink;
    sink.destroyAfterFirst = m_scanner;
    fpdscan_set_usb_callback(m_scanner, &UsbSink::Collect, &sink);
    EXPECT_EQ(fpdscan_scan_usb(m_scanner, nullptr), FPDSCAN_OK);
    EXPECT_EQ(sink.names, std::vector<std::string>{"vornC-1"});
    m_scanner = nullptr;  // freed when the scan returned
}

}  // namespace
