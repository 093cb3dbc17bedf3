/*
 * Checks that a sysdll holds one library reference, taken by construction or Load and given up by
 * Unload, a further Load or destruction. IsLoaded tells the holder's view and the memory map tells
 * the loader's, and the tests compare the two. Inner scopes end before the final map check so that
 * the destructor has run by then.
 */
#include "usb/sysdll.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fake_usb_environment.h"

namespace {

using libutil::sysdll;
using usbtest::IsMapped;

constexpr const char* kMapped = "/libMorvane.so";

TEST(Sysdll, DefaultConstructionLoadsTheConnectionLibraryByItsBareName) {
    {
        sysdll holder;
        EXPECT_TRUE(holder.IsLoaded());
        EXPECT_TRUE(IsMapped(usbtest::RealPath(usbtest::FakeLibrary())));
    }
    EXPECT_FALSE(IsMapped(kMapped));
}

struct LoadFailure {
    std::string fileName;
    const char* message;
};

// Code 126 goes with a file that is not found, 193 with one that is found but is no library.
TEST(Sysdll, LoadThatFailsThrowsTheLoaderCodeAndHoldsNothing) {
    const LoadFailure cases[] = {
        {"NoSuchLibrary.dll", "Load library failed, error code:126"},
        {std::string(NOT_A_LIBRARY_DIR) + "/libNotALibrary.so",
         "Load library failed, error code:193"},
    };
    for (const LoadFailure& c : cases) {
        SCOPED_TRACE(c.fileName);
        // The holder starts out holding the stand-in, which the failed load must free.
        sysdll holder;
        ASSERT_TRUE(holder.IsLoaded());
        try {
            holder.Load(c.fileName.c_str());
            ADD_FAILURE() << "Load did not throw";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_FALSE(holder.IsLoaded());
        EXPECT_FALSE(IsMapped(kMapped));

        // Construction swallows the same failure.
        sysdll failed(c.fileName.c_str());
        EXPECT_FALSE(failed.IsLoaded());
    }
}

TEST(Sysdll, FreesItsLibraryExactlyOnce) {
    // A reference of the test's own keeps the library mapped unless the holder frees more
    // than the one it took.
    libutil::platform::ModuleHandle own = libutil::platform::LoadLibraryA("Morvane.dll");
    // The count is 1 here, 2 with the holder and 1 after its first Unload. The second Unload and
    // the destructor must leave it at 1.
    ASSERT_NE(own, nullptr);
    {
        sysdll holder;
        ASSERT_TRUE(holder.IsLoaded());
        holder.Unload();
        EXPECT_FALSE(holder.IsLoaded());
        holder.Unload();
    }
    EXPECT_TRUE(IsMapped(kMapped));
    libutil::platform::FreeLibrary(own);
    EXPECT_FALSE(IsMapped(kMapped));
}

TEST(Sysdll, LoadingAgainReplacesTheLibraryHeldBefore) {
    {
        sysdll holder;
        // Loads the library already held; a reference lost here would keep it mapped after the
        // next Load.
        holder.Load("Morvane.dll");
        holder.Load(usbtest::MissingDestroyLibrary().c_str());
        EXPECT_TRUE(holder.IsLoaded());
        // Both files share one name, so full paths are needed to tell them apart.
        EXPECT_FALSE(IsMapped(usbtest::RealPath(usbtest::FakeLibrary())));
        EXPECT_TRUE(IsMapped(usbtest::RealPath(usbtest::MissingDestroyLibrary())));
    }
    EXPECT_FALSE(IsMapped(kMapped));
}

}  // namespace
