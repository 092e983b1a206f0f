#pragma once
// Counts the program's heap allocations so that a benchmark can show how many a step
// makes per frame. Include in exactly one source file of a benchmark program: it
// replaces the global operator new and delete.
#include <atomic>
#include <cstdlib>
#include <new>

namespace corvane::bench {
inline std::atomic<long> g_allocations{0};
inline long Allocations() { return g_allocations.load(std::memory_order_relaxed); }
}  // namespace corvane::bench

void* operator new(std::size_t n) {
    corvane::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
