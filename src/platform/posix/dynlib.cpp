#if defined(_WIN32)
#error "posix/dynlib.cpp is the POSIX implementation; build win/dynlib.cpp"
#endif

#include "platform/dynlib.h"
#include "platform/dynlib_internal.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace libutil {
namespace platform {

namespace {

void SetFailure(uint32_t code, const char* message) { detail::SetLoaderFailure(code, message); }

bool StartsWith(const char* text, const std::string& prefix) {
    return std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

bool EndsWith(const char* text, const std::string& suffix) {
    const std::size_t length = std::strlen(text);
    return length >= suffix.size() &&
           std::memcmp(text + length - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// Tells "not found" (126) from "found but not loadable" (193). A path is looked at directly.
// For a bare name the loader reports a search that found nothing as "<name as asked>: ...:
// <text of ENOENT>"; a file it found but could not load is reported under its full path, a
// missing dependency under the dependency's name. The ENOENT text is taken from the same
// thread and locale as the loader's, so a translated message still matches.
uint32_t ClassifyLoadFailure(const std::string& loaderName, const char* message) {
    if (loaderName.find('/') != std::string::npos) {
        struct stat status {};
        if (stat(loaderName.c_str(), &status) == 0) return kErrorBadImageFormat;
        return (errno == ENOENT || errno == ENOTDIR) ? kErrorModuleNotFound
                                                     : kErrorBadImageFormat;
    }
    const std::string notFound = std::string(": ") + std::strerror(ENOENT);
    if (StartsWith(message, loaderName + ":") && EndsWith(message, notFound))
        return kErrorModuleNotFound;
    return kErrorBadImageFormat;
}

}  // namespace

namespace detail {

std::vector<std::string> LoaderSearchDirectories() {
    std::vector<std::string> directories;
    void* program = dlopen(nullptr, RTLD_NOW);
    if (program == nullptr) return directories;
    Dl_serinfo size{};
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof size) {
        // Dl_serinfo ends in an open array: allocate the whole block the loader asks for.
        std::vector<std::max_align_t> block(
            (size.dls_size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
        auto* info = reinterpret_cast<Dl_serinfo*>(block.data());
        info->dls_size = size.dls_size;
        info->dls_cnt = size.dls_cnt;
        if (dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
            const Dl_serpath* paths = info->dls_serpath;
            for (unsigned int i = 0; i < info->dls_cnt; ++i)
                if (paths[i].dls_name != nullptr) directories.emplace_back(paths[i].dls_name);
        }
    }
    dlclose(program);
    return directories;
}

std::string LoadedModulePath(ModuleHandle module) {
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return std::string();
    std::unique_ptr<char, void (*)(void*)> resolved(realpath(map->l_name, nullptr), std::free);
    return resolved ? std::string(resolved.get()) : std::string(map->l_name);
}

bool IsSearchedName(const std::string& loaderName) {
    return loaderName.find('/') == std::string::npos;
}

}  // namespace detail

std::string PlatformLibraryName(const char* fileName) {
    if (fileName == nullptr) return std::string();
    std::string name(fileName);
    if (name.find('/') != std::string::npos) return name;
    static const char kSuffix[] = ".dll";
    const std::size_t suffixLength = sizeof kSuffix - 1;
    if (name.size() <= suffixLength) return name;
    for (std::size_t i = 0; i < suffixLength; ++i) {
        char c = name[name.size() - suffixLength + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kSuffix[i]) return name;
    }
    return "lib" + name.substr(0, name.size() - suffixLength) + ".so";
}

ModuleHandle LoadLibraryA(const char* fileName) {
    // dlopen takes a null or empty name as the running program itself.
    if (fileName == nullptr || fileName[0] == '\0') {
        SetFailure(kErrorInvalidParameter, "no library file name given");
        return nullptr;
    }
    const std::string loaderName = PlatformLibraryName(fileName);
    dlerror();
    void* handle = dlopen(loaderName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* message = dlerror();
        if (message == nullptr) message = "";
        const uint32_t code = ClassifyLoadFailure(loaderName, message);
        SetFailure(code, message);
        return nullptr;
    }
    return static_cast<ModuleHandle>(handle);
}

ProcAddress GetProcAddress(ModuleHandle module, const char* procName) {
    if (detail::LacksProcLookupArguments(module, procName)) return nullptr;
    dlerror();
    void* address = dlsym(module, procName);
    if (address == nullptr) {
        const char* message = dlerror();
        SetFailure(kErrorProcedureNotFound, message != nullptr ? message : "export is null");
        return nullptr;
    }
    return reinterpret_cast<ProcAddress>(address);
}

bool FreeLibrary(ModuleHandle module) {
    if (module == nullptr) {
        SetFailure(kErrorInvalidHandle, "no module given");
        return false;
    }
    dlerror();
    if (dlclose(module) != 0) {
        SetFailure(kErrorInvalidHandle, dlerror());
        return false;
    }
    return true;
}

}  // namespace platform
}  // namespace libutil
