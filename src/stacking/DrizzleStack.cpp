/*
 * Computes where frame pixels land on the enlarged stack grid and prepares resampled frames.
 * DropAxisOf turns one frame axis, its fractional shift and pixfrac into target cells and overlap
 * weights, which DropAt in the header consumes. EnlargedSide, EnlargedWindow, EnlargedPosition and
 * the resamplers share the round(side × factor) − 1 rule for enlarged sizes. ResampledFrameScope
 * swaps a calibrated, enlarged copy into FrameBitmap for its lifetime, and ResampledPatch produces
 * the same enlargement only around one point.
 */
#include "stacking/DrizzleStack.h"

#include <algorithm>
#include <cmath>

#include "stacking/Resample.h"
#include "state/Context.h"

namespace corvane {

int EnlargedSide(int side, double factor) {
    // Example: side 640 at factor 1.5 gives 959.
    const long long enlarged = std::llround(side * factor) - 1;
    return static_cast<int>(std::clamp<long long>(enlarged, 1, MaxFrameSide));
}

DropAxis DropAxisOf(int first, int count, double factor, double pixfrac, double shift, int offset) {
    DropAxis a;
    a.first = first;
    count = std::max(count, 0);
    a.cell.resize(count);
    a.cells.resize(count);
    a.weight.assign(count, {});
    // A shift far outside a pixel would only move the whole frame off the grid.
    if (!std::isfinite(shift)) shift = 0;
    // half is half the drop's width, in grid cells.
    const double half = std::clamp(pixfrac, 0.01, 1.0) * factor * 0.5;
    for (int k = 0; k < count; ++k) {
        // Factor 2, pixfrac 0.5, shift 0, destination 10: centre 21, lo 20.5, hi 21.5, so cells 20
        // and 21 get 0.5 each. With shift 0.25 the centre is 20.5 and cell 20 alone gets 1.
        const double centre = (first + k - shift + offset + 0.5) * factor;
        const double lo = centre - half, hi = centre + half;
        const int c0 = static_cast<int>(std::floor(lo));
        // Capping c1 keeps the writes inside the fixed array of kMaxDropCells weights.
        const int c1 = std::min(static_cast<int>(std::ceil(hi)) - 1, c0 + kMaxDropCells - 1);
        a.cell[k] = c0;
        a.cells[k] = c1 - c0 + 1;
        for (int c = c0; c <= c1; ++c)
            a.weight[k][c - c0] = static_cast<float>((std::min<double>(c + 1, hi) - std::max<double>(c, lo)) / (2 * half));
    }
    return a;
}

int EnlargedWindow(int full, double factor, int feature, int& size) {
    size = std::min(full, MaxFrameSide);
    if (full <= MaxFrameSide) return 0;
    // Centres the window on the enlarged feature, then pulls it back so it neither starts before 0
    // nor runs past full.
    int left = std::max(static_cast<int>(std::lround(feature * factor)) - MaxFrameSide / 2, 0);
    return std::min(left, full - size);
}

void CalibrateFrameBytes(const Context& ctx, Bitmap24& frame) {
    const ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    const int W = frame.width(), H = frame.height();
    // Only plane 1 is tested for presence before all three channels are used.
    auto covers = [&](const T2d_Varray& plane) { return plane.columns() > 0 && plane.rows() > 0; };
    if (c.UseDarkframe.checked && covers(s.DarkFrame[1])) {
        for (int ch = 0; ch < 3; ++ch) {
            const T2d_Varray& dark = s.DarkFrame[ch];
            const int w = std::min(W, dark.columns()), h = std::min(H, dark.rows());
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y) {
                    // Bytes are in blue-green-red order, so channel 0 (red) is byte 2.
                    uint8_t& b = frame.pixel(x, y)[2 - ch];
                    // The dark value divided by 128 is subtracted and the result clamped to
                    // 0..255. Pixels outside the dark plane are left as they are.
                    b = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(b - dark[x][y] / 128.0)), 0, 255));
                }
        }
    }
    if (c.UseFlatfield.checked && covers(s.FlatField[1])) {
        for (int ch = 0; ch < 3; ++ch) {
            const T2d_Varray& flat = s.FlatField[ch];
            const int w = std::min(W, flat.columns()), h = std::min(H, flat.rows());
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y) {
                    uint8_t& b = frame.pixel(x, y)[2 - ch];
                    // Multiplies the byte as the dark step left it, so dark always comes first.
                    b = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(b * flat[x][y])), 0, 255));
                }
        }
    }
}

// Judged from the checkboxes alone; whether the planes are present is not tested.
bool FrameBytesCalibrated(const Controls& c) { return c.UseDarkframe.checked || c.UseFlatfield.checked; }

ResampledFrameScope::ResampledFrameScope(Context& ctx, double factor) : ctx_(ctx) {
    ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    Bitmap24& frame = s.FrameBitmap;
    const int W = frame.width(), H = frame.height();
    // The frame as read, kept for the destructor to swap back.
    original_ = frame;
    // The calibration goes into the bytes, before the frame is enlarged.
    Bitmap24 calibrated = frame;
    CalibrateFrameBytes(ctx, calibrated);
    // These full sizes are not capped at MaxFrameSide; EnlargedWindow picks the part of them that
    // is rendered.
    const int fullW = static_cast<int>(std::llround(W * factor)) - 1, fullH = static_cast<int>(std::llround(H * factor)) - 1;
    ResampleWindow window;
    window.left = EnlargedWindow(std::max(fullW, 1), factor, s.alignBox.feature.x, window.width);
    window.top = EnlargedWindow(std::max(fullH, 1), factor, s.alignBox.feature.y, window.height);
    ResampleBitmap(calibrated, std::max(fullW, 1), std::max(fullH, 1), ResampleFilterOfItem(c.ResampleMethod.itemIndex),
                   window, frame);
}

int EnlargedPosition(int x, int side, double factor) {
    if (side <= 0) return 0;
    const int full = std::max(static_cast<int>(std::llround(side * factor)) - 1, 1);
    // Maps pixel centres onto pixel centres. Example: side 100 at factor 2 gives full 199, and x =
    // 50 lands at lround(50.5·1.99 − 0.5) = 100.
    return static_cast<int>(std::lround((x + 0.5) * full / side - 0.5));
}

Bitmap24 ResampledPatch(const Context& ctx, const Bitmap24& image, double factor, int& cx, int& cy, int reach) {
    const int W = image.width(), H = image.height();
    const int fullW = std::max(static_cast<int>(std::llround(W * factor)) - 1, 1);
    const int fullH = std::max(static_cast<int>(std::llround(H * factor)) - 1, 1);
    // Covers up to 2·reach + 1 pixels around the centre, clipped to the enlarged image.
    auto span = [reach](int centre, int full, int& first) {
        first = std::clamp(centre - reach, 0, full - 1);
        return std::clamp(centre + reach, 0, full - 1) - first + 1;
    };
    ResampleWindow window;
    window.width = span(cx, fullW, window.left);
    window.height = span(cy, fullH, window.top);
    Bitmap24 patch;
    const ResampleFilter filter = ResampleFilterOfItem(ctx.controls.ResampleMethod.itemIndex);
    // The calibrated copy is made only when a checkbox is on.
    if (FrameBytesCalibrated(ctx.controls)) {
        Bitmap24 calibrated = image;
        CalibrateFrameBytes(ctx, calibrated);
        ResampleBitmap(calibrated, fullW, fullH, filter, window, patch);
    } else {
        ResampleBitmap(image, fullW, fullH, filter, window, patch);
    }
    // Makes the centre patch-relative: cx 120 with window.left 100 gives 20.
    cx -= window.left;
    cy -= window.top;
    return patch;
}

// The swap restores the read frame without another copy, and the resampled frame goes with
// original_ when the scope ends.
ResampledFrameScope::~ResampledFrameScope() { std::swap(ctx_.state.FrameBitmap, original_); }

}  // namespace corvane
