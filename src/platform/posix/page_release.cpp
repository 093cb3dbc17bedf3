#if defined(_WIN32)
#error "posix/page_release.cpp is the POSIX implementation; build win/page_release.cpp"
#endif

#include "platform/page_release.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace libutil {
namespace platform {

std::size_t PageSize() {
    static const std::size_t size = [] {
        const long s = sysconf(_SC_PAGESIZE);
        return s > 0 ? static_cast<std::size_t>(s) : std::size_t{4096};
    }();
    return size;
}

void* MapZeroedBlock(std::size_t length) {
    void* const block =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void UnmapBlock(void* block, std::size_t length) {
    if (block != nullptr) static_cast<void>(munmap(block, length));
}

bool ReleasePages(void* begin, std::size_t length) {
    const WholePages pages = WholePagesWithin(begin, length, PageSize());
    if (pages.to <= pages.from) return true;
    // Private anonymous pages given back this way read as zero when next touched, like the
    // fresh block they came from.
    return madvise(reinterpret_cast<void*>(pages.from), pages.to - pages.from, MADV_DONTNEED) == 0;
}

bool PrefaultPages(void* begin, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
    const std::uintptr_t mask = PageSize() - 1;
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(begin) & ~mask;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(begin) + length + mask) & ~mask;
    if (to <= from) return true;
    // Maps the pages writable without writing them, so it cannot race with a writer.
    return madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
#else
    static_cast<void>(begin);
    static_cast<void>(length);
    return false;
#endif
}

}  // namespace platform
}  // namespace libutil
