#if !defined(_WIN32)
#error "win/dynlib.cpp is the Windows implementation; build posix/dynlib.cpp"
#endif

#include "platform/dynlib.h"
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
    const DWORD code = ::GetLastError();
    char text[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       code, 0, text, sizeof text, nullptr);
    // The system's texts end in a line break.
    for (DWORD n = length; n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n'); --n)
        text[n - 1] = '\0';
    char message[1024] = {};
    std::snprintf(message, sizeof message, "%s: error %lu%s%s", what,
                  static_cast<unsigned long>(code), text[0] != '\0' ? ": " : "", text);
    SetFailure(code, message);
}

void AddDirectory(std::vector<std::string>& directories, const std::string& directory) {
    if (!directory.empty()) directories.push_back(directory);
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ModulePath(HMODULE module) {
    char path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    return (length == 0 || length >= sizeof path) ? std::string() : std::string(path, length);
}

}  // namespace

namespace detail {

// The standard search order of a bare name with safe search on: the program's directory,
// the system directory, the Windows directory, the current directory, then PATH.
std::vector<std::string> LoaderSearchDirectories() {
    std::vector<std::string> directories;
    AddDirectory(directories, ParentOf(ModulePath(nullptr)));
    char path[MAX_PATH] = {};
    UINT length = GetSystemDirectoryA(path, sizeof path);
    if (length > 0 && length < sizeof path) AddDirectory(directories, path);
    length = GetWindowsDirectoryA(path, sizeof path);
    if (length > 0 && length < sizeof path) AddDirectory(directories, path);
    const DWORD current = GetCurrentDirectoryA(sizeof path, path);
    if (current > 0 && current < sizeof path) AddDirectory(directories, path);
    const char* search = std::getenv("PATH");
    for (const char* p = search; p != nullptr && *p != '\0';) {
        const char* end = std::strchr(p, ';');
        const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
        AddDirectory(directories, std::string(p, n));
        p = end != nullptr ? end + 1 : nullptr;
    }
    return directories;
}

std::string LoadedModulePath(ModuleHandle module) {
    return ModulePath(reinterpret_cast<HMODULE>(module));
}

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
    if (::FreeLibrary(reinterpret_cast<HMODULE>(module)) == 0) {
        SetSystemFailure("FreeLibrary");
        return false;
    }
    return true;
}

}  // namespace platform
}  // namespace libutil
