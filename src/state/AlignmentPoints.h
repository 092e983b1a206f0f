#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace corvane {

// Alignment points are numbered from 1; index 0 of the tables is never a point (the
// frame's own align box uses entry 0 of a frame's point results).
inline constexpr int kPointTableSize = 503;

// One alignment point: a small align box of its own.
struct AlignmentPoint {
    int32_t x = 0, y = 0;   // centre of the point's box in reference-frame pixels
    int32_t boxSize = 64;   // side of the point's transform box: 32 .. 512
    int32_t boxItem = 1;    // the matching align-box size item: 0..4 for 32..512
    int32_t zeroPad = 0;    // border inside the box left out of the difference and quality
    bool active = true;     // takes part in stacking and the section drawings
};

// What a point keeps between frames of an align run: its reference spectrum (N × N,
// column after column) and its tracking.
struct PointReference {
    int N = 0;
    std::vector<float> re, im;
    double filter = 10;     // the FFT filter its correlation uses
    std::vector<uint8_t> mask;  // that filter's mask, N × N, column after column
    double previousPeak = 0;
    int32_t trackX = 0, trackY = 0, trackVelX = 0, trackVelY = 0;
    bool limited = false;   // took point 1's shift in the frame just aligned
};

// The alignment points, their references and their per-point selection.
struct AlignmentPointSet {
    std::array<AlignmentPoint, kPointTableSize> points{};
    int32_t count = 0;           // points 1..count exist
    bool masterSet = false;      // point 1 was chosen as the master
    bool locked = false;         // clicks on the frame add no points
    bool placingMatrix = false;  // a matrix is being built: clicks add nothing
    bool choosingMaster = false; // the next click sets the master point
    bool masterClicked = false;
    int32_t selectedRow = 0;     // the grid row drawn in yellow (0: none)

    std::vector<PointReference> references;  // index = point number, filled when a run starts
    std::array<float, kPointTableSize> qualityLimit{};
    std::array<float, kPointTableSize> differenceLimit{};
    std::array<float, kPointTableSize> largestQuality{};
    std::array<int32_t, kPointTableSize> qualitySliderPos{};
    std::array<int32_t, kPointTableSize> differenceSliderPos{};

    // The lower quality bound of each point set by "Limit" with the per-point option.
    std::array<float, kPointTableSize> limitQuality{};

    AlignmentPoint& operator[](int n) { return points[static_cast<size_t>(n)]; }
    const AlignmentPoint& operator[](int n) const { return points[static_cast<size_t>(n)]; }
};

// The item of the align-box size choice for a box side (32 → 0 … 512 → 4); −1 for a side
// that is not one of the five.
inline int BoxItemOfSide(int side) {
    switch (side) {
        case 32: return 0;
        case 64: return 1;
        case 128: return 2;
        case 256: return 3;
        case 512: return 4;
        default: return -1;
    }
}

}  // namespace corvane
