// Giving the memory of whole pages back to the system, and mapping pages ahead of use, for
// storage that stays allocated but lies idle for long stretches (the receive ring).
#ifndef FPDSCAN_PLATFORM_PAGE_RELEASE_H
#define FPDSCAN_PLATFORM_PAGE_RELEASE_H

#include <cstddef>
#include <cstdint>

namespace libutil {
namespace platform {

// The size of a page of memory, a power of two.
std::size_t PageSize();

// The whole pages of `pageSize` bytes inside [begin, begin + length): [from, to), empty when
// to <= from.
struct WholePages {
    std::uintptr_t from;
    std::uintptr_t to;
};

inline WholePages WholePagesWithin(const void* begin, std::size_t length, std::size_t pageSize) {
    const std::uintptr_t mask = pageSize - 1;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    return WholePages{(start + mask) & ~mask, (start + length) & ~mask};
}

// Maps a private block of `length` bytes of fresh zero-filled pages straight from the system,
// bypassing the heap, so that nothing in it is touched (and no page of it is resident) until
// its owner writes there; returns null when the system refuses. Releasing a block none of
// whose pages were touched is cheap: the system has no page of it to unmap from any CPU.
void* MapZeroedBlock(std::size_t length);

// Releases a block that MapZeroedBlock returned with the same `length`; null does nothing.
void UnmapBlock(void* block, std::size_t length);

// Gives back the memory of the whole pages inside [begin, begin + length); partial pages at
// either end are left alone. The pages stay part of the allocation and may be written at any
// time afterwards; their content is unspecified until then (zero on POSIX systems). Returns
// false when the system refused; the memory is then merely kept.
bool ReleasePages(void* begin, std::size_t length);

// Asks the system to map the pages that overlap [begin, begin + length) now, so that a later
// first write does not stop for it. Content is unchanged. Returns false when the system
// cannot do it; the pages are then mapped on first use as usual.
bool PrefaultPages(void* begin, std::size_t length);

}  // namespace platform
}  // namespace libutil

#endif  // FPDSCAN_PLATFORM_PAGE_RELEASE_H
