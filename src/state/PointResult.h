#pragma once
#include <cstddef>
#include <bit>
#include <cstdint>

namespace corvane {

// The registration result of one frame at one point (the align box or an alignment
// point). Written whole to the project's binary shift file, so the layout is fixed:
// 36 bytes, little-endian, no padding.
struct PointResult {
    int32_t dx = 0;          // x shift (whole pixels) relative to the reference position
    int32_t dy = 0;          // y shift
    float quality = 0;       // larger is better; 0 for dropped frames
    float difference = 0;    // mean squared difference against the reference; smaller is better
    int32_t alignedDx = 0;   // dx as found by alignment, before any optimisation
    int32_t alignedDy = 0;
    float peak = 0;          // correlation peak height
    float meanLevel = 0;     // mean luminance of the box in this frame
    int32_t pixelCount = 0;  // pixels that went into meanLevel
};

static_assert(sizeof(PointResult) == 36);
static_assert(offsetof(PointResult, dx) == 0);
static_assert(offsetof(PointResult, dy) == 4);
static_assert(offsetof(PointResult, quality) == 8);
static_assert(offsetof(PointResult, difference) == 12);
static_assert(offsetof(PointResult, alignedDx) == 16);
static_assert(offsetof(PointResult, alignedDy) == 20);
static_assert(offsetof(PointResult, peak) == 24);
static_assert(offsetof(PointResult, meanLevel) == 28);
static_assert(offsetof(PointResult, pixelCount) == 32);

// The in-memory layout is the file layout only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "PointResult is stored as-is: little-endian only");

}  // namespace corvane
