// Run-time loading of dynamic libraries in the shape of the Windows loader calls: a library
// is loaded by file name into an opaque module handle, its exports are looked up by name, it
// is freed again, and a failure leaves a numeric code that GetLastError reads.
//
// File names follow the Windows convention on every platform. On Windows they go to the
// system's loader as they stand, and the codes are the system's. On POSIX systems a bare name
// (one without '/') of the form "X.dll" stands for "libX.so", found by the dynamic loader's
// own search (LD_LIBRARY_PATH, the run path of the program and its libraries, the loader
// cache, the system directories); any other bare name is searched as it stands, and a name
// containing '/' is used as the path it is. Libraries are loaded with every symbol bound at
// once and their symbols kept private to the module.
//
// Failure codes, the Windows codes of the same failures:
//   6    the module handle is null or unknown (GetProcAddress, FreeLibrary)
//   87   the file name is null or empty
//   126  the library file was not found
//   127  the module does not export the name (GetProcAddress)
//   193  a file was found but cannot be loaded: not a shared library, built for another
//        machine, unreadable, a dependency missing or a symbol left unresolved
// The loader's own text of the last failure stays available through LastLoaderMessage.
#ifndef FPDSCAN_PLATFORM_DYNLIB_H
#define FPDSCAN_PLATFORM_DYNLIB_H

#include <cstdint>
#include <string>
#include <vector>

namespace libutil {
namespace platform {

struct Module;                 // never defined: a module handle is only passed back
using ModuleHandle = Module*;  // null: no module
using ProcAddress = void (*)();  // cast to the export's real type before calling

constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorModuleNotFound = 126;
constexpr uint32_t kErrorProcedureNotFound = 127;
constexpr uint32_t kErrorBadImageFormat = 193;

// Returns the name the platform's loader is given for `fileName` ("Morvane.dll" becomes
// "libMorvane.so"; paths and other names are returned unchanged). Null yields "".
std::string PlatformLibraryName(const char* fileName);

// Loads the library `fileName` and returns its handle, or null with the failure code set for
// GetLastError and the loader's text for LastLoaderMessage. Loading a library that is
// already loaded returns a handle to the same module and counts one more reference.
ModuleHandle LoadLibraryA(const char* fileName);

// Returns the address of the export `procName` of `module`, or null (code 127, or 6 for a
// null module, which is never taken to mean "any loaded module").
ProcAddress GetProcAddress(ModuleHandle module, const char* procName);

// Drops one reference to `module`; the library is unmapped when none is left. Returns false
// (code 6) for a null or unknown handle.
bool FreeLibrary(ModuleHandle module);

// The code of the calling thread's last failed call of this layer. Calls that succeed leave
// it as it was.
uint32_t GetLastError();

// The dynamic loader's text for the calling thread's last failed call of this layer, "" if
// there was none.
std::string LastLoaderMessage();

// What one trial load of a library found, for diagnostics.
struct LibraryProbe {
    std::string requestedName;  // the file name as given
    std::string loaderName;     // the name handed to the loader (PlatformLibraryName)
    bool searched = false;      // true: a bare name, found through the loader's search
    bool loaded = false;
    std::string loadedPath;     // when loaded: the file the loader mapped
    uint32_t errorCode = 0;     // when not loaded: the failure code
    std::string loaderMessage;  // when not loaded: the loader's text
    // The directories the loader searches for a bare name, in order, as the running program
    // sees them (LD_LIBRARY_PATH as it was at program start, run paths, system directories);
    // the loader cache is consulted between the run paths and the system directories.
    std::vector<std::string> searchDirectories;
};

// Loads `fileName` as LoadLibraryA does, records where it came from or why it failed, and
// frees it again. The calling thread's GetLastError and LastLoaderMessage are left as the
// trial load left them.
LibraryProbe ProbeLibrary(const char* fileName);

}  // namespace platform
}  // namespace libutil

#endif
