#pragma once
#include <algorithm>

#include "state/Bitmap24.h"
#include "state/FrameTable.h"
#include "state/PointResult.h"
#include "state/ProcessingState.h"
#include "state/T2d_Varray.h"

namespace corvane {

// The per-frame core of the alignment optimiser: two comparison buffers around the
// feature, the mean pixel difference of the frame buffer moved by (u, v) against the
// reference buffer, the diamond and exhaustive searches and the update of the frame.

constexpr int kFastSearchRange = 25;      // range of the diamond search; also the offset limit
constexpr int kDifferenceMapSide = 51;    // offsets −25 .. 25
constexpr float kUnknownDifference = 1.5e38f;

// (p − q)² for mode 0 ("Squared "), |p − q| for mode 1 ("Absolute"), 0 otherwise.
float PixelDifference(int mode, float p, float q);

// The two buffers are (N + 2s + 1)² floats indexed [x][y]: cell (h + s + i, h + s + j),
// h = N/2, holds the luminance at centre + (i, j). They are only reallocated when N or s
// changes. The map holds the mean difference of every offset of the last exhaustive
// search at [u + 25][v + 25], −1 where that search did not evaluate it.
struct OptimiserBuffers {
    int n = 0;  // box size the buffers were prepared for
    int s = 0;  // search range
    T2d_Varray OptRefBuffer;
    T2d_Varray OptFrameBuffer;
    T2d_Varray OptDifferenceMap{kDifferenceMapSide, kDifferenceMapSide};

    OptimiserBuffers() { OptDifferenceMap.fill(-1.0f); }

    // Sizes both buffers for box size n (even, > 0) and range s (0 .. 25).
    void Prepare(int n, int s);
    int side() const { return n + 2 * s + 1; }
    float map(int u, int v) const { return OptDifferenceMap.at(u + kFastSearchRange, v + kFastSearchRange); }
};

struct BufferBias {
    bool subtract = false;  // "Bias subtract"
    double bias = 0;        // rounded before use; cells below it become 0
};

// Fills a prepared buffer around (cx, cy) from luminance(x, y), called only for positions
// inside the width × height image. Positions outside the image are skipped: their cells
// hold 0 at the end, i.e. they sit at the buffer's mean. The bias is subtracted from the
// image cells, then their mean (over image cells only) is subtracted from them.
// `luminance` is any callable float(int x, int y), e.g. BitmapLuminance below.
template <class Luminance>
void FillOptimiserBuffer(T2d_Varray& buffer, int n, int s, int cx, int cy, int width, int height,
                         Luminance&& luminance, const BufferBias& bias = {});

// Luminance of a 24-bit frame as the alignment reads it: the weighted sum of the three
// channels ("Colour" on) or the green byte, minus darkScale × the dark frame's luminance
// where a dark plane is given and covers the position.
struct BitmapLuminance {
    const Bitmap24& image;
    bool weighted = false;
    LuminanceFormula weights{};
    const T2d_Varray* dark = nullptr;
    float darkScale = 0;

    float operator()(int x, int y) const {
        const uint8_t* p = image.pixel(x, y);
        float L = weighted ? weights.b * p[1] + weights.c * p[0] + weights.a * p[2] : static_cast<float>(p[1]);
        if (dark && x < dark->columns() && y < dark->rows()) L -= darkScale * dark->at(x, y);
        return L;
    }
};

// Mean over the window cells a, b = s .. N − 1 of PixelDifference(mode, ref[a][b],
// frame[a + u][b + v]). Returns kNotEvaluable (never chosen by a search) when the
// buffers were not prepared for (n, s), when |u| or |v| exceeds s or the window is empty,
// so no call reads outside the buffers.
constexpr float kNotEvaluable = 3.0e38f;
float MeanDifference(const OptimiserBuffers& b, int n, int s, int u, int v, int mode);

struct SearchResult {
    int u = 0, v = 0;        // best offset from the start shift
    float best = 0;          // its mean difference, or the previous difference when none beat it
    int evaluations = 0;     // mean differences computed
    bool accepted = false;   // best ≤ previous (< for interlaced frames)
    double subX = 0, subY = 0;  // sub-pixel fraction (exhaustive search, or the diamond search when asked)
};

// Diamond search over the buffers prepared with range 25, starting at offset (0, 0) with
// best = o: nine offsets around the centre, then the four nearest ones when none of
// those moved the best; a candidate wins only when strictly smaller; offsets are limited
// to ±25; at most 100 rounds. With `fraction` the sub-pixel fraction is the vertex of a
// parabola through the differences of the last round's centre and its four nearest
// neighbours (which that round computed anyway); 0 where they do not bend up.
SearchResult DiamondSearch(const OptimiserBuffers& b, int n, float o, int mode, bool interlaced = false,
                           bool fraction = false);

// Every offset of [−s, s]², u outer and v inner, written into the difference map; among
// equal values the later one wins for progressive frames, the first for interlaced ones.
// The sub-pixel fraction is taken around the best offset when all four of its neighbours
// were evaluated (|u|, |v| < s); otherwise it is 0.
SearchResult ExhaustiveSearch(OptimiserBuffers& b, int n, int s, float o, int mode, bool interlaced);

// The previous difference of a frame before its search: a stored 1 means "unknown" and
// is replaced by 1.5e38 both in the record and in the value returned.
float TakePreviousDifference(PointResult& target);

// Applies an accepted search to the frame: target gets difference = best and its shift
// moved by (u, v); the record gets improvement = 100 − best / (o + 1) · 100 and the
// sub-pixel fraction. target is points[0], or secondField in the first pass over an
// interlaced frame. A rejected search changes nothing. With `keepEstimate` (sub-pixel
// alignment) a search that moved the whole-pixel shift by at most one pixel per axis
// keeps the frame's sub-pixel estimate dx + shiftX, the fraction taking up the move: on
// generated frames the correlation's fraction is better than the difference parabola's,
// which only counts after a larger move. Returns the frame's difference afterwards (the
// amount the pass total grows by).
float AcceptSearchResult(const SearchResult& r, float o, PointResult& target, FrameRecord& record,
                         bool keepEstimate = false);

// ---- implementation of the template

void FinishOptimiserBuffer(T2d_Varray& buffer, int a0, int a1, int b0, int b1, const BufferBias& bias);

template <class Luminance>
void FillOptimiserBuffer(T2d_Varray& buffer, int n, int s, int cx, int cy, int width, int height,
                         Luminance&& luminance, const BufferBias& bias) {
    buffer.fill(0.0f);
    const int reach = n / 2 + s;
    const int last = std::min(2 * reach, buffer.columns() - 1);
    // Image cells form the rectangle [a0, a1) × [b0, b1).
    const int a0 = std::max(0, reach - cx), a1 = std::min(last + 1, width - cx + reach);
    const int b0 = std::max(0, reach - cy), b1 = std::min(std::min(2 * reach, buffer.rows() - 1) + 1, height - cy + reach);
    if (a0 >= a1 || b0 >= b1) return;
    for (int a = a0; a < a1; ++a) {
        float* col = buffer[a];
        const int x = cx - reach + a;
        for (int b = b0; b < b1; ++b) col[b] = luminance(x, cy - reach + b);
    }
    FinishOptimiserBuffer(buffer, a0, a1, b0, b1, bias);
}

}  // namespace corvane
