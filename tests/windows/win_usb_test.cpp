// Loading the USB connection library on Windows: the bare name "Morvane.dll" found through
// the system's search (WINEPATH under Wine stands for PATH), the system's failure codes, and
// the library released after a scan.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "usb/sysdll.h"

namespace {

namespace platform = libutil::platform;

// GetModuleHandle looks among the modules already loaded and takes no reference, so asking does
// not itself keep the library in memory.
bool MorvaneIsLoaded() { return GetModuleHandleA("Morvane.dll") != nullptr; }

TEST(WinUsbTest, LoaderFailuresCarryTheSystemsCodes) {
    struct Case {
        const char* name;
        std::string file;
        uint32_t code;
    };
    const Case cases[] = {
        {"bare name found nowhere", "NoSuchLibrary.dll", platform::kErrorModuleNotFound},
        {"path to no file", std::string(FAKE_USB_DIR) + "/NoSuch.dll",
         platform::kErrorModuleNotFound},
        {"a text file named .dll", "NotALibrary.dll", platform::kErrorBadImageFormat},
        {"empty name", "", platform::kErrorInvalidParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::LoadLibraryA(c.file.c_str()), nullptr);
        // Read straight after the failed load, before another call can replace the thread's last
        // error.
        EXPECT_EQ(platform::GetLastError(), c.code);
        EXPECT_FALSE(platform::LastLoaderMessage().empty());
    }
    // A null module has to be refused as an invalid handle, which is a different code from that of
    // a missing export.
    EXPECT_EQ(platform::GetProcAddress(nullptr, "CreateFpdConnection"), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidHandle);
}

TEST(WinUsbTest, BareNameLoadsTheStandInAndFreeingUnloadsIt) {
    // A copy still loaded from an earlier test would make the unload checks below meaningless.
    ASSERT_FALSE(MorvaneIsLoaded());
    platform::ModuleHandle module = platform::LoadLibraryA("Morvane.dll");
    ASSERT_NE(module, nullptr) << platform::LastLoaderMessage();
    EXPECT_TRUE(MorvaneIsLoaded());
    EXPECT_EQ(platform::GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorProcedureNotFound);
    // This releases the one reference taken above, so the module has to be gone at once.
    EXPECT_TRUE(platform::FreeLibrary(module));
    EXPECT_FALSE(MorvaneIsLoaded());

    const platform::LibraryProbe probe = platform::ProbeLibrary("Morvane.dll");
    EXPECT_TRUE(probe.searched);
    EXPECT_TRUE(probe.loaded);
    EXPECT_NE(probe.loadedPath.find("Morvane.dll"), std::string::npos) << probe.loadedPath;
    EXPECT_FALSE(probe.searchDirectories.empty());
    // The probe loads the library to learn its path, and must drop its own reference again before
    // it returns.
    EXPECT_FALSE(MorvaneIsLoaded());
}

TEST(WinUsbTest, ListingReadsTheDeviceTableAndTheVariantsFailAsOnLinux) {
    _putenv_s("FAKE_MORVANE_DEVICES", "vornC-100 mobile;camera;vorn4 wide");
    {
        // The inner block ends the life of this object before the unload check that follows it.
        libutil::sysdll library;
        ASSERT_TRUE(library.IsLoaded());
        std::vector<UsbDeviceRecord> devices;
        EXPECT_EQ(library.ListDevices(devices), 0);
        // Three entries went in and two records come out: "camera" is left out, and the other two
        // keep their order.
        ASSERT_EQ(devices.size(), 2u);
        EXPECT_STREQ(devices[0].name, "vornC-100 mobile");
        EXPECT_EQ(devices[0].productCode, 146);
        EXPECT_STREQ(devices[1].name, "vorn4 wide");
        EXPECT_EQ(devices[1].productCode, 229);
    }
    EXPECT_FALSE(MorvaneIsLoaded());

    const std::string missingExport = std::string(FAKE_USB_MISSING_EXPORT_DIR) + "/Morvane.dll";
    libutil::sysdll incomplete(missingExport.c_str());
    // The library itself loads, so the missing export shows first when the listing is asked for,
    // as code 10 with the vector left empty.
    ASSERT_TRUE(incomplete.IsLoaded());
    std::vector<UsbDeviceRecord> devices;
    EXPECT_EQ(incomplete.ListDevices(devices), 10);
    EXPECT_TRUE(devices.empty());

    libutil::sysdll none("NoSuchLibrary.dll");
    EXPECT_FALSE(none.IsLoaded());
    // Code 9 tells a library that was never loaded from the 10 of a loaded one that lacks an
    // export.
    EXPECT_EQ(none.ListDevices(devices), 9);
    _putenv_s("FAKE_MORVANE_DEVICES", "");
}

}  // namespace
