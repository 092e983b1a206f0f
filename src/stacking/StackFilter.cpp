/*
 * Supplies the 3 × 3 kernels for the stack filter, keeps them in step with the nine spin edits of
 * the panel, and convolves a frame with the kernel those edits hold. A preset choice writes its
 * weights into the edits through StackfiltermethodChange, and KernelFromControls reads them back
 * row by row. ApplyStackFilter therefore uses whatever the edits hold, including hand-edited
 * weights.
 */
#include "stacking/StackFilter.h"

#include <algorithm>
#include <vector>

#include "state/Controls.h"
#include "state/Rounding.h"

namespace corvane {

Kernel3 StackFilterPreset(int index) {
    static const Kernel3 presets[] = {
        {1, 1, 1, 1, 1, 1, 1, 1, 1},          // Flat
        {-1, -2, -1, 0, 0, 0, 1, 2, 1},       // Sobel
        {1, 1, 1, 1, 1, 1, 1, 1, 1},          // lowpass1
        {1, 1, 1, 1, 2, 1, 1, 1, 1},          // lowpass2
        {1, 2, 1, 2, 4, 2, 1, 2, 1},          // lowpass3
        {0, 1, 0, 1, 1, 1, 0, 1, 0},          // lowpass4
        {1, -2, 1, -2, 5, -2, 1, -2, 1},      // laplace
        {-1, -1, -1, -1, 9, -1, -1, -1, -1},  // laplace2
        {-1, -1, -1, -1, 8, -1, -1, -1, -1},  // laplaceedge
        {0, -1, 0, -1, 5, -1, 0, -1, 0},      // focus
    };
    // An index out of range takes the nearest preset: −3 gives Flat and 12 gives focus.
    return presets[std::clamp(index, 0, 9)];
}

namespace {
SpinEdit* KernelSpin(Controls& c, int i) {
    // The order is row by row, so index i is row i / 3 + 1 and column i % 3 + 1, matching the
    // Kernel3 layout. i must be 0..8.
    SpinEdit* spins[] = {&c.Stackfilter11, &c.Stackfilter12, &c.Stackfilter13, &c.Stackfilter21, &c.Stackfilter22,
                         &c.Stackfilter23, &c.Stackfilter31, &c.Stackfilter32, &c.Stackfilter33};
    return spins[i];
}
}  // namespace

void StackfiltermethodChange(Controls& c, int index) {
    c.Stackfiltermethod.itemIndex = std::clamp(index, 0, 9);
    const Kernel3 k = StackFilterPreset(index);
    for (int i = 0; i < 9; ++i) KernelSpin(c, i)->value = k[i];
}

Kernel3 KernelFromControls(const Controls& c) {
    Kernel3 k;
    for (int i = 0; i < 9; ++i) k[i] = KernelSpin(const_cast<Controls&>(c), i)->intValue();
    return k;
}

void ApplyStackFilter(Bitmap24& frame, const Kernel3& k, bool colour) {
    const int w = frame.width(), h = frame.height();
    // A frame with no interior pixel is left untouched.
    if (w < 3 || h < 3) return;
    int sum = 0;
    for (int v : k) sum += v;
    const double d = sum == 0 ? 1 : sum;
    // The convolution reads this copy, so pixels already written do not feed into their
    // neighbours.
    const Bitmap24 src = frame;
    auto convolve = [&](int x, int y, int ch) {
        int acc = 0;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) acc += k[(j + 1) * 3 + (i + 1)] * src.pixel(x + i, y + j)[ch];
        return acc / d;
    };
    double lo = 1e300, hi = -1e300;
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            const double g = convolve(x, y, 1);
            lo = std::min(lo, g);
            hi = std::max(hi, g);
        }
    // A uniform green result would give a zero range, and widening it by 0.1 keeps the division
    // finite.
    if (hi == lo) hi = lo + 0.1;
    const double scale = 255.0 / (hi - lo);
    // Example: green results spanning 10..60 give a scale of 5.1, so a value of 20 maps to 51. Red
    // and blue use the same mapping and clamp at 0 or 255 wherever they leave green's range.
    auto level = [&](double v) { return static_cast<uint8_t>(std::clamp(RoundInt((v - lo) * scale), 0, 255)); };
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            uint8_t* p = frame.pixel(x, y);
            const uint8_t r = level(convolve(x, y, 2));
            if (colour) {
                p[2] = r;
                p[1] = level(convolve(x, y, 1));
                p[0] = level(convolve(x, y, 0));
            } else {
                p[0] = p[1] = p[2] = r;
            }
        }
}

}  // namespace corvane
