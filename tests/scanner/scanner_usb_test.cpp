// A USB scan through the scanner interface, against the stand-in USB connection library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/netns.h"
#include "support/scanner_test_access.h"

namespace {

#if defined(_WIN32)
// The Windows C runtime sets and removes variables with _putenv_s; an empty value removes.
int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

struct UsbCall {
    int32_t kind;
    UsbDeviceRecord record;
    std::thread::id thread;
};
std::vector<UsbCall> g_calls;

// Copies the record by value, so the test can compare it after Scan has returned. The vector has
// no lock, which relies on the callback running on the thread that called Scan.
void Collect(int32_t kind, const void* record) {
    g_calls.push_back(UsbCall{kind, *static_cast<const UsbDeviceRecord*>(record),
                              std::this_thread::get_id()});
}

class ScannerUsbTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::RequireOwnNetworkNamespace();
        g_calls.clear();
        m_scanner = CreateScannerObj();
        ASSERT_NE(m_scanner, nullptr);
        m_scanner->SetScanCallback(&Collect);
    }
    void TearDown() override {
        DestroyScannerObj(m_scanner);
        // The environment belongs to the whole process, so a result of 5 left behind would reach
        // the next test's scan too.
        unsetenv("FAKE_MORVANE_DEVICES");
        unsetenv("FAKE_MORVANE_RESULT");
    }
    IDetectorScanner* m_scanner = nullptr;
};

TEST_F(ScannerUsbTest, DevicesAreReportedOnTheCallersThreadInTableOrder) {
    // Four entries go in and three callbacks are expected: "camera" must be skipped without
    // leaving a gap, so "vorn4 wide" arrives at index 1.
    setenv("FAKE_MORVANE_DEVICES", "VornC-100;camera;vorn4 wide;vornx", 1);
    EXPECT_EQ(m_scanner->Scan(ScanKind_Usb, nullptr), FPD_OK);
    ASSERT_EQ(g_calls.size(), 3u);
    const char* const names[] = {"VornC-100", "vorn4 wide", "vornx"};
    // "vornx" is still reported although it maps to no product: code 0 goes with knownModel 0,
    // while 146 and 229 go with 1.
    const int32_t codes[] = {146, 229, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_calls[i].kind, ScanKind_Usb);
        EXPECT_STREQ(g_calls[i].record.name, names[i]);
        EXPECT_EQ(g_calls[i].record.productCode, codes[i]);
        EXPECT_EQ(g_calls[i].record.knownModel, codes[i] != 0 ? 1 : 0);
        EXPECT_EQ(g_calls[i].thread, std::this_thread::get_id());
    }
}

TEST_F(ScannerUsbTest, EnumerationFailureIsPassedOnWithoutCallbacks) {
    // The table holds a device that would otherwise be reported, so an empty g_calls shows that
    // the failure held the callback back, not that there was nothing to find.
    setenv("FAKE_MORVANE_DEVICES", "vornC-100", 1);
    setenv("FAKE_MORVANE_RESULT", "5", 1);
    // The library's 5 must come back from Scan unchanged, not folded into one of the scanner's own
    // codes.
    EXPECT_EQ(m_scanner->Scan(ScanKind_Usb, "ignored"), 5);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
