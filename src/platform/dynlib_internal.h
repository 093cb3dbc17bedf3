// What the platform files of the dynamic-loading layer share: the per-thread record of the
// last failure, and the pieces of a trial load that only the platform can answer.
#ifndef FPDSCAN_PLATFORM_DYNLIB_INTERNAL_H
#define FPDSCAN_PLATFORM_DYNLIB_INTERNAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dynlib.h"

namespace libutil {
namespace platform {
namespace detail {

// Records `code` and `message` as the calling thread's last failure of this layer.
void SetLoaderFailure(uint32_t code, const char* message);

// True, with the failure recorded, when an export lookup lacks its module or its name. Both
// systems would take a null module as "every module" or "the program itself".
bool LacksProcLookupArguments(ModuleHandle module, const char* procName);

// The directories the loader searches for a bare name, in order.
std::vector<std::string> LoaderSearchDirectories();
// The file the loader mapped for `module`, "" when it cannot be told.
std::string LoadedModulePath(ModuleHandle module);
// True when the loader finds `loaderName` by its search rather than as a path.
bool IsSearchedName(const std::string& loaderName);

}  // namespace detail
}  // namespace platform
}  // namespace libutil

#endif
