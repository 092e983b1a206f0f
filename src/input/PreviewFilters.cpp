/*
 * Applies the Align tab's preview filters in place to an 8-bit, three-channel bitmap. FromControls
 * reads the settings from Controls, and ApplyPreviewFilters runs each enabled filter in a fixed
 * order. Blur runs BoxMeanLine over one channel of one row or column at a time, sharing one
 * scratch buffer. Gamma and stretch each build a 256-entry lookup table and remap every byte
 * through it.
 */
#include "input/PreviewFilters.h"

#include <algorithm>
#include <array>

#include "state/Controls.h"
#include "state/Rounding.h"

namespace corvane {

PreviewFilterSettings PreviewFilterSettings::FromControls(const Controls& c) {
    PreviewFilterSettings f;
    f.negative = c.negative.checked;
    // A negative spin value becomes 0, which turns the blur off.
    f.blurRadius = c.PreBlur.checked ? std::max(0, c.BlurSpin.intValue()) : 0;
    f.gamma = c.Pregamma.checked;
    f.stretch = c.PreStretch.checked;
    f.stretchLo = c.StretchLo.intValue();
    f.stretchHi = c.Stretchhi.intValue();
    return f;
}

void ApplyNegative(Bitmap24& bmp) {
    uint8_t* p = bmp.data();
    for (size_t i = 0, n = bmp.byteSize(); i < n; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
}

namespace {

// One running box mean over `count` samples spaced `step` bytes apart, in place.
// `line` is scratch of count + 2r entries holding the edge-extended samples.
void BoxMeanLine(uint8_t* first, int count, size_t step, int r, uint32_t factor, std::vector<uint8_t>& line) {
    line.resize(static_cast<size_t>(count) + 2 * r);
    // Pad r copies of the first and last sample on each side, so every window stays inside the
    // line.
    for (int i = 0; i < r; ++i) line[i] = first[0];
    for (int i = 0; i < count; ++i) line[r + i] = first[i * step];
    for (int i = 0; i < r; ++i) line[r + count + i] = first[(count - 1) * step];
    uint32_t sum = 0;
    for (int i = 0; i < 2 * r + 1; ++i) sum += line[i];
    for (int i = 0; i < count; ++i) {
        // With r = 1 the factor is 21845, so a window summing to 765 gives 16711425 >> 16 = 254.
        first[i * step] = static_cast<uint8_t>((sum * factor) >> 16);
        // The guard keeps the read index below count + 2r. An unsigned wrap on a negative
        // difference cancels out when added to the sum.
        if (i + 1 < count) sum += line[i + 2 * r + 1] - line[i];
    }
}

}  // namespace

void ApplyPreBlur(Bitmap24& bmp, int radius) {
    if (radius <= 0 || bmp.empty()) return;
    // The sum times the factor stays near 255 × 65536 for any radius, which fits in 32 bits.
    const uint32_t factor = static_cast<uint32_t>(RoundEven(65536.0 / (2 * radius + 1)));
    const int w = bmp.width(), h = bmp.height();
    std::vector<uint8_t> line;
    for (int pass = 0; pass < 3; ++pass)
        for (int y = 0; y < h; ++y)
            for (int ch = 0; ch < 3; ++ch) BoxMeanLine(bmp.row(y) + ch, w, 3, radius, factor, line);
    for (int pass = 0; pass < 3; ++pass)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch) BoxMeanLine(bmp.pixel(x, 0) + ch, h, bmp.stride(), radius, factor, line);
}

void ApplyPreGamma(Bitmap24& bmp, const std::vector<float>& g) {
    // With a table shorter than 65001 entries, the bitmap is left unchanged.
    if (g.size() < 65001) return;
    std::array<uint8_t, 256> lut;
    for (int v = 0; v < 256; ++v) {
        const int k = RoundInt(v / 255.0 * 65000);
        lut[v] = static_cast<uint8_t>(Clamp(RoundInt(255.0 * g[k]), 0, 255));
    }
    uint8_t* p = bmp.data();
    for (size_t i = 0, n = bmp.byteSize(); i < n; ++i) p[i] = lut[p[i]];
}

void ApplyPreStretch(Bitmap24& bmp, int lo, int hi) {
    if (lo > hi) std::swap(lo, hi);
    const int d = hi == lo ? 1 : hi - lo;
    std::array<uint8_t, 256> lut;
    for (int v = 0; v < 256; ++v) {
        // With lo = 10 and hi = 20, v = 12 maps to 2 / 10 × 255 = 51, and any v of 20 or above
        // maps to 255.
        const int clipped = std::min(std::max(v - lo, 0), d);
        lut[v] = static_cast<uint8_t>(RoundInt(static_cast<double>(clipped) / d * 255.0));
    }
    uint8_t* p = bmp.data();
    for (size_t i = 0, n = bmp.byteSize(); i < n; ++i) p[i] = lut[p[i]];
}

void ApplyPreviewFilters(Bitmap24& bmp, const PreviewFilterSettings& f, const std::vector<float>& gammaTable) {
    if (f.negative) ApplyNegative(bmp);
    if (f.blurRadius > 0) ApplyPreBlur(bmp, f.blurRadius);
    if (f.gamma) ApplyPreGamma(bmp, gammaTable);
    if (f.stretch) ApplyPreStretch(bmp, f.stretchLo, f.stretchHi);
}

}  // namespace corvane
