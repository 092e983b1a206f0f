/*
 * Resamples one frame at a fractional shift with a separable Lanczos-3 kernel and adds it into the
 * sum planes. LanczosTaps works out six weights per axis once per frame. AddInterpolated then
 * filters each cell column horizontally into its own scratch column over the rows SourceSpanOf
 * names, and filters that column vertically into `sum`. Near the window's edge, ClippedTaps drops
 * the taps that fall outside and renormalises the rest. Columns are split by RunSplit, and each x
 * writes only its own scratch column and plane column.
 */
#include "stacking/SubpixelStack.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "state/ParallelColumns.h"

namespace corvane {

namespace {

constexpr int kReachBack = 2;     // taps b − 2 .. b + 3
constexpr int kReachAhead = 3;

// Gives 3·sin(πx)·sin(πx/3)/(πx)², symmetric in x and zero from |x| = 3 on. Near 0 it returns 1
// directly, because the formula would be 0/0 there.
double Lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-12) return 1;
    if (x >= 3) return 0;
    const double px = std::numbers::pi * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// The taps of one position b + t that lie inside [lo, hi]: index range [ka, kb] into the
// six weights (k = 0 is pixel b − 2) and the weights renormalised over that range.
struct Taps {
    int ka = 0, kb = 5;
    float w[6] = {};
};

// Example: b = 1 with lo = 0 gives ka = 1, which drops pixel −1. With b = 8 and hi = 9, kb = 3, so
// pixels 6..9 are kept. The kept weights are divided by their own total so that they sum to 1.
Taps ClippedTaps(const std::array<float, 6>& full, bool whole, int b, int lo, int hi) {
    Taps t;
    if (whole) {  // no fraction: the pixel itself
        t.ka = t.kb = kReachBack;
        t.w[kReachBack] = 1;
        return t;
    }
    t.ka = std::max(0, lo - (b - kReachBack));
    t.kb = std::min(5, hi - (b - kReachBack));
    double total = 0;
    for (int k = t.ka; k <= t.kb; ++k) total += full[k];
    for (int k = t.ka; k <= t.kb; ++k) t.w[k] = static_cast<float>(full[k] / total);
    // When nothing is clipped, the frame's taps are copied unchanged rather than renormalised a
    // second time. Interior cells then match the unrolled loops, which use wx and wy directly.
    if (t.ka == 0 && t.kb == 5)
        for (int k = 0; k < 6; ++k) t.w[k] = full[k];  // inside: the frame's own taps
    return t;
}

}  // namespace

std::array<float, 6> LanczosTaps(double t) {
    std::array<float, 6> w{};
    if (t == 0) {
        w[kReachBack] = 1;
        return w;
    }
    double raw[6], total = 0;
    // raw[k] is the kernel at the distance from position b + t to pixel b − 2 + k. For example, t
    // = 0.5 gives distances 2.5, 1.5, 0.5, −0.5, −1.5, −2.5.
    for (int k = 0; k < 6; ++k) total += raw[k] = Lanczos3(t - (k - kReachBack));
    for (int k = 0; k < 6; ++k) w[k] = static_cast<float>(raw[k] / total);
    return w;
}

// The cells read frame columns x0 + ix .. x1 + ix. These are widened by 2 before and 3 after only
// on an axis with a fraction, and then clipped to the window.
SourceSpan SourceSpanOf(const ShiftedRegion& r) {
    SourceSpan s;
    s.first = std::max(r.srcX0, r.x0 + r.ix - (r.tx != 0 ? kReachBack : 0));
    s.last = std::min(r.srcX1, r.x1 + r.ix + (r.tx != 0 ? kReachAhead : 0));
    s.top = std::max(r.srcY0, r.y0 + r.iy - (r.ty != 0 ? kReachBack : 0));
    s.bottom = std::min(r.srcY1, r.y1 + r.iy + (r.ty != 0 ? kReachAhead : 0));
    return s;
}

void AddInterpolated(const T2d_Varray& samples, const ShiftedRegion& r, float weight, T2d_Varray& sum,
                     T2d_Varray* weights, T2d_Varray& columns, ParallelColumns* parallel) {
    // An empty region returns before any taps are made or scratch is touched.
    if (r.x1 < r.x0 || r.y1 < r.y0) return;
    const std::array<float, 6> wx = LanczosTaps(r.tx), wy = LanczosTaps(r.ty);
    const bool wholeX = r.tx == 0, wholeY = r.ty == 0;
    const SourceSpan span = SourceSpanOf(r);
    // Rows whose six vertical taps all lie inside the window use the frame's own weights.
    const int innerY0 = std::max(r.y0, r.srcY0 - r.iy + kReachBack);
    // Example: window rows 0..99 with iy = 0 give inner rows 2..96. The rows outside that range go
    // through edgeRow.
    const int innerY1 = std::min(r.y1, r.srcY1 - r.iy - kReachAhead);

    auto body = [&](int xa, int xb) {
        for (int x = xa; x < xb; ++x) {
            // Along x: the frame's rows at this cell's column position.
            const int b = x + r.ix;
            const Taps tx = ClippedTaps(wx, wholeX, b, r.srcX0, r.srcX1);
            // The scratch column is indexed by frame row, and each x has its own, so the two
            // threads never share one.
            float* col = columns[x - r.x0];
            {
                const float* s[6];
                // Only the kept taps get a pointer to frame column b − 2 + k. The loops below read
                // no others.
                for (int k = tx.ka; k <= tx.kb; ++k) s[k] = samples[b - kReachBack + k];
                if (tx.ka == 0 && tx.kb == 5) {
                    for (int y = span.top; y <= span.bottom; ++y)
                        col[y] = tx.w[0] * s[0][y] + tx.w[1] * s[1][y] + tx.w[2] * s[2][y] + tx.w[3] * s[3][y] +
                                 tx.w[4] * s[4][y] + tx.w[5] * s[5][y];
                } else {
                    for (int y = span.top; y <= span.bottom; ++y) {
                        float v = 0;
                        for (int k = tx.ka; k <= tx.kb; ++k) v += tx.w[k] * s[k][y];
                        col[y] = v;
                    }
                }
            }
            // Along y, into the planes.
            float* out = sum[x + r.ox] + r.oy;
            float* wt = weights ? (*weights)[x + r.ox] + r.oy : nullptr;
            auto edgeRow = [&](int y) {
                const Taps ty = ClippedTaps(wy, wholeY, y + r.iy, r.srcY0, r.srcY1);
                // c points at frame row y + iy − 2, so c[k] is tap k of this row.
                const float* c = col + y + r.iy - kReachBack;
                float v = 0;
                for (int k = ty.ka; k <= ty.kb; ++k) v += ty.w[k] * c[k];
                out[y] += weight * v;
            };
            if (wholeY) {
                for (int y = r.y0; y <= r.y1; ++y) out[y] += weight * col[y + r.iy];
            } else {
                // The min with y1 + 1 keeps these top edge rows inside the region when it is
                // shorter than the clipped border.
                for (int y = r.y0; y < std::min(innerY0, r.y1 + 1); ++y) edgeRow(y);
                const float* c = col + r.iy - kReachBack;
                for (int y = innerY0; y <= innerY1; ++y)
                    out[y] += weight * (wy[0] * c[y] + wy[1] * c[y + 1] + wy[2] * c[y + 2] + wy[3] * c[y + 3] +
                                        wy[4] * c[y + 4] + wy[5] * c[y + 5]);
                // Starting at no less than innerY0 adds each row exactly once, even when the inner
                // range is empty (innerY1 < innerY0).
                for (int y = std::max(innerY1 + 1, std::max(innerY0, r.y0)); y <= r.y1; ++y) edgeRow(y);
            }
            // Every cell of the region gets `weight` once, whatever the fraction or clipping.
            if (wt)
                for (int y = r.y0; y <= r.y1; ++y) wt[y] += weight;
        }
    };
    // The half-open range [x0, x1 + 1) covers every column. std::ref hands the lambda over by
    // reference.
    RunSplit(parallel, r.x0, r.x1 + 1, std::ref(body));
}

}  // namespace corvane
