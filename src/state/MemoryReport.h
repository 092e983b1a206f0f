#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct Context;

// The machine's physical memory as /proc/meminfo tells it.
struct MemoryStatus {
    uint64_t totalKb = 0;
    uint64_t availableKb = 0;  // what new allocations can get without swapping
    bool valid = false;        // false when the text lacked the total or the free memory

    // Share of the physical memory in use, 0..100.
    int loadPercent() const;
    uint64_t availableMb() const { return availableKb / 1024; }
};

// The value of a "Key:   1234 kB" line in /proc/meminfo or /proc/self/status text; nothing
// when the key is missing or its value is not a number.
std::optional<uint64_t> ProcKbValue(std::string_view text, std::string_view key);

// Reads MemTotal and MemAvailable (older kernels without MemAvailable: MemFree + Buffers +
// Cached). Malformed or missing lines leave the status invalid; nothing throws.
MemoryStatus ParseMemInfo(std::string_view text);
// The same from /proc/meminfo (invalid when it cannot be read).
MemoryStatus ReadMemoryStatus();

// Bytes this process's allocator holds from the system: the heap arenas plus the blocks
// mapped on their own (where the image buffers live). VmRSS where that is not known.
uint64_t ProcessMemoryInUse();

// Hands memory the allocator holds but nothing uses back to the system: a stage's frame
// buffers, just freed, which the stages after it (other sizes) would not reuse.
void ReleaseFreeMemory();

// " Memory Used: " + n + "MB " with n = the memory in use in whole megabytes.
std::string MemoryReportText(uint64_t bytes);
// Writes the report into the About page's MemoryReport label.
void ReportMemory(Context& ctx);

}  // namespace corvane
