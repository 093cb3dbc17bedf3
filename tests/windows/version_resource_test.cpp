// Reads the version resource of each file named back through the system's own calls
// (GetFileVersionInfoA, VerQueryValueA) and checks it against the project's version:
// the fixed file and product versions, and the texts of the US English string table.
// Usage: version_resource_test VERSION FILE...
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Counts failed checks over all files; main turns it into the exit code.
int g_failures = 0;

void Check(const std::string& what, bool ok) {
    std::printf("%s %s\n", ok ? "ok   " : "WRONG", what.c_str());
    if (!ok) ++g_failures;
}

// Looks up one text by a path such as \StringFileInfo\040904b0\ProductName. A missing entry comes
// back as the text (none), which CheckFile counts as a failure.
std::string Text(const std::vector<char>& data, const char* name) {
    char* value = nullptr;
    UINT size = 0;
    const std::string path = std::string("\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueA(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &size) ||
        value == nullptr)
        return "(none)";
    // The size reported for a text normally includes its closing null, which must go or the
    // comparison with the version would fail. Size 0 gives an empty string without reading
    // value[-1].
    return std::string(value, size > 0 && value[size - 1] == '\0' ? size - 1 : size);
}

void CheckFile(const char* version, const char* file) {
    unsigned major = 0, minor = 0, patch = 0;
    std::sscanf(version, "%u.%u.%u", &major, &minor, &patch);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    std::vector<char> data(size);
    // The size is tested first, so a file without a resource is reported once and its other checks
    // are skipped.
    if (size == 0 || !GetFileVersionInfoA(file, 0, size, data.data())) {
        Check(std::string(file) + ": has a version resource", false);
        return;
    }
    // The query points this into data and copies nothing, so it is valid only while data lives
    // unchanged.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    const bool haveFixed =
        VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) &&
        fixed != nullptr && fixedSize >= sizeof *fixed && fixed->dwSignature == 0xFEEF04BD;
    const DWORD ms = MAKELONG(minor, major), ls = MAKELONG(0, patch);
    Check(std::string(file) + ": fixed file and product version " + version,
          haveFixed && fixed->dwFileVersionMS == ms && fixed->dwFileVersionLS == ls &&
              fixed->dwProductVersionMS == ms && fixed->dwProductVersionLS == ls);

    const char* base = std::strrchr(file, '/');
    const char* back = std::strrchr(file, '\\');
    // The later of the two separators wins, so C:/kit\a.dll gives a.dll.
    if (back != nullptr && (base == nullptr || back > base)) base = back;
    base = base != nullptr ? base + 1 : file;
    const bool isExe = std::strstr(base, ".exe") != nullptr;
    Check(std::string("  file type ") + (isExe ? "application" : "DLL"),
          haveFixed && fixed->dwFileType == (isExe ? VFT_APP : VFT_DLL));
    const std::string texts[] = {"FileVersion", "ProductVersion", "ProductName",
                                 "OriginalFilename", "FileDescription", "LegalCopyright"};
    for (const std::string& name : texts) {
        const std::string value = Text(data, name.c_str());
        // This general rule stands for FileDescription alone; the lines below replace its result
        // for the five other names.
        bool ok = !value.empty() && value != "(none)";
        if (name == "FileVersion" || name == "ProductVersion") ok = value == version;
        if (name == "ProductName") ok = value == "fpdscan";
        if (name == "OriginalFilename") ok = _stricmp(value.c_str(), base) == 0;
        if (name == "LegalCopyright") ok = value.find("Apache-2.0") != std::string::npos;
        Check("  " + name + ": " + value, ok);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage, apart from 1 for a failed check and 0 when all passed.
    if (argc < 3) {
        std::fprintf(stderr, "usage: version_resource_test VERSION FILE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) CheckFile(argv[1], argv[i]);
    return g_failures == 0 ? 0 : 1;
}
