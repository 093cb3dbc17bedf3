/*
 * Looks for a shared library through the loading layer and explains the outcome. FindUsbLibrary
 * gathers the facts into a UsbLibraryFindings; CheckUsbLibrary only words them, loads nothing
 * itself and asks about files through the function passed to it. The loaded flag decides which
 * findings count: the path and the missing entry points when it is set, the error code and the
 * loader's message when it is not.
 */
#include "doctor_usb_library.h"

#include <cstdlib>

#include "platform/dynlib.h"

namespace fpdcli {

namespace lp = libutil::platform;

namespace {

constexpr const char* kLibraryName = "Morvane.dll";
constexpr const char* kEntryPoints[] = {"CreateFpdConnectionObj", "DestroyFpdConnectionObj"};

}  // namespace

UsbLibraryFindings FindUsbLibrary() {
    UsbLibraryFindings findings;
    // Points into the process environment and is no copy, so the findings have to be used before
    // the variable is changed or removed.
    findings.ldLibraryPath = std::getenv("LD_LIBRARY_PATH");
    const lp::LibraryProbe probe = lp::ProbeLibrary(kLibraryName);
    findings.loaderName = probe.loaderName;
    findings.searchDirectories = probe.searchDirectories;
    findings.loaded = probe.loaded;
    findings.loadedPath = probe.loadedPath;
    findings.errorCode = probe.errorCode;
    findings.loaderMessage = probe.loaderMessage;
    if (findings.loaded) {
        // Looking up an entry point takes a module handle, so the library is loaded here for the
        // lookups alone.
        lp::ModuleHandle module = lp::LoadLibraryA(kLibraryName);
        if (module != nullptr) {
            for (const char* name : kEntryPoints)
                if (lp::GetProcAddress(module, name) == nullptr)
                    findings.missingEntryPoints.emplace_back(name);
            // Must follow the lookups, which need the module loaded. No address from it is kept,
            // only the names that were not found.
            lp::FreeLibrary(module);
        }
    }
    return findings;
}

DoctorLines CheckUsbLibrary(const UsbLibraryFindings& findings,
                            bool (*fileExists)(const std::string& path)) {
    DoctorLines lines;
    const std::string& name = findings.loaderName;
    // A variable set to an empty string is worded like an unset one. The null test has to come
    // first, since the second test reads through the pointer.
    lines.push_back({DoctorStatus::Info,
                     std::string("USB connection library: ") + name + "; LD_LIBRARY_PATH " +
                         (findings.ldLibraryPath != nullptr && *findings.ldLibraryPath != '\0'
                              ? std::string("= ") + findings.ldLibraryPath
                              : std::string("is not set"))});
    // Presence is only shown here and does not affect the verdict below: a file can be there and
    // still fail to load.
    for (const auto& directory : findings.searchDirectories) {
        const bool present = fileExists(directory + "/" + name);
        lines.push_back({DoctorStatus::Info, "searched " + directory + ": " +
                                                 (present ? name + " is there" : "not there")});
    }
    lines.push_back({DoctorStatus::Info, "the loader's cache (ldconfig -p) is searched too"});
    if (findings.loaded) {
        if (findings.missingEntryPoints.empty()) {
            lines.push_back({DoctorStatus::Ok, name + " loads from " + findings.loadedPath +
                                                   " and has both entry points"});
        } else {
            std::string missing;
            for (const auto& entry : findings.missingEntryPoints)
                missing += (missing.empty() ? "" : ", ") + entry;
            lines.push_back({DoctorStatus::Fix, name + " loads from " + findings.loadedPath +
                                                    " but lacks " + missing +
                                                    ": it is not the USB connection library, or a "
                                                    "wrong version; replace it"});
        }
        return lines;
    }
    std::string what;
    // Every code other than kErrorModuleNotFound takes the second wording, so an unexpected code
    // is reported as a file that cannot be loaded.
    if (findings.errorCode == lp::kErrorModuleNotFound)
        what = name +
               " was not found: put it in one of the directories above or add its "
               "directory to LD_LIBRARY_PATH (USB scans fail with code 9; network scans do not "
               "need it)";
    else
        what = name +
               " was found but cannot be loaded: check that it is built for this "
               "machine and that its dependencies are installed (ldd) "
               "(USB scans fail with code 9; network scans do not need it)";
    if (!findings.loaderMessage.empty()) what += "; loader: " + findings.loaderMessage;
    // Only USB scans need the library: its absence is no fault for a network-only user.
    lines.push_back({DoctorStatus::Warn, what});
    return lines;
}

}  // namespace fpdcli
