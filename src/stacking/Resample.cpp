/*
 * Resamples a picture to another size with a separable kernel, computing only a window of the full
 * result. TapsOf works out once per axis, for each output column or row, where its taps begin, how
 * many there are and their normalised weights. ResamplePixels runs a horizontal pass over just the
 * source rows the window's vertical taps reach, then a vertical pass from those rows into the
 * output. ResampleBitmap turns bytes into floats, resamples three channels and rounds the result
 * back to bytes.
 */
#include "stacking/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "state/Bitmap24.h"

namespace corvane {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Sinc(double x) {
    // Sinc's limit at 0 is 1; the cut-off avoids dividing by zero at and near x = 0.
    if (std::fabs(x) < 1e-12) return 1;
    const double a = kPi * x;
    return std::sin(a) / a;
}

// The taps of every output position along one axis: first source index and weights.
struct AxisTaps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // `stride` per output position
    int stride = 0;
};

// Example: srcSize 100, fullSize 200 and Mitchell give scale 2, widen 1, support 2 and stride 6.
// Output k = 0 (start 0) has centre −0.25, so lo = ceil(−2.25) = −2 and hi = floor(1.75) = 1,
// which gives 4 taps over source −2..1.
AxisTaps TapsOf(ResampleFilter filter, int srcSize, int fullSize, int start, int size) {
    AxisTaps t;
    const double scale = static_cast<double>(fullSize) / srcSize;
    const double widen = scale < 1 ? 1 / scale : 1;  // reducing widens the kernel
    const double support = FilterSupport(filter) * widen;
    // At most 2·support + 1 integer positions fit in [centre − support, centre + support], so this
    // stride holds them all. The cap on hi also keeps a row of weights from running into the next.
    t.stride = static_cast<int>(std::ceil(support)) * 2 + 2;
    t.first.resize(size);
    t.count.resize(size);
    t.weights.assign(static_cast<size_t>(size) * t.stride, 0.0f);
    std::vector<double> w(t.stride);
    for (int k = 0; k < size; ++k) {
        // When reducing, for example 200 to 100, scale is 0.5 and widen is 2. Mitchell's support
        // then becomes 4 source pixels, and each weight is the kernel at the source distance
        // divided by 2.
        const double centre = (start + k + 0.5) / scale - 0.5;
        const int lo = static_cast<int>(std::ceil(centre - support));
        const int hi = std::min(static_cast<int>(std::floor(centre + support)), lo + t.stride - 1);
        double sum = 0;
        for (int i = lo; i <= hi; ++i) sum += w[i - lo] = FilterWeight(filter, (i - centre) / widen);
        // A near-zero sum is taken as 1 so the division stays finite; those weights are then left
        // unnormalised.
        if (std::fabs(sum) < 1e-12) sum = 1;
        t.first[k] = lo;
        t.count[k] = hi - lo + 1;
        for (int i = lo; i <= hi; ++i) t.weights[static_cast<size_t>(k) * t.stride + (i - lo)] = static_cast<float>(w[i - lo] / sum);
    }
    return t;
}

}  // namespace

ResampleFilter ResampleFilterOfItem(int item) {
    switch (item) {
        case 0: return ResampleFilter::Bell;
        case 1: return ResampleFilter::Bspline;
        case 2: return ResampleFilter::Lanczos;
        default: return ResampleFilter::Mitchell;
    }
}

double FilterSupport(ResampleFilter filter) {
    switch (filter) {
        case ResampleFilter::Bell: return 1.5;
        case ResampleFilter::Bspline: return 2;
        case ResampleFilter::Lanczos: return 3;
        case ResampleFilter::Mitchell: return 2;
    }
    return 2;
}

double FilterWeight(ResampleFilter filter, double x) {
    x = std::fabs(x);
    switch (filter) {
        case ResampleFilter::Bell:  // quadratic B-spline
            if (x < 0.5) return 0.75 - x * x;
            if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
            return 0;
        case ResampleFilter::Bspline:  // cubic B-spline
            if (x < 1) return 0.5 * x * x * x - x * x + 2.0 / 3.0;
            if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6;
            return 0;
        case ResampleFilter::Lanczos:  // Lanczos-3
            return x < 3 ? Sinc(x) * Sinc(x / 3) : 0;
        case ResampleFilter::Mitchell: {  // B = C = 1/3
            constexpr double B = 1.0 / 3, C = 1.0 / 3;
            if (x < 1) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
            if (x < 2)
                return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
            return 0;
        }
    }
    return 0;
}

void ResamplePixels(const float* src, int srcWidth, int srcHeight, int channels, int fullWidth, int fullHeight,
                    ResampleFilter filter, const ResampleWindow& window, std::vector<float>& out) {
    const int ww = std::max(window.width, 0), wh = std::max(window.height, 0);
    // The zero fill comes first, so any empty or invalid size still returns a window-sized
    // all-zero result.
    out.assign(static_cast<size_t>(ww) * wh * channels, 0.0f);
    if (ww == 0 || wh == 0 || srcWidth <= 0 || srcHeight <= 0 || channels <= 0 || fullWidth <= 0 || fullHeight <= 0)
        return;
    const AxisTaps tx = TapsOf(filter, srcWidth, fullWidth, window.left, ww);
    const AxisTaps ty = TapsOf(filter, srcHeight, fullHeight, window.top, wh);
    // The source rows the window reads (clamped to the picture).
    int rowLo = srcHeight - 1, rowHi = 0;
    for (int k = 0; k < wh; ++k) {
        rowLo = std::min(rowLo, std::clamp(ty.first[k], 0, srcHeight - 1));
        rowHi = std::max(rowHi, std::clamp(ty.first[k] + ty.count[k] - 1, 0, srcHeight - 1));
    }
    // Horizontal pass over those rows, then the vertical pass.
    const int rows = rowHi - rowLo + 1;
    // Only rows rowLo..rowHi are filtered horizontally; the vertical pass therefore subtracts
    // rowLo when it looks up a clamped source row.
    std::vector<float> across(static_cast<size_t>(rows) * ww * channels, 0.0f);
    for (int r = 0; r < rows; ++r) {
        const float* line = src + static_cast<size_t>(rowLo + r) * srcWidth * channels;
        float* dst = &across[static_cast<size_t>(r) * ww * channels];
        for (int k = 0; k < ww; ++k) {
            const float* w = &tx.weights[static_cast<size_t>(k) * tx.stride];
            for (int i = 0; i < tx.count[k]; ++i) {
                const float* p = line + static_cast<size_t>(std::clamp(tx.first[k] + i, 0, srcWidth - 1)) * channels;
                for (int ch = 0; ch < channels; ++ch) dst[k * channels + ch] += w[i] * p[ch];
            }
        }
    }
    const size_t rowLength = static_cast<size_t>(ww) * channels;
    // Each output row sums its vertical taps over the horizontally filtered rows, all channels of
    // a row at once, since rowLength already counts channels.
    for (int k = 0; k < wh; ++k) {
        float* dst = &out[static_cast<size_t>(k) * rowLength];
        const float* w = &ty.weights[static_cast<size_t>(k) * ty.stride];
        for (int i = 0; i < ty.count[k]; ++i) {
            const float* line = &across[static_cast<size_t>(std::clamp(ty.first[k] + i, 0, srcHeight - 1) - rowLo) * rowLength];
            for (size_t j = 0; j < rowLength; ++j) dst[j] += w[i] * line[j];
        }
    }
}

void ResampleBitmap(const Bitmap24& src, int fullWidth, int fullHeight, ResampleFilter filter,
                    const ResampleWindow& window, Bitmap24& out) {
    // Every byte becomes one float, keeping the bitmap's three interleaved channels in their
    // order.
    std::vector<float> in(src.byteSize());
    const uint8_t* p = src.data();
    for (size_t i = 0; i < in.size(); ++i) in[i] = p[i];
    std::vector<float> result;
    ResamplePixels(in.data(), src.width(), src.height(), 3, fullWidth, fullHeight, filter, window, result);
    out.resize(std::max(window.width, 0), std::max(window.height, 0));
    uint8_t* q = out.data();
    for (size_t i = 0; i < result.size(); ++i)
        q[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(result[i])), 0, 255));
}

}  // namespace corvane
