#include "SampleFft.h"

#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>
#include <algorithm>

namespace corvane::sample {

int PowerOfTwoAtLeast(int n) {
    int p = 1;
    while (p < n) p *= 2;
    return p;
}

void Fft(Complex* data, int length, bool inverse) {
    assert(length > 0 && (length & (length - 1)) == 0);
    for (int i = 1, j = 0; i < length; ++i) {
        int bit = length >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    // Twiddle factors of the largest stage, taken with a stride by the smaller ones; each
    // is computed directly, so rounding does not build up. One table per size and
    // direction and thread.
    thread_local std::vector<Complex> tables[2][31];
    int log2 = 0;
    while ((1 << log2) < length) ++log2;
    std::vector<Complex>& twiddles = tables[inverse ? 1 : 0][log2];
    if (static_cast<int>(twiddles.size()) != length / 2) {
        twiddles.resize(static_cast<size_t>(length / 2));
        const double sign = inverse ? 2.0 : -2.0;
        for (int k = 0; k < length / 2; ++k) twiddles[k] = std::polar(1.0, sign * std::numbers::pi * k / length);
    }
    for (int span = 2; span <= length; span *= 2) {
        const int half = span / 2, stride = length / span;
        for (int start = 0; start < length; start += span) {
            Complex* a = data + start;
            Complex* b = a + half;
            for (int k = 0; k < half; ++k) {
                const Complex t = b[k] * twiddles[static_cast<size_t>(k) * stride];
                b[k] = a[k] - t;
                a[k] += t;
            }
        }
    }
    if (inverse) {
        const double scale = 1.0 / length;
        for (int i = 0; i < length; ++i) data[i] *= scale;
    }
}

void Fft2(std::vector<Complex>& data, int width, int height, bool inverse) {
    assert(static_cast<int>(data.size()) == width * height);
    for (int y = 0; y < height; ++y) Fft(data.data() + static_cast<size_t>(y) * width, width, inverse);
    // Columns eight at a time through a small buffer, which keeps the reads in cache lines.
    constexpr int kBlock = 8;
    std::vector<Complex> columns(static_cast<size_t>(height) * kBlock);
    for (int x0 = 0; x0 < width; x0 += kBlock) {
        const int n = std::min(kBlock, width - x0);
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < n; ++i) columns[static_cast<size_t>(i) * height + y] = data[static_cast<size_t>(y) * width + x0 + i];
        for (int i = 0; i < n; ++i) Fft(columns.data() + static_cast<size_t>(i) * height, height, inverse);
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < n; ++i) data[static_cast<size_t>(y) * width + x0 + i] = columns[static_cast<size_t>(i) * height + y];
    }
}

}  // namespace corvane::sample
