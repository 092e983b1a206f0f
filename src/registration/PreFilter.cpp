/*
 * Filters a 24-bit frame region with a 3 × 3 integer kernel, either a named preset or one built
 * from nine coefficients. KernelSums gives each pixel's raw blue, green and red sums.
 * ApplyPreFilter first stores every filtered value of the region in `scratch` and only then
 * rewrites the pixels, so each sum reads unfiltered neighbours. The new pixel values are stretched
 * onto 0 .. 255 using the lowest and highest filtered green values.
 */
#include "registration/PreFilter.h"

#include <algorithm>
#include <limits>

#include "state/Rounding.h"

namespace corvane {

namespace {

// Rows are listed top to bottom, so the first three numbers weight the line above. The list order
// is the order of the filter type list.
constexpr PreFilterPreset kPresets[] = {
    {"Flat", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"Sobel", {-1, -2, -1, 0, 0, 0, 1, 2, 1}},
    {"lowpass1", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"lowpass2", {1, 1, 1, 1, 2, 1, 1, 1, 1}},
    {"lowpass3", {1, 2, 1, 2, 4, 2, 1, 2, 1}},
    {"lowpass4", {0, 1, 0, 1, 1, 1, 0, 1, 0}},
    {"laplace", {1, -2, 1, -2, 5, -2, 1, -2, 1}},
    {"laplace2", {-1, -1, -1, -1, 9, -1, -1, -1, -1}},
    {"laplaceedge", {-1, -1, -1, -1, 8, -1, -1, -1, -1}},
    {"focus", {0, -1, 0, -1, 5, -1, 0, -1, 0}},
};

// The kernel sums of blue, green and red at an inner pixel.
std::array<int, 3> KernelSums(const Bitmap24& image, const Kernel3x3& kernel, int x, int y) {
    std::array<int, 3> sum{};
    for (int dy = -1; dy <= 1; ++dy) {
        // Starts at the left neighbour of row y + dy; `p += 3` moves one 24-bit pixel to the
        // right.
        const uint8_t* p = image.pixel(x - 1, y + dy);
        const int* k = &kernel.k[3 * (dy + 1)];
        for (int dx = 0; dx < 3; ++dx, p += 3) {
            sum[0] += k[dx] * p[0];
            sum[1] += k[dx] * p[1];
            sum[2] += k[dx] * p[2];
        }
    }
    return sum;
}

}  // namespace

Kernel3x3 MakeKernel(const std::array<int, 9>& coefficients) {
    Kernel3x3 k{coefficients, 0};
    // The divisor is the coefficient sum: 16 for "lowpass3". "Sobel" and "laplaceedge" sum to 0
    // and so divide by 1.
    for (int c : coefficients) k.divisor += c;
    if (k.divisor == 0) k.divisor = 1;
    return k;
}

std::span<const PreFilterPreset> PreFilterPresets() { return kPresets; }

std::optional<Kernel3x3> PreFilterPresetKernel(std::string_view name) {
    for (const auto& p : kPresets)
        if (p.name == name) return MakeKernel(p.coefficients);
    return std::nullopt;
}

void ApplyPreFilter(Bitmap24& image, const Kernel3x3& kernel, bool colour, const PixelRegion& region,
                    std::vector<float>& scratch) {
    // Clipping to 1 .. size − 2 keeps every 3 × 3 neighbourhood inside the image, so the border
    // pixels are never written.
    const int x0 = std::max(region.left, 1), x1 = std::min(region.right, image.width() - 2);
    const int y0 = std::max(region.top, 1), y1 = std::min(region.bottom, image.height() - 2);
    if (x0 > x1 || y0 > y1) return;
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    const size_t cells = static_cast<size_t>(w) * h;
    // Filtered red, green, blue planes of the region, all taken before any pixel changes.
    const int planes = colour ? 3 : 2;
    // Without `colour` there is no blue plane: the red plane supplies all three output channels.
    scratch.resize(cells * planes);
    float* red = scratch.data();
    float* green = red + cells;
    float* blue = colour ? green + cells : nullptr;
    const auto divisor = static_cast<float>(kernel.divisor);
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const size_t i = static_cast<size_t>(y - y0) * w + (x - x0);
            const std::array<int, 3> sum = KernelSums(image, kernel, x, y);
            green[i] = static_cast<float>(sum[1]) / divisor;
            red[i] = static_cast<float>(sum[2]) / divisor;
            if (blue) blue[i] = static_cast<float>(sum[0]) / divisor;
            lo = std::min(lo, green[i]);
            hi = std::max(hi, green[i]);
        }
    // A flat result would divide by zero; widening the range by 0.1 maps every pixel to 0.
    if (hi == lo) hi = lo + 0.1f;
    // Example: lo = 10 and hi = 60 give a scale of 5.1, so a filtered 30 becomes 102. Red or blue
    // values outside lo .. hi are clamped to 0 or 255.
    const double scale = 255.0 / (static_cast<double>(hi) - lo);
    const auto level = [&](float v) {
        return static_cast<uint8_t>(RoundInt(Clamp((static_cast<double>(v) - lo) * scale, 0.0, 255.0)));
    };
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const size_t i = static_cast<size_t>(y - y0) * w + (x - x0);
            const uint8_t r = level(red[i]);
            if (colour)
                image.setPixel(x, y, level(blue[i]), level(green[i]), r);
            else
                image.setPixel(x, y, r, r, r);
        }
}

void ApplyPreFilter(Bitmap24& image, const Kernel3x3& kernel, bool colour, const PixelRegion& region) {
    // Uses a new scratch vector on each call.
    std::vector<float> scratch;
    ApplyPreFilter(image, kernel, colour, region, scratch);
}

}  // namespace corvane
