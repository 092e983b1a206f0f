#pragma once
#include <cstddef>
#include <new>
#include <utility>

namespace corvane {

// A zero-filled block of `bytes` that costs nothing until it is written: large blocks
// are fresh pages from the system (with transparent huge pages asked for, so that the
// first writes fault once per 2 MB instead of once per 4 KB), small ones come from
// calloc. A plane allocated and cleared is then only paid for where it is used. Throws
// std::bad_alloc.
void* AllocateZeroed(std::size_t bytes);
void FreeZeroed(void* block, std::size_t bytes) noexcept;

// The allocator of the planes and images: new storage comes zeroed from AllocateZeroed
// and elements made without a value are left as they came (zero).
template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateZeroed(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { FreeZeroed(p, n * sizeof(T)); }
    template <typename U>
    void construct(U*) noexcept {}
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const ZeroedAllocator<U>&) const {
        return true;
    }
};

}  // namespace corvane
