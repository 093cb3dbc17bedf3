/*
 * Builds the ordered folder list by passing each candidate through Add, which drops empty paths
 * and those already listed. The order of the calls is therefore the search order, and a repeated
 * folder keeps its earliest place and spelling. Comparison works on normalized keys, while the
 * stored paths stay as given.
 */
#include "platform/dll_search_order.h"

#include <cstddef>

namespace libutil {
namespace platform {

namespace {

// Folds ASCII letters only; other bytes compare exactly. "C:/Kit/" becomes "c:\kit", and a lone
// "\" is kept.
std::string FolderKey(const std::string& folder) {
    std::string key;
    key.reserve(folder.size());
    for (char c : folder) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        key += c;
    }
    // "C:\" stays the root; "C:\kit\" is "C:\kit".
    while (key.size() > 1 && key.back() == '\\' && !(key.size() == 3 && key[1] == ':'))
        key.pop_back();
    return key;
}

void Add(std::vector<DllSearchFolder>& folders, const std::string& path, DllSearchPlace place) {
    if (path.empty()) return;
    for (const auto& folder : folders)
        if (SameFolder(folder.path, path)) return;
    folders.push_back(DllSearchFolder{path, place});
}

}  // namespace

bool SameFolder(const std::string& a, const std::string& b) { return FolderKey(a) == FolderKey(b); }

std::vector<DllSearchFolder> DllSearchOrder(const DllSearchStart& start) {
    std::vector<DllSearchFolder> folders;
    Add(folders, start.programFolder, DllSearchPlace::ProgramFolder);
    Add(folders, start.systemFolder, DllSearchPlace::SystemFolder);
    if (!start.windowsFolder.empty()) {
        // back() needs a non-empty string, hence the check above. "C:\Windows" and "C:\Windows\"
        // both give "C:\Windows\System".
        const char last = start.windowsFolder.back();
        Add(folders, start.windowsFolder + (last == '\\' || last == '/' ? "" : "\\") + "System",
            DllSearchPlace::System16Folder);
    }
    Add(folders, start.windowsFolder, DllSearchPlace::WindowsFolder);
    Add(folders, start.currentFolder, DllSearchPlace::CurrentFolder);
    // Empty entries (";;", a trailing ';') name no folder.
    for (std::size_t from = 0; from <= start.path.size();) {
        std::size_t end = start.path.find(';', from);
        if (end == std::string::npos) end = start.path.size();
        Add(folders, start.path.substr(from, end - from), DllSearchPlace::PathEntry);
        // Steps past the separator. For "a;b" `from` goes 0, 2, 4 and the loop ends, as 4 exceeds
        // the size 3.
        from = end + 1;
    }
    return folders;
}

}  // namespace platform
}  // namespace libutil
