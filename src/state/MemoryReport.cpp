/*
 * Reads physical and per-process memory figures from /proc text and glibc's allocator statistics,
 * and turns them into the About page's memory line. ProcKbValue is the shared parser for "Key:
 * value kB" lines. ParseMemInfo and ProcessMemoryInUse build on it, and ReportMemory formats the
 * result into the label's caption.
 */
#include "state/MemoryReport.h"

#include <charconv>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "state/AtomicFile.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/Rounding.h"

namespace corvane {

namespace {

// The text of a /proc file; empty when it cannot be read.
std::string ReadText(const char* path) {
    // A read failure gives empty text, which the parsers turn into an invalid status or zero.
    try {
        return ReadWholeFile(path);
    } catch (const Failure&) {
        return {};
    }
}

}  // namespace

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
    // With argument 0, malloc_trim keeps no spare padding; other C libraries do nothing here.
    malloc_trim(0);
#endif
}

int MemoryStatus::loadPercent() const {
    if (!valid || totalKb == 0) return 0;
    // Example: total 8000000 kB and available 2000000 kB give 75. The clamp keeps the unsigned
    // subtraction from wrapping.
    const uint64_t used = availableKb < totalKb ? totalKb - availableKb : 0;
    return RoundInt(100.0 * static_cast<double>(used) / static_cast<double>(totalKb));
}

std::optional<uint64_t> ProcKbValue(std::string_view text, std::string_view key) {
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // The key must be the whole name before the colon ("MemFree" is not "Mem").
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
        // Skips the colon and any blanks; from_chars stops at " kB".
        size_t p = key.size() + 1;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        uint64_t value = 0;
        const auto [end, ec] = std::from_chars(line.data() + p, line.data() + line.size(), value);
        // A line with the key but no digits gives nothing instead of 0.
        if (ec != std::errc() || end == line.data() + p) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

MemoryStatus ParseMemInfo(std::string_view text) {
    MemoryStatus m;
    const auto total = ProcKbValue(text, "MemTotal");
    auto available = ProcKbValue(text, "MemAvailable");
    if (!available) {
        const auto free = ProcKbValue(text, "MemFree");
        // Missing Buffers or Cached lines count as 0.
        if (free) available = *free + ProcKbValue(text, "Buffers").value_or(0) + ProcKbValue(text, "Cached").value_or(0);
    }
    if (!total || !available || *total == 0) return m;
    m.totalKb = *total;
    // The clamp keeps availableKb at or below totalKb.
    m.availableKb = std::min(*available, *total);
    m.valid = true;
    return m;
}

MemoryStatus ReadMemoryStatus() { return ParseMemInfo(ReadText("/proc/meminfo")); }

uint64_t ProcessMemoryInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    const uint64_t heap = static_cast<uint64_t>(info.arena) + static_cast<uint64_t>(info.hblkhd);
    // Zero when another allocator stands in for glibc's (a sanitizer build): then the
    // resident size.
    if (heap > 0) return heap;
#endif
    // VmRSS is in kB, so it is multiplied by 1024 to get bytes; an unreadable file gives 0.
    return ProcKbValue(ReadText("/proc/self/status"), "VmRSS").value_or(0) * 1024;
}

std::string MemoryReportText(uint64_t bytes) {
    // Example: 5242880 bytes give " Memory Used: 5MB ".
    return " Memory Used: " + std::to_string(RoundInt(static_cast<double>(bytes) / 1048576.0)) + "MB ";
}

void ReportMemory(Context& ctx) { ctx.controls.MemoryReport.caption = MemoryReportText(ProcessMemoryInUse()); }

}  // namespace corvane
