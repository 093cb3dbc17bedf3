/*
 * Loads, searches and frees DLLs through the system calls of the same names, and records failures
 * as a code with a text through detail::SetLoaderFailure. The leading :: on those calls is
 * essential: without it LoadLibraryA, GetProcAddress and FreeLibrary would name this namespace's
 * own functions. ReadDllSearchStart gathers the folders from which DllSearchOrder builds the list
 * that LoaderSearchDirectories returns.
 */
#if !defined(_WIN32)
#error "win/dynlib.cpp is the Windows implementation; build posix/dynlib.cpp"
#endif

#include "platform/dynlib.h"
#include "platform/dll_search_order.h"
#include "platform/dynlib_internal.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace libutil {
namespace platform {

namespace {

// The system's code is copied at the failure, so that calls in between cannot change what
// GetLastError of this layer reads.
void SetFailure(uint32_t code, const char* message) { detail::SetLoaderFailure(code, message); }

// Records the calling thread's system code with the system's text for it.
void SetSystemFailure(const char* what) {
    // Read before anything else, since FormatMessageA may overwrite the thread's code.
    const DWORD code = ::GetLastError();
    char text[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       code, 0, text, sizeof text, nullptr);
    // The system's texts end in a line break.
    for (DWORD n = length; n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n'); --n)
        text[n - 1] = '\0';
    char message[1024] = {};
    // Code 126 for "a.dll" gives "a.dll: error 126: " and the system's text; when the system has
    // no text, the message ends after the number. An overlong name is cut to fit.
    std::snprintf(message, sizeof message, "%s: error %lu%s%s", what,
                  static_cast<unsigned long>(code), text[0] != '\0' ? ": " : "", text);
    SetFailure(code, message);
}

// "C:\app\x.exe" gives "C:\app"; a path without a separator gives an empty string.
std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ModulePath(HMODULE module) {
    char path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // A path that does not fit is cut and reported with the full buffer size, so that length
    // counts as failure and no cut path gets out.
    return (length == 0 || length >= sizeof path) ? std::string() : std::string(path, length);
}

}  // namespace

DllSearchStart ReadDllSearchStart() {
    DllSearchStart start;
    start.programFolder = ParentOf(ModulePath(nullptr));
    char path[MAX_PATH] = {};
    // When the buffer is too small, these calls return the size they need, so a result of sizeof
    // path or more means nothing usable was written and the folder keeps its initial value.
    UINT length = GetSystemDirectoryA(path, sizeof path);
    if (length > 0 && length < sizeof path) start.systemFolder = path;
    length = GetWindowsDirectoryA(path, sizeof path);
    if (length > 0 && length < sizeof path) start.windowsFolder = path;
    const DWORD current = GetCurrentDirectoryA(sizeof path, path);
    if (current > 0 && current < sizeof path) start.currentFolder = path;
    if (const char* search = std::getenv("PATH")) start.path = search;
    return start;
}

namespace detail {

std::vector<std::string> LoaderSearchDirectories() {
    std::vector<std::string> directories;
    for (auto& folder : DllSearchOrder(ReadDllSearchStart()))
        directories.push_back(std::move(folder.path));
    return directories;
}

std::string LoadedModulePath(ModuleHandle module) {
    return ModulePath(reinterpret_cast<HMODULE>(module));
}

// A separator or a drive colon ties the name to a place: "x.dll" is searched for, "C:x.dll" is
// not.
bool IsSearchedName(const std::string& loaderName) {
    return loaderName.find_first_of("\\/:") == std::string::npos;
}

}  // namespace detail

std::string PlatformLibraryName(const char* fileName) {
    return fileName != nullptr ? std::string(fileName) : std::string();
}

ModuleHandle LoadLibraryA(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0') {
        SetFailure(kErrorInvalidParameter, "no library file name given");
        return nullptr;
    }
    // No error dialog box for a file that is not a loadable image.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module = ::LoadLibraryA(fileName);
    // Comes before the error mode is restored, because that call could change the code being
    // recorded.
    if (module == nullptr) SetSystemFailure(fileName);
    SetThreadErrorMode(previousMode, nullptr);
    return reinterpret_cast<ModuleHandle>(module);
}

ProcAddress GetProcAddress(ModuleHandle module, const char* procName) {
    if (detail::LacksProcLookupArguments(module, procName)) return nullptr;
    const FARPROC address = ::GetProcAddress(reinterpret_cast<HMODULE>(module), procName);
    if (address == nullptr) {
        SetSystemFailure(procName);
        return nullptr;
    }
    return reinterpret_cast<ProcAddress>(address);
}

bool FreeLibrary(ModuleHandle module) {
    if (module == nullptr) {
        SetFailure(kErrorInvalidHandle, "no module given");
        return false;
    }
    // The system counts loads, so the module stays mapped until each load has been freed;
    // addresses taken from it are invalid after that.
    if (::FreeLibrary(reinterpret_cast<HMODULE>(module)) == 0) {
        SetSystemFailure("FreeLibrary");
        return false;
    }
    return true;
}

}  // namespace platform
}  // namespace libutil
