#include "platform/dynlib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "fake_usb_environment.h"

namespace {

using namespace libutil::platform;
using usbtest::RealPath;

struct NameCase {
    const char* given;
    const char* expected;
};

// A name is mapped only if it has no slash and ends in .dll in any letter case, with something
// before the ending. The ending is cut, then "lib" goes in front and ".so" behind: "a.b.Dll" gives
// "liba.b.so", so earlier dots stay.
TEST(PlatformLibraryName, MapsBareDllNamesAndLeavesEverythingElse) {
    const NameCase cases[] = {
        {"Morvane.dll", "libMorvane.so"},
        {"Morvane.DLL", "libMorvane.so"},
        {"a.b.Dll", "liba.b.so"},
        {"/opt/kit/Morvane.dll", "/opt/kit/Morvane.dll"},
        {"./Morvane.dll", "./Morvane.dll"},
        {"libMorvane.so", "libMorvane.so"},
        {"libMorvane.so.1", "libMorvane.so.1"},
        {"Morvane", "Morvane"},
        {"Morvane.dll.bak", "Morvane.dll.bak"},
        {".dll", ".dll"},
        {"", ""},
    };
    for (const NameCase& c : cases) EXPECT_EQ(PlatformLibraryName(c.given), c.expected) << c.given;
    EXPECT_EQ(PlatformLibraryName(nullptr), "");
}

struct FailureCase {
    const char* label;
    std::string fileName;
    uint32_t code;
    std::string messageHas;  // part of the loader's text
};

// The code depends on whether the named file itself was found, not on the loader's wording.
// NeedsAbsentDependency.dll is found, and the message names libAbsentDependency.so as the missing
// one, so the result is kErrorBadImageFormat and not kErrorModuleNotFound.
TEST(LoadLibraryA, TellsAFileNotFoundFromAFileThatCannotBeLoaded) {
    const std::string notALibrary = std::string(NOT_A_LIBRARY_DIR) + "/libNotALibrary.so";
    const FailureCase cases[] = {
        {"bare name, searched and not found", "NoSuchLibrary.dll", kErrorModuleNotFound,
         "libNoSuchLibrary.so"},
        {"path to no file", std::string(FAKE_USB_DIR) + "/libNoSuch.so", kErrorModuleNotFound,
         "libNoSuch.so"},
        {"path through a plain file", notALibrary + "/libMorvane.so", kErrorModuleNotFound,
         "libMorvane.so"},
        {"path to a text file", notALibrary, kErrorBadImageFormat, "libNotALibrary.so"},
        {"bare name finding a text file", "NotALibrary.dll", kErrorBadImageFormat,
         "libNotALibrary.so"},
        {"bare name finding a library whose dependency is missing", "NeedsAbsentDependency.dll",
         kErrorBadImageFormat, "libAbsentDependency.so"},
        {"path to a directory", std::string(FAKE_USB_DIR), kErrorBadImageFormat, "fake-usb"},
        {"empty name", "", kErrorInvalidParameter, ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(LoadLibraryA(c.fileName.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), c.code);
        EXPECT_NE(LastLoaderMessage(), "");
        // For the empty name messageHas is empty and find returns 0, so there only the check for a
        // non-empty text counts.
        EXPECT_NE(LastLoaderMessage().find(c.messageHas), std::string::npos)
            << LastLoaderMessage();
    }
    // A null name would make the loader hand out the running program itself.
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
}

TEST(LoadLibraryA, FindsABareDllNameThroughTheSearchAndFreesIt) {
    // Must hold at the start, or the last check could not show that the free below unmapped the
    // library.
    ASSERT_FALSE(usbtest::IsMapped("/libMorvane.so"));
    ModuleHandle module = LoadLibraryA("Morvane.dll");
    ASSERT_NE(module, nullptr) << LastLoaderMessage();
    EXPECT_TRUE(usbtest::IsMapped(RealPath(usbtest::FakeLibrary())));

    EXPECT_NE(GetProcAddress(module, "CreateFpdConnectionObj"), nullptr);
    EXPECT_NE(GetProcAddress(module, "DestroyFpdConnectionObj"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), kErrorProcedureNotFound);
    EXPECT_NE(LastLoaderMessage().find("NoSuchExport"), std::string::npos);
    // The module's symbols stay private to it.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "CreateFpdConnectionObj"), nullptr);

    // One load is matched by one free, which drops the last reference and lets the loader unmap
    // the file.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(usbtest::IsMapped("/libMorvane.so"));
}

TEST(GetProcAddress, NullModuleNeverSearchesTheLoadedModules) {
    // dlsym would find malloc in the C library for a null handle.
    EXPECT_EQ(GetProcAddress(nullptr, "malloc"), nullptr);
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    EXPECT_FALSE(FreeLibrary(nullptr));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

TEST(ProbeLibrary, ReportsTheFileLoadedAndWhereTheLoaderSearched) {
    const LibraryProbe found = ProbeLibrary("Morvane.dll");
    EXPECT_TRUE(found.loaded) << found.loaderMessage;
    EXPECT_TRUE(found.searched);
    EXPECT_EQ(found.requestedName, "Morvane.dll");
    EXPECT_EQ(found.loaderName, "libMorvane.so");
    EXPECT_EQ(found.loadedPath, RealPath(usbtest::FakeLibrary()));
    EXPECT_EQ(found.errorCode, 0u);
    bool listed = false;
    // Both sides are resolved, because the search list may spell the directory differently or
    // reach it through a symbolic link.
    for (const std::string& directory : found.searchDirectories)
        listed = listed || RealPath(directory) == RealPath(FAKE_USB_DIR);
    EXPECT_TRUE(listed) << "LD_LIBRARY_PATH directory missing from the search list";
    // A probe keeps no reference: the library it loaded is gone again when it returns.
    EXPECT_FALSE(usbtest::IsMapped("/libMorvane.so"));

    const LibraryProbe byPath = ProbeLibrary(usbtest::FakeLibrary().c_str());
    EXPECT_TRUE(byPath.loaded);
    EXPECT_FALSE(byPath.searched);
    EXPECT_EQ(byPath.loadedPath, RealPath(usbtest::FakeLibrary()));

    const LibraryProbe missing = ProbeLibrary("NoSuchLibrary.dll");
    EXPECT_FALSE(missing.loaded);
    EXPECT_EQ(missing.loadedPath, "");
    EXPECT_EQ(missing.errorCode, kErrorModuleNotFound);
    EXPECT_NE(missing.loaderMessage.find("libNoSuchLibrary.so"), std::string::npos);
    // A failed probe sets the thread of checks used elsewhere too: GetLastError agrees with the
    // errorCode it returned.
    EXPECT_EQ(GetLastError(), kErrorModuleNotFound);
}

}  // namespace
