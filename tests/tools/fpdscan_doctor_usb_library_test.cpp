/*
 * Checks the doctor's report on the USB connection library under Linux, from findings filled in by
 * hand. Base gives the findings that the cases share, each case adds what the loader said, and
 * Report turns the result into text. No library is loaded and no disk is read, because the
 * question whether a file exists goes to OnlyInOpt.
 */
#include <gtest/gtest.h>

#include <string>

#include "doctor_usb_library.h"

namespace fpdcli {
namespace {

// Takes the place of a look at the disk. It compares the full path, so the folder and the file
// name must have been joined with exactly one slash.
bool OnlyInOpt(const std::string& path) { return path == "/opt/kit/libMorvane.so"; }

std::string Report(const UsbLibraryFindings& findings) {
    std::string text;
    for (const auto& line : CheckUsbLibrary(findings, OnlyInOpt))
        text += FormatDoctorLine(line) + "\n";
    return text;
}

UsbLibraryFindings Base() {
    UsbLibraryFindings f;
    f.loaderName = "libMorvane.so";
    f.searchDirectories = {"/opt/kit", "/usr/lib"};
    return f;
}

TEST(DoctorUsbLibrary, ReportsWhereTheLibraryWasLookedForAndWhatToDo) {
    // ldLibraryPath and loaded keep their defaults, which the report shows as "not set" and as a
    // library that did not load.
    UsbLibraryFindings missing = Base();
    missing.errorCode = 126;
    missing.loaderMessage =
        "libMorvane.so: cannot open shared object file: No such file or directory";
    // The lines on each folder come from OnlyInOpt and the verdict from error code 126, so the
    // report can say both that the file is there and that the loader did not find it.
    EXPECT_EQ(Report(missing),
              "     USB connection library: libMorvane.so; LD_LIBRARY_PATH is not set\n"
              "     searched /opt/kit: libMorvane.so is there\n"
              "     searched /usr/lib: not there\n"
              "     the loader's cache (ldconfig -p) is searched too\n"
              "warn libMorvane.so was not found: put it in one of the directories above or add "
              "its directory to LD_LIBRARY_PATH (USB scans fail with code 9; network scans do not "
              "need it); loader: "
              "libMorvane.so: cannot open shared object file: No such file or directory\n");

    UsbLibraryFindings broken = Base();
    broken.ldLibraryPath = "/opt/kit:/x";
    // Code 193 in place of 126 changes the verdict from "not found" to "found but cannot be
    // loaded".
    broken.errorCode = 193;
    broken.loaderMessage = "/opt/kit/libMorvane.so: wrong ELF class: ELFCLASS32";
    const std::string text = Report(broken);
    EXPECT_NE(text.find("LD_LIBRARY_PATH = /opt/kit:/x"), std::string::npos);
    EXPECT_NE(text.find("warn libMorvane.so was found but cannot be loaded"), std::string::npos);
    EXPECT_NE(text.find("wrong ELF class"), std::string::npos);

    UsbLibraryFindings good = Base();
    good.loaded = true;
    good.loadedPath = "/opt/kit/libMorvane.so";
    EXPECT_NE(Report(good).find("ok   libMorvane.so loads from /opt/kit/libMorvane.so and has "
                                "both entry points\n"),
              std::string::npos);

    // The library still counts as loaded, but one missing entry point is enough to turn the ok
    // line into FIX, and the line names it.
    good.missingEntryPoints = {"DestroyFpdConnectionObj"};
    EXPECT_NE(Report(good).find("FIX  libMorvane.so loads from /opt/kit/libMorvane.so but lacks "
                                "DestroyFpdConnectionObj"),
              std::string::npos);
}

}  // namespace
}  // namespace fpdcli
