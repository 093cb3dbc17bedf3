/*
 * Keeps one failure record per thread, a code and a text, and builds the trial load on the layer's
 * public calls. SetLoaderFailure writes the record and the two getters read it; a check that
 * passes leaves it untouched, so an older failure stays readable.
 */
#include <cstdio>

#include "platform/dynlib_internal.h"

namespace libutil {
namespace platform {

namespace {

// Per thread, as the loader keeps its own error state. Fixed-size so that no destructor is
// registered for the thread.
thread_local uint32_t t_lastError = 0;
thread_local char t_lastMessage[1024] = {};

}  // namespace

namespace detail {

void SetLoaderFailure(uint32_t code, const char* message) {
    t_lastError = code;
    // Text beyond 1023 characters is cut, still terminated. Passing it through "%s" keeps percent
    // signs in the message from acting as formats.
    std::snprintf(t_lastMessage, sizeof t_lastMessage, "%s", message != nullptr ? message : "");
}

bool LacksProcLookupArguments(ModuleHandle module, const char* procName) {
    if (module == nullptr) {
        SetLoaderFailure(kErrorInvalidHandle, "no module given");
        return true;
    }
    if (procName == nullptr) {
        SetLoaderFailure(kErrorInvalidParameter, "no export name given");
        return true;
    }
    return false;
}

}  // namespace detail

uint32_t GetLastError() { return t_lastError; }

std::string LastLoaderMessage() { return std::string(t_lastMessage); }

LibraryProbe ProbeLibrary(const char* fileName) {
    LibraryProbe probe;
    probe.requestedName = fileName != nullptr ? fileName : "";
    probe.loaderName = PlatformLibraryName(fileName);
    // An empty name holds no '/' either, so it is ruled out first.
    probe.searched = !probe.loaderName.empty() && detail::IsSearchedName(probe.loaderName);
    probe.searchDirectories = detail::LoaderSearchDirectories();
    ModuleHandle module = LoadLibraryA(fileName);
    if (module == nullptr) {
        probe.errorCode = GetLastError();
        probe.loaderMessage = LastLoaderMessage();
        return probe;
    }
    probe.loaded = true;
    // The path must be read before FreeLibrary, which may unmap the module.
    probe.loadedPath = detail::LoadedModulePath(module);
    FreeLibrary(module);
    return probe;
}

}  // namespace platform
}  // namespace libutil
