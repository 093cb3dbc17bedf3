// The Windows form of the USB library check, from made-up search folders: each folder once in
// Windows' order, advice that names the program's folder and PATH, and the current folder
// named as a place a library can be planted.
#include <gtest/gtest.h>

#include <string>

#include "doctor_path_text_win.h"
#include "doctor_usb_library_win.h"

namespace fpdcli {
namespace {

namespace lp = libutil::platform;

// Four different folders and an empty PATH. As none repeats another, a folder that drops out of a
// result was dropped because of what the test itself added.
lp::DllSearchStart Start() {
    lp::DllSearchStart start;
    start.programFolder = "C:\\kit\\bin";
    start.systemFolder = "C:\\Windows\\system32";
    start.windowsFolder = "C:\\Windows";
    start.currentFolder = "D:\\work";
    return start;
}

TEST(DoctorUsbLibraryWin, SearchOrderNamesEachFolderOnceInWindowsOrder) {
    lp::DllSearchStart start = Start();
    // PATH repeats the program's and the system folder in other spellings, has empty entries
    // and one folder twice.
    start.path = "c:\\KIT\\bin\\;;C:/Windows/System32;E:\\tools;E:\\tools\\;C:\\Windows\\system;";
    // Of the seven entries in PATH, the two empty ones are skipped, the first, third and sixth
    // repeat folders already in the list, and the second spelling of E:\tools repeats the first.
    // Only one entry is left to add.
    const auto folders = lp::DllSearchOrder(start);
    struct Expected {
        const char* path;
        lp::DllSearchPlace place;
    };
    // The 16-bit system folder is not part of the start values, so it has to be derived from the
    // Windows folder. The paths keep the spelling in which they were first met, such as C:\kit\bin
    // and not c:\KIT\bin\.
    const Expected expected[] = {
        {"C:\\kit\\bin", lp::DllSearchPlace::ProgramFolder},
        {"C:\\Windows\\system32", lp::DllSearchPlace::SystemFolder},
        {"C:\\Windows\\System", lp::DllSearchPlace::System16Folder},
        {"C:\\Windows", lp::DllSearchPlace::WindowsFolder},
        {"D:\\work", lp::DllSearchPlace::CurrentFolder},
        {"E:\\tools", lp::DllSearchPlace::PathEntry},
    };
    // Stops the test on a wrong count, so the loop below cannot read past the end of expected.
    ASSERT_EQ(folders.size(), sizeof expected / sizeof expected[0]);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        EXPECT_EQ(folders[i].path, expected[i].path) << i;
        EXPECT_EQ(folders[i].place, expected[i].place) << i;
    }
    // The current folder is often the program's: searched once, as the program's folder.
    start.currentFolder = "C:\\kit\\bin\\";
    // With PATH empty and the current folder equal to the program's, four folders remain: the
    // program's, the system's, the 16-bit one and Windows' own.
    start.path.clear();
    EXPECT_EQ(lp::DllSearchOrder(start).size(), 4u);
    // A root keeps its separator, and is the same folder with or without it.
    EXPECT_TRUE(lp::SameFolder("C:\\", "c:/"));
    // One path is the beginning of the other, which a comparison by prefix would take for the same
    // folder.
    EXPECT_FALSE(lp::SameFolder("C:\\kit", "C:\\kit2"));
}

// True for one file in E:\tools, the folder that Report puts in PATH, and not for the program's
// folder C:\kit\bin.
bool OnlyInKit(const std::string& path) { return path == "E:\\tools\\Morvane.dll"; }
// True for the library in the current folder only, for the case where it is loaded from there.
bool InCurrent(const std::string& path) { return path == "D:\\work\\Morvane.dll"; }

// Runs the real search order into the check, so the folder lines depend on both. The caller
// chooses with exists where the file seems to lie.
std::string Report(const UsbLibraryFindings& findings, bool (*exists)(const std::string&)) {
    lp::DllSearchStart start = Start();
    start.path = "E:\\tools";
    std::string text;
    for (const auto& line :
         CheckUsbLibraryOnWindows(findings, lp::DllSearchOrder(start), exists))
        text += FormatDoctorLine(line) + "\n";
    return text;
}

// No search directories are set, unlike in the Linux form: the folders reach the check as a
// separate argument.
UsbLibraryFindings Base() {
    UsbLibraryFindings f;
    f.loaderName = "Morvane.dll";
    return f;
}

TEST(DoctorUsbLibraryWin, SaysWhereToPutTheLibraryInWindowsTerms) {
    UsbLibraryFindings missing = Base();
    missing.errorCode = 126;
    missing.loaderMessage = "Morvane.dll: error 126: The specified module could not be found.";
    const std::string text = Report(missing, OnlyInKit);
    // Cuts the report before the verdict, so the list of folders is compared whole while the long
    // advice below is searched for in parts.
    EXPECT_EQ(text.substr(0, text.find("warn ")),
              "     USB connection library: Morvane.dll, searched for as Windows searches for a "
              "program's library\n"
              "     searched C:\\kit\\bin (the program's folder): not there\n"
              "     searched C:\\Windows\\system32 (the system folder): not there\n"
              "     searched C:\\Windows\\System (the 16-bit system folder): not there\n"
              "     searched C:\\Windows (the Windows folder): not there\n"
              "     searched D:\\work (the current folder): not there\n"
              "     searched E:\\tools (PATH): Morvane.dll is there\n");
    EXPECT_NE(text.find("warn Morvane.dll was not found: put it beside the program (C:\\kit\\bin) "
                        "or add its folder to PATH, but not in the current folder, which is "
                        "searched too and lets anyone who can write to it plant a library (USB "
                        "scans fail with code 9; network scans do not need it)"),
              std::string::npos)
        << text;
    // The loader's own message comes after the advice, so the advice does not depend on the
    // language of the system's text.
    EXPECT_NE(text.find("; loader: Morvane.dll: error 126"), std::string::npos);

    // Only the code is set and the loader's message stays empty. The code alone has to select this
    // advice.
    UsbLibraryFindings broken = Base();
    broken.errorCode = 193;
    EXPECT_NE(Report(broken, OnlyInKit).find("warn Morvane.dll was found but cannot be loaded: "
                                             "check that it is the 64-bit build"),
              std::string::npos);

    UsbLibraryFindings good = Base();
    good.loaded = true;
    good.loadedPath = "E:\\tools\\Morvane.dll";
    EXPECT_NE(Report(good, OnlyInKit)
                  .find("ok   Morvane.dll loads from E:\\tools\\Morvane.dll and has both entry "
                        "points\n"),
              std::string::npos);
    // The same findings with one entry point missing: the path is still shown, but the verdict is
    // FIX.
    good.missingEntryPoints = {"DestroyFpdConnectionObj"};
    EXPECT_NE(Report(good, OnlyInKit).find("FIX  Morvane.dll loads from E:\\tools\\Morvane.dll but "
                                           "lacks DestroyFpdConnectionObj"),
              std::string::npos);

    // Loaded from the current folder: it works, but anyone who can write there chose it.
    UsbLibraryFindings planted = Base();
    planted.loaded = true;
    // Written in another case than D:\work on purpose. The folder must be recognised the way
    // Windows compares paths, or the warning would be lost.
    planted.loadedPath = "d:\\WORK\\Morvane.dll";
    const std::string plantedText = Report(planted, InCurrent);
    EXPECT_NE(plantedText.find("     searched D:\\work (the current folder): Morvane.dll is there\n"),
              std::string::npos);
    EXPECT_NE(plantedText.find("warn Morvane.dll loads from d:\\WORK\\Morvane.dll, the current "
                               "folder, which is searched too and lets anyone who can write to it plant "
                               "a library; install the kit's library beside the program "
                               "(C:\\kit\\bin)"),
              std::string::npos)
        << plantedText;
    // The warning takes the place of the ok line. Both together would tell the user that nothing
    // needs doing.
    EXPECT_EQ(plantedText.find("ok   "), std::string::npos);

    // The three reports cover the verdicts not found, loaded from the current folder and cannot be
    // loaded. None may carry advice that only makes sense on Linux.
    for (const std::string& report : {text, plantedText, Report(broken, OnlyInKit)})
        for (const char* linuxWord : {"LD_LIBRARY_PATH", "ldconfig", "/proc", "ldd", ".so"})
            EXPECT_EQ(report.find(linuxWord), std::string::npos) << linuxWord << "\n" << report;
}

// A backslash is doubled only where an x follows it, so that \x in the output stands for an
// escaped byte and nothing else. Doubling each one would make ordinary paths harder to read and
// copy.
TEST(DoctorUsbLibraryWin, PathsKeepTheirBackslashesAndOtherBytesAreEscaped) {
    const struct {
        const char* path;
        const char* shown;
    } cases[] = {
        {"C:\\Program Files\\Kit", "C:\\Program Files\\Kit"},
        {"\\\\server\\share", "\\\\server\\share"},  // a UNC path as it is
        {"C:\\xray\\bin", "C:\\\\xray\\bin"},        // "\x" would read as a byte
        {"C:\\M\xc3\xbcller\\bin", "C:\\M\\xc3\\xbcller\\bin"},
        {"C:\\a\x1b[31m", "C:\\a\\x1b[31m"},
    };
    // Bytes outside ASCII are escaped one by one, so the single letter in the fourth path becomes
    // \xc3\xbc.
    for (const auto& c : cases) EXPECT_EQ(WindowsPathText(c.path), c.shown) << c.path;
}

}  // namespace
}  // namespace fpdcli
