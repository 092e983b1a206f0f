/*
 * Estimates how far the red and blue stack planes are offset from green and applies those offsets
 * to the wavelet stage. SearchChannelShift tries every whole shift within ±30 pixels and keeps the
 * smallest sum of squared differences. With sub-pixel on, it refines the result with a parabola
 * fit, then a least-squares polish, then moves whole pixels out of the remainder. ShiftedSample
 * reads a plane through such a shift. The panel handlers keep the four spin edits and the
 * WaveletWork shift fields in step, and every change goes through ApplyRgbShifts.
 */
#include "final/RgbAlign.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "wavelets/WaveletStage.h"

namespace corvane {

namespace {

// Edge of the square table of sums, one entry per shift from −30 to +30: 61.
constexpr int kSide = 2 * kRgbSearchRange + 1;

bool Inside(int x, int y, int w, int h) { return x >= 0 && y >= 0 && x < w && y < h; }

// Sum of squared differences G(x, y) − C(x + dx, y + dy) over the area, only where both
// pixels lie inside the image.
double Ssd(const T2d_Varray& g, const T2d_Varray& c, int w, int h, const RgbSearchArea& a, int dx, int dy) {
    // The bounds also keep x + dx inside 0..w−1: with dx = −3 the loop starts at x = 3, so C is
    // never read at a negative column.
    const int x0 = std::max({a.cx - a.hx, 0, -dx}), x1 = std::min({a.cx + a.hx, w - 1, w - 1 - dx});
    const int y0 = std::max({a.cy - a.hy, 0, -dy}), y1 = std::min({a.cy + a.hy, h - 1, h - 1 - dy});
    double sum = 0.0;
    for (int x = x0; x <= x1; ++x) {
        const float* gc = g[x];
        // Planes are indexed column first; offsetting the column pointer by dy makes cc[y] the
        // sample at (x + dx, y + dy).
        const float* cc = c[x + dx] + dy;
        for (int y = y0; y <= y1; ++y) {
            const double d = static_cast<double>(gc[y]) - cc[y];
            sum += d * d;
        }
    }
    return sum;
}

// The vertex of the parabola through (−1, m), (0, z), (1, p), within ±0.5; 0 when the
// three do not bend upwards.
double ParabolaVertex(double m, double z, double p) {
    const double bend = m - 2.0 * z + p;
    if (!(bend > 0.0)) return 0.0;
    // Example: m = 4, z = 1, p = 2 gives bend 4 and vertex 0.5 · 2 / 4 = 0.25, toward the lower
    // right-hand sum.
    return std::clamp(0.5 * (m - p) / bend, -0.5, 0.5);
}

// Least-squares polish of the remainders: G(x, y) ≈ a · C(x + s) + b with s the whole
// shift plus the remainder (the channel, once aligned, looks like green up to gain and
// offset), linearised through the gradient of green. A few Gauss–Newton steps.
void PolishRemainder(const T2d_Varray& g, const T2d_Varray& c, int w, int h, const RgbSearchArea& a,
                     ChannelShift& s) {
    // Reading the channel at x + s + d instead of x + s adds about ∇C · d ≈ ∇G · d / a, so
    // G ≈ a C(x + s) + b + ∇G · d is linear in (a, b, dx, dy).
    for (int iteration = 0; iteration < 4; ++iteration) {
        // Augmented normal equations: the 4 × 4 sum of row · rowᵀ in the first four columns, the
        // sum of row · G in the fifth.
        double m[4][5] = {};
        long long count = 0;
        // The border column and row are skipped so the central differences of green at x ± 1 and y
        // ± 1 stay inside the plane.
        for (int x = std::max(1, a.cx - a.hx); x <= std::min(w - 2, a.cx + a.hx); ++x) {
            for (int y = std::max(1, a.cy - a.hy); y <= std::min(h - 2, a.cy + a.hy); ++y) {
                float cv;
                if (!ShiftedSample(c, x, y, s, w, h, cv)) continue;
                const double gv = g[x][y];
                const double gx = 0.5 * (static_cast<double>(g[x + 1][y]) - g[x - 1][y]);
                const double gy = 0.5 * (static_cast<double>(g[x][y + 1]) - g[x][y - 1]);
                const double row[4] = {static_cast<double>(cv), 1.0, gx, gy};
                for (int i = 0; i < 4; ++i) {
                    for (int j = 0; j < 4; ++j) m[i][j] += row[i] * row[j];
                    m[i][4] += row[i] * gv;
                }
                ++count;
            }
        }
        // With fewer than 16 usable samples the fit is not attempted and the remainder stays as it
        // is.
        if (count < 16) return;
        // Gaussian elimination with partial pivoting on the 4 × 5 system.
        for (int col = 0; col < 4; ++col) {
            int pivot = col;
            for (int r = col + 1; r < 4; ++r)
                if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
            // A near-zero pivot means a singular system, for example a flat green area with no
            // gradient, and the polish stops.
            if (std::fabs(m[pivot][col]) < 1e-12) return;
            for (int k = 0; k < 5; ++k) std::swap(m[col][k], m[pivot][k]);
            // Every other row is eliminated, not only the rows below, so the matrix ends diagonal
            // and each unknown is its right-hand side over its pivot.
            for (int r = 0; r < 4; ++r) {
                if (r == col) continue;
                const double f = m[r][col] / m[col][col];
                for (int k = col; k < 5; ++k) m[r][k] -= f * m[col][k];
            }
        }
        // Only the shift corrections (unknowns 2 and 3) are used; gain and offset are discarded.
        const double u = m[2][4] / m[2][2], v = m[3][4] / m[3][3];
        // The polish only corrects within a pixel; anything larger means the fit went astray.
        const double fx = s.fx + u, fy = s.fy + v;
        if (!(std::fabs(fx) <= 1.0 && std::fabs(fy) <= 1.0)) return;
        s.fx = fx;
        s.fy = fy;
        // Each step samples the channel again at the updated remainder; the loop stops once both
        // corrections fall below 1e-4 pixel, or after 4 steps.
        if (std::fabs(u) < 1e-4 && std::fabs(v) < 1e-4) return;
    }
}

// Keeps the remainder within half a pixel, the whole part taking the rest.
void NormaliseRemainder(ChannelShift& s) {
    // Rounding is half away from zero. Example: dx 3, fx 0.7 becomes dx 4, fx −0.3, and fx 0.5
    // becomes −0.5.
    const int mx = static_cast<int>(std::lround(s.fx)), my = static_cast<int>(std::lround(s.fy));
    s.dx += mx;
    s.fx -= mx;
    s.dy += my;
    s.fy -= my;
}

void SetShiftsInWork(WaveletWork& work, const RgbShifts& shifts) {
    work.dxR = shifts.red.dx;
    work.dyR = shifts.red.dy;
    work.fxR = shifts.red.fx;
    work.fyR = shifts.red.fy;
    work.dxB = shifts.blue.dx;
    work.dyB = shifts.blue.dy;
    work.fxB = shifts.blue.fx;
    work.fyB = shifts.blue.fy;
}

}  // namespace

// Example: a click at (100, 50) with box 64 and resample factor 2 gives centre (200, 100) and half
// size 64; with drizzle the centre is the same and the half size is the full 64.
RgbSearchArea SearchAreaFromClick(int clickX, int clickY, int boxSize, int resampleFactor, bool drizzle) {
    RgbSearchArea a;
    if (drizzle) {
        a.cx = clickX * 2;
        a.cy = clickY * 2;
        a.hx = boxSize;
    } else if (resampleFactor > 1) {
        a.cx = clickX * resampleFactor;
        a.cy = clickY * resampleFactor;
        a.hx = resampleFactor * boxSize / 2;
    } else {
        a.cx = clickX;
        a.cy = clickY;
        a.hx = boxSize / 2;
    }
    // The area is always square: hy is copied from the clamped hx.
    a.hx = std::min(a.hx, kRgbMostHalfSize);
    a.hy = a.hx;
    return a;
}

RgbSearchArea SearchAreaFromCorners(int x0, int y0, int x1, int y1) {
    // Integer halving truncates, so corners 0 and 5 give centre 2 and half size 2.
    return {(x0 + x1) / 2, (y0 + y1) / 2, std::abs(x1 - x0) / 2, std::abs(y1 - y0) / 2};
}

RgbSearchArea LimitSearchArea(RgbSearchArea a, int width, int height) {
    const int r = kRgbSearchRange;
    // Example: width 200, cx 180, hx 20: 180 + 20 + 30 ≥ 200, so hx becomes 200 − 30 − 180 = −10,
    // an empty area. At exact equality each rule leaves the half size unchanged.
    if (a.cx + a.hx + r >= width) a.hx = width - r - a.cx;
    if (a.cy + a.hy + r >= height) a.hy = height - r - a.cy;
    if (a.cx - a.hx <= r) a.hx = a.cx - r;
    if (a.cy - a.hy <= r) a.hy = a.cy - r;
    return a;
}

RgbAreaOutlines ShownSearchArea(const RgbSearchArea& area, int width, int height) {
    const RgbSearchArea a = LimitSearchArea(area, width, height);
    RgbAreaOutlines out;
    // An empty area returns the default outlines, whose right and bottom of −1 lie left of and
    // above 0.
    if (a.hx < 0 || a.hy < 0) return out;
    const int r = kRgbSearchRange;
    out.area = {a.cx - a.hx, a.cy - a.hy, a.cx + a.hx, a.cy + a.hy};
    out.reach = {a.cx - a.hx - r, a.cy - a.hy - r, a.cx + a.hx + r, a.cy + a.hy + r};
    return out;
}

ChannelShift SearchChannelShift(const T2d_Varray& green, const T2d_Varray& channel, int width, int height,
                                const RgbSearchArea& area, bool subPixel, int channelIndex,
                                const RgbSearchProgress& progress) {
    // Never read past the planes, whatever size the caller names.
    const int w = std::min({width, green.columns(), channel.columns()});
    const int h = std::min({height, green.rows(), channel.rows()});
    ChannelShift best;
    // These cases return the zero shift without reporting progress.
    if (w <= 0 || h <= 0 || area.hx < 0 || area.hy < 0) return best;
    std::vector<double> ssd(static_cast<size_t>(kSide) * kSide);
    auto at = [&](int dx, int dy) -> double& {
        return ssd[static_cast<size_t>(dx + kRgbSearchRange) * kSide + (dy + kRgbSearchRange)];
    };
    // Starting from the (0, 0) sum with a strict < below means (0, 0) is kept on any tie.
    double bestSsd = Ssd(green, channel, w, h, area, 0, 0);
    for (int dx = -kRgbSearchRange; dx <= kRgbSearchRange; ++dx) {
        // Called once per dx, with steps 0..60, before that column of dy shifts.
        if (progress) progress(channelIndex, dx + kRgbSearchRange);
        for (int dy = -kRgbSearchRange; dy <= kRgbSearchRange; ++dy) {
            const double s = Ssd(green, channel, w, h, area, dx, dy);
            at(dx, dy) = s;
            if (s < bestSsd) {
                bestSsd = s;
                best.dx = dx;
                best.dy = dy;
            }
        }
    }
    if (!subPixel) return best;
    // A minimum on the edge of the range has no neighbour on one side in the table, so that axis
    // keeps remainder 0 before the polish.
    if (std::abs(best.dx) < kRgbSearchRange)
        best.fx = ParabolaVertex(at(best.dx - 1, best.dy), at(best.dx, best.dy), at(best.dx + 1, best.dy));
    if (std::abs(best.dy) < kRgbSearchRange)
        best.fy = ParabolaVertex(at(best.dx, best.dy - 1), at(best.dx, best.dy), at(best.dx, best.dy + 1));
    // The polish may carry a remainder out to ±1; the normalisation afterwards brings it back
    // within ±0.5 and adjusts the whole shift.
    PolishRemainder(green, channel, w, h, area, best);
    NormaliseRemainder(best);
    return best;
}

RgbShifts EstimateRgbShifts(const std::array<T2d_Varray, 3>& stack, int width, int height, RgbSearchArea area,
                            bool subPixel, const RgbSearchProgress& progress) {
    // The area is limited here, so callers may pass an area taken straight from a click or drawn
    // corners.
    area = LimitSearchArea(area, width, height);
    RgbShifts out;
    // Each call clips w and h to its own planes; channel 0 reports progress as red, channel 2 as
    // blue.
    out.red = SearchChannelShift(stack[1], stack[0], width, height, area, subPixel, 0, progress);
    out.blue = SearchChannelShift(stack[1], stack[2], width, height, area, subPixel, 2, progress);
    return out;
}

bool ShiftedSample(const T2d_Varray& plane, int x, int y, const ChannelShift& s, int width, int height,
                   float& value) {
    // Reads are bounded by both the named size and the plane's own size.
    const int w = std::min(width, plane.columns()), h = std::min(height, plane.rows());
    if (s.whole()) {
        if (!Inside(x + s.dx, y + s.dy, w, h)) return false;
        value = plane[x + s.dx][y + s.dy];
        return true;
    }
    // Flooring keeps the weights tx and ty in [0, 1) for negative remainders too. Example: fx =
    // −0.25 gives floor −1, x0 = x + dx − 1, tx = 0.75.
    const double fx = std::floor(s.fx), fy = std::floor(s.fy);
    const int x0 = x + s.dx + static_cast<int>(fx), y0 = y + s.dy + static_cast<int>(fy);
    const double tx = s.fx - fx, ty = s.fy - fy;
    // A neighbour with weight 0 is not read, so an exact column or row needs no partner.
    const int x1 = tx > 0.0 ? x0 + 1 : x0, y1 = ty > 0.0 ? y0 + 1 : y0;
    if (!Inside(x0, y0, w, h) || !Inside(x1, y1, w, h)) return false;
    const double top = (1.0 - tx) * plane[x0][y0] + tx * plane[x1][y0];
    const double bottom = (1.0 - tx) * plane[x0][y1] + tx * plane[x1][y1];
    value = static_cast<float>((1.0 - ty) * top + ty * bottom);
    return true;
}

// ---- the panel's operations -------------------------------------------------------------

RgbShifts CurrentRgbShifts(Context& ctx) {
    // Dereferences the wavelet stage unchecked; callers need ctx.wavelet set.
    const WaveletWork& w = *ctx.wavelet;
    return {{w.dxR, w.dyR, w.fxR, w.fyR}, {w.dxB, w.dyB, w.fxB, w.fyB}};
}

void ApplyRgbShifts(Context& ctx, const RgbShifts& shifts) {
    if (!ctx.wavelet) return;
    WaveletWork& work = *ctx.wavelet;
    SetShiftsInWork(work, shifts);
    // The layers are marked stale even when the stack check below returns early.
    work.layersStale = true;
    // Without a stack there is nothing to prepare; the shifts wait for the next one.
    const ProcessingState& s = ctx.state;
    const int w = StackWidth(s), h = StackHeight(s);
    // Every plane of the stack sum must cover StackWidth × StackHeight; otherwise the function
    // returns with the shifts stored but no layers computed.
    for (const T2d_Varray& plane : s.stackSum)
        if (plane.columns() < w || plane.rows() < h) return;
    Calc_Waveletlayers(ctx);
}

void RgbSpinChange(Context& ctx) {
    if (!ctx.wavelet) return;
    const Controls& c = ctx.controls;
    RgbShifts shifts = CurrentRgbShifts(ctx);
    // The x spin edits show the negated whole shift and the y spin edits show it unsigned,
    // matching what RGBShifterClick writes.
    const ChannelShift red{-c.RDXSpin.intValue(), c.RdySpin.intValue()};
    const ChannelShift blue{-c.BDXspin.intValue(), c.BDYSpin.intValue()};
    // Whole pixels set by hand replace a sub-pixel estimate of that channel.
    if (red.dx != shifts.red.dx || red.dy != shifts.red.dy) shifts.red = red;
    if (blue.dx != shifts.blue.dx || blue.dy != shifts.blue.dy) shifts.blue = blue;
    ApplyRgbShifts(ctx, shifts);
}

void RDXSpinChange(Context& ctx) { RgbSpinChange(ctx); }
void RdySpinChange(Context& ctx) { RgbSpinChange(ctx); }
void BDXspinChange(Context& ctx) { RgbSpinChange(ctx); }
void BDYSpinChange(Context& ctx) { RgbSpinChange(ctx); }

void RgbStepClick(Context& ctx, bool red, RgbStep step) {
    Controls& c = ctx.controls;
    SpinEdit& x = red ? c.RDXSpin : c.BDXspin;
    SpinEdit& y = red ? c.RdySpin : c.BDYSpin;
    switch (step) {
    case RgbStep::Up: y.setValue(y.value + 1); break;
    case RgbStep::Dn: y.setValue(y.value - 1); break;
    // The x spin holds −dx, so "Lt" lowers the spin value and raises dx by one.
    case RgbStep::Lt: x.setValue(x.value - 1); break;
    case RgbStep::Rt: x.setValue(x.value + 1); break;
    }
    // Called directly after setValue, so the new value is applied whatever setValue triggers.
    RgbSpinChange(ctx);
}

void SpTBXItem17Click(Context& ctx) {
    Controls& c = ctx.controls;
    c.RDXSpin.setValue(0);
    c.RdySpin.setValue(0);
    c.BDXspin.setValue(0);
    c.BDYSpin.setValue(0);
    // Empty braces give both channels zero whole shifts and zero remainders.
    ApplyRgbShifts(ctx, {});
}

void RGBShifterClick(Context& ctx, const RgbSearchArea& area) {
    Controls& c = ctx.controls;
    const ProcessingState& s = ctx.state;
    // Updates the status text and progress bar and pumps host events on each dx step, so the
    // window stays responsive during the 2 × 61 columns of sums.
    const auto progress = [&](int channel, int step) {
        c.StatusBartext2.caption = channel == 0 ? "Search Red " : "Search Blue ";
        c.StatusBar_ProgressBar.maxValue = 2 * kRgbSearchRange;
        c.StatusBar_ProgressBar.position = step;
        ctx.host.progress(step, 2 * kRgbSearchRange);
        ctx.host.pumpEvents();
    };
    const RgbShifts shifts =
        EstimateRgbShifts(s.stackSum, StackWidth(s), StackHeight(s), area, c.RGBSubpixel.checked, progress);
    // Clears the host progress once both searches are done.
    ctx.host.progress(0, 0);
    c.RDXSpin.setValue(-shifts.red.dx);
    c.RdySpin.setValue(shifts.red.dy);
    c.BDXspin.setValue(-shifts.blue.dx);
    c.BDYSpin.setValue(shifts.blue.dy);
    // The full shifts, remainders included, are applied, while the spin edits receive only the
    // whole pixels.
    ApplyRgbShifts(ctx, shifts);
    c.RGBSHIFT.checked = false;
}

}  // namespace corvane
