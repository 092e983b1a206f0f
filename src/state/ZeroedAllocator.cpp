#include "state/ZeroedAllocator.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace corvane {

namespace {

constexpr std::size_t kSmallPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;

// Mapped blocks end on the small page after their last byte: nothing is rounded up to a
// whole huge page, so a block takes no more memory than it uses.
std::size_t MappedLength(std::size_t bytes) { return (bytes + kSmallPage - 1) & ~(kSmallPage - 1); }

#if defined(__linux__)
// A block of at least one huge page starts on a huge-page boundary and asks for huge
// pages: its whole 2 MB stretches then fault once each (a fault costs 5-20 µs on the
// virtual machines we measured; the 5 MB image planes of a 1280 × 960 frame take 2 huge
// pages and 256 small ones instead of 1280 small ones), and its tail has small pages.
void* MapAligned(std::size_t length) {
    const std::size_t span = length + kHugePage;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    const std::uintptr_t end = start + span, used = aligned + length;
    if (end > used) munmap(reinterpret_cast<void*>(used), end - used);
    void* block = reinterpret_cast<void*>(aligned);
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}
#endif

}  // namespace

void* AllocateZeroed(std::size_t bytes) {
#if defined(__linux__)
    if (bytes >= kMappedFrom) {
        const std::size_t length = MappedLength(bytes);
        void* block = length >= kHugePage
                          ? MapAligned(length)
                          : mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (!block || block == MAP_FAILED) throw std::bad_alloc();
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
