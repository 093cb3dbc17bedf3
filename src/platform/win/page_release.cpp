#if !defined(_WIN32)
#error "win/page_release.cpp is the Windows implementation; build posix/page_release.cpp"
#endif

#include "platform/page_release.h"

#include <windows.h>

#include <cstdint>

namespace libutil {
namespace platform {

std::size_t PageSize() {
    static const std::size_t size = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize > 0 ? static_cast<std::size_t>(info.dwPageSize)
                                   : std::size_t{4096};
    }();
    return size;
}

void* MapZeroedBlock(std::size_t length) {
    // Committed pages read as zero and take no physical memory until first touched.
    return VirtualAlloc(nullptr, static_cast<SIZE_T>(length), MEM_RESERVE | MEM_COMMIT,
                        PAGE_READWRITE);
}

void UnmapBlock(void* block, std::size_t length) {
    static_cast<void>(length);
    if (block != nullptr) static_cast<void>(VirtualFree(block, 0, MEM_RELEASE));
}

bool ReleasePages(void* begin, std::size_t length) {
    const WholePages whole = WholePagesWithin(begin, length, PageSize());
    if (whole.to <= whole.from) return true;
    void* const pages = reinterpret_cast<void*>(whole.from);
    const SIZE_T size = static_cast<SIZE_T>(whole.to - whole.from);
    // The pages stay committed, so a write at any moment is valid; their content is dropped
    // instead of being paged out. Unlocking pages that are not locked takes them out of the
    // working set at once, which is what lowers the resident figure; it reports
    // ERROR_NOT_LOCKED by design.
    if (VirtualAlloc(pages, size, MEM_RESET, PAGE_READWRITE) == nullptr) return false;
    static_cast<void>(VirtualUnlock(pages, size));
    return true;
}

bool PrefaultPages(void* begin, std::size_t length) {
    // No call maps pages for writing without writing them; they are mapped on first use.
    static_cast<void>(begin);
    static_cast<void>(length);
    return false;
}

}  // namespace platform
}  // namespace libutil
