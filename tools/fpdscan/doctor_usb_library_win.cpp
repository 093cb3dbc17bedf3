/*
 * Turns the outcome of the USB library lookup into doctor lines. The lines come in a fixed order:
 * the name searched for, one line for each search folder in the order given, then a single
 * verdict. A library that loaded gets Fix, Warn or Ok, and one that did not gets Warn with advice
 * that depends on the loader's error code. Paths go to the file check and the folder comparison as
 * they are, and pass through WindowsPathText only for printing.
 */
#include "doctor_usb_library_win.h"

#include "doctor_path_text_win.h"
#include "platform/dynlib.h"
#include "table_writer.h"

namespace fpdcli {

namespace lp = libutil::platform;

namespace {

// With no default case, a compiler that checks enum switches can point out a new place that has no
// text here. PathEntry leaves the switch and takes the final return.
const char* PlaceText(lp::DllSearchPlace place) {
    switch (place) {
        case lp::DllSearchPlace::ProgramFolder:
            return "the program's folder";
        case lp::DllSearchPlace::SystemFolder:
            return "the system folder";
        case lp::DllSearchPlace::System16Folder:
            return "the 16-bit system folder";
        case lp::DllSearchPlace::WindowsFolder:
            return "the Windows folder";
        case lp::DllSearchPlace::CurrentFolder:
            return "the current folder";
        case lp::DllSearchPlace::PathEntry:
            break;
    }
    return "PATH";
}

// Both separators count as an end, so "C:\" and "C:\Kit" both give a path with a single separator
// before the name.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
    return folder + "\\" + name;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Gives the first folder of that place, or null when the list has none. The pointer refers into
// `folders`, so it holds only as long as that vector is left unchanged.
const lp::DllSearchFolder* FolderAt(const std::vector<lp::DllSearchFolder>& folders,
                                    lp::DllSearchPlace place) {
    for (const auto& folder : folders)
        if (folder.place == place) return &folder;
    return nullptr;
}

// A clause, not a sentence: it has to follow the words "the current folder, " in both messages
// that use it.
const char* kPlanting =
    "which is searched too and lets anyone who can write to it plant a library";

}  // namespace

// `fileExists` is called for each folder without a null check, so a caller must pass a real
// function.
DoctorLines CheckUsbLibraryOnWindows(const UsbLibraryFindings& findings,
                                     const std::vector<lp::DllSearchFolder>& folders,
                                     bool (*fileExists)(const std::string& path)) {
    DoctorLines lines;
    const std::string name = TerminalText(findings.loaderName);
    lines.push_back({DoctorStatus::Info, "USB connection library: " + name +
                                             ", searched for as Windows searches for a "
                                             "program's library"});
    for (const auto& folder : folders) {
        // The check needs the raw loader name; `name` is the form for printing and may differ from
        // what is on disk.
        const bool present = fileExists(JoinPath(folder.path, findings.loaderName));
        lines.push_back({DoctorStatus::Info, "searched " + WindowsPathText(folder.path) + " (" +
                                                 PlaceText(folder.place) +
                                                 "): " + (present ? name + " is there" : "not there")});
    }
    const lp::DllSearchFolder* program = FolderAt(folders, lp::DllSearchPlace::ProgramFolder);
    // The list may lack the program's folder; the advice then still reads well, only without the
    // path.
    const std::string beside =
        program != nullptr ? "beside the program (" + WindowsPathText(program->path) + ")"
                           : std::string("beside the program");
    if (findings.loaded) {
        const std::string from = WindowsPathText(findings.loadedPath);
        const lp::DllSearchFolder* current = FolderAt(folders, lp::DllSearchPlace::CurrentFolder);
        // The folders are compared by SameFolder, not as plain strings, and a list without a
        // current folder never matches.
        const bool fromCurrent =
            current != nullptr && lp::SameFolder(FolderOf(findings.loadedPath), current->path);
        // Tested before the current folder, so a library that lacks entry points is reported as
        // Fix wherever it was loaded from.
        if (!findings.missingEntryPoints.empty()) {
            std::string missing;
            for (const auto& entry : findings.missingEntryPoints)
                missing += (missing.empty() ? "" : ", ") + entry;
            lines.push_back({DoctorStatus::Fix, name + " loads from " + from + " but lacks " +
                                                    missing +
                                                    ": it is not the USB connection library, or a "
                                                    "wrong version; replace it"});
        } else if (fromCurrent) {
            lines.push_back({DoctorStatus::Warn,
                             name + " loads from " + from + ", the current folder, " + kPlanting +
                                 "; install the kit's library " + beside +
                                 " or in a folder on PATH that only administrators can write to"});
        } else {
            lines.push_back(
                {DoctorStatus::Ok, name + " loads from " + from + " and has both entry points"});
        }
        return lines;
    }
    std::string what;
    // Only this code is told as a missing file, with advice on where to put it. Every other code
    // is told as a library that is there but does not load, with advice on its build and its
    // dependencies.
    if (findings.errorCode == lp::kErrorModuleNotFound)
        what = name + " was not found: put it " + beside +
               " or add its folder to PATH, but not in the current folder, " + kPlanting +
               " (USB scans fail with code 9; network scans do not need it)";
    else
        what = name +
               " was found but cannot be loaded: check that it is the 64-bit build and that the "
               "libraries it needs are beside it or on PATH (USB scans fail with code 9; network "
               "scans do not need it)";
    if (!findings.loaderMessage.empty()) what += "; loader: " + WindowsPathText(findings.loaderMessage);
    lines.push_back({DoctorStatus::Warn, what});
    return lines;
}

}  // namespace fpdcli
