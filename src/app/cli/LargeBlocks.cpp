// corvane-cli's allocation of large blocks: frames, planes and stacks of some megabytes
// are asked for transparent huge pages. A fresh block costs a page fault per 4 KB page
// the first time it is written, and on the virtual machines we measured a fault costs
// 5-20 µs: the process command on 1280 x 960 frames touches some 160 MB that way. With
// huge pages a fault covers 2 MB. Nothing else changes: the blocks come from malloc and
// go back with free, as with the library's own operator new.
#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = std::size_t{1} << 20;  // smaller blocks keep malloc's small pages

}  // namespace

// Blocks from 1 MB on start on a huge-page boundary and are rounded up to whole huge
// pages (at most doubling a block of 1 MB), so that all of a block can be huge pages.
void* operator new(std::size_t size) {
    void* block = nullptr;
    if (size >= kHugeFrom) {
        const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        block = std::aligned_alloc(kHugePage, rounded);
        if (block) madvise(block, rounded, MADV_HUGEPAGE);
    } else {
        block = std::malloc(size ? size : 1);
    }
    if (!block) throw std::bad_alloc();
    return block;
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

// The nothrow forms (std::stable_sort's buffer, say) go the same way, so that every block
// is freed by the allocator that gave it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
