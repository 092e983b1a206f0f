#include "state/ZeroedAllocator.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace corvane {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
// Huge pages only where rounding up to whole huge pages wastes little: a block of 1.1 MB
// (a transform plane) would take 2 MB, and a plane used in part would be resident whole.
// The image planes of a 1280 × 960 frame (5 MB) still get them: written whole by
// stacking, the DivX lunar process run faults 37 000 times with small pages there and
// 15 600 times with huge ones (CPU 1.35 s -> 1.07 s).
constexpr std::size_t kHugeFrom = std::size_t{4} << 20;

// Large mapped blocks are whole huge pages, which also lets the system place them on a
// huge-page boundary; the others whole small pages.
std::size_t MappedLength(std::size_t bytes) {
    const std::size_t unit = bytes >= kHugeFrom ? kHugePage : std::size_t{4096};
    return (bytes + unit - 1) & ~(unit - 1);
}

}  // namespace

void* AllocateZeroed(std::size_t bytes) {
#if defined(__linux__)
    if (bytes >= kMappedFrom) {
        const std::size_t length = MappedLength(bytes);
        void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        if (bytes >= kHugeFrom) madvise(block, length, MADV_HUGEPAGE);
        return block;
    }
#endif
    if (void* block = std::calloc(bytes ? bytes : 1, 1)) return block;
    throw std::bad_alloc();
}

void FreeZeroed(void* block, std::size_t bytes) noexcept {
    if (!block) return;
#if defined(__linux__)
    if (bytes >= kMappedFrom) {
        munmap(block, MappedLength(bytes));
        return;
    }
#endif
    std::free(block);
}

}  // namespace corvane
