#pragma once
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "state/Bitmap24.h"

namespace corvane {

// The 3 × 3 pre-filter applied to frames before they are compared with the reference.
// k holds k11 k12 k13 / k21 k22 k23 / k31 k32 k33 row by row: k[3·(dy + 1) + dx + 1]
// weights the pixel at (x + dx, y + dy), the first row being the line above.
struct Kernel3x3 {
    std::array<int, 9> k{};
    int divisor = 1;  // sum of the coefficients, 1 when that is 0

    bool operator==(const Kernel3x3&) const = default;
};

Kernel3x3 MakeKernel(const std::array<int, 9>& coefficients);

struct PreFilterPreset {
    std::string_view name;
    std::array<int, 9> coefficients;
};

// The presets of the filter type list, in list order ("Flat", "Sobel", "lowpass1", ...).
std::span<const PreFilterPreset> PreFilterPresets();
std::optional<Kernel3x3> PreFilterPresetKernel(std::string_view name);

// Pixels (left .. right, top .. bottom), inclusive.
struct PixelRegion {
    int left = 0, top = 0, right = -1, bottom = -1;
};
inline PixelRegion SquareAround(int cx, int cy, int half) { return {cx - half, cy - half, cx + half, cy + half}; }
inline PixelRegion WholeImage(const Bitmap24& image) { return {0, 0, image.width() - 1, image.height() - 1}; }

// Filters the pixels of the region that are not on the image border (the border stays;
// neighbours are read unfiltered). The filtered green values of those pixels set the
// range lo .. hi (hi = lo + 0.1 when equal); each channel becomes
// clamp(round(255 · (filtered − lo) / (hi − lo)), 0, 255): with `colour` red, green and
// blue from their own filtered values, without it all three from red's. `scratch` is
// reused between calls.
void ApplyPreFilter(Bitmap24& image, const Kernel3x3& kernel, bool colour, const PixelRegion& region,
                    std::vector<float>& scratch);
void ApplyPreFilter(Bitmap24& image, const Kernel3x3& kernel, bool colour, const PixelRegion& region);

}  // namespace corvane
