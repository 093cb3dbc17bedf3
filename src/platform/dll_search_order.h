// The folders Windows searches for a library loaded by a bare name ("Morvane.dll"), in the
// standard order with safe search on: the program's folder, the system folder, the 16-bit
// system folder, the Windows folder, the current folder, then each entry of PATH. A folder
// named twice (PATH often repeats the program's or the system folder) is searched once, at
// its first place; Windows compares folder names without regard to case.
#ifndef FPDSCAN_PLATFORM_DLL_SEARCH_ORDER_H
#define FPDSCAN_PLATFORM_DLL_SEARCH_ORDER_H

#include <string>
#include <vector>

namespace libutil {
namespace platform {

enum class DllSearchPlace {
    ProgramFolder,
    SystemFolder,
    System16Folder,
    WindowsFolder,
    CurrentFolder,
    PathEntry,
};

struct DllSearchFolder {
    std::string path;
    DllSearchPlace place;
};

// What the search starts from; an empty folder is left out.
struct DllSearchStart {
    std::string programFolder;
    std::string systemFolder;
    std::string windowsFolder;  // the 16-bit system folder is its "System"
    std::string currentFolder;
    std::string path;  // PATH as it stands, entries separated by ';'
};

std::vector<DllSearchFolder> DllSearchOrder(const DllSearchStart& start);

// True when `a` and `b` name the same folder to Windows: letters in any case, '/' for '\',
// trailing separators ignored.
bool SameFolder(const std::string& a, const std::string& b);

// The running program's start (Windows only).
DllSearchStart ReadDllSearchStart();

}  // namespace platform
}  // namespace libutil

#endif
