#pragma once
#include <array>
#include <functional>

#include "state/Context.h"
#include "state/T2d_Varray.h"

// Alignment of the red and blue stack planes against green: the shifts kept for them, the
// exhaustive search that estimates them over a square area, and the panel's operations.
// The shifts act where the wavelet input is prepared and where the LRGB colour is taken;
// the stacked data are never moved.
namespace corvane {

// How far the search looks, in whole pixels, in x and y for each channel.
constexpr int kRgbSearchRange = 30;
// The largest half size of an area taken from the align box.
constexpr int kRgbMostHalfSize = 128;

// A channel's shift against green: channel c at output (x, y) is read from the stack at
// (x + dx + fx, y + dy + fy). The whole pixels are what the spin edits show; the
// remainders (in −0.5..0.5) come only from the sub-pixel estimate and are 0 otherwise.
struct ChannelShift {
    int dx = 0, dy = 0;
    double fx = 0.0, fy = 0.0;
    bool whole() const { return fx == 0.0 && fy == 0.0; }
    bool operator==(const ChannelShift&) const = default;
};

// The square search area: centre and half sizes (a negative half size leaves it empty).
struct RgbSearchArea {
    int cx = 0, cy = 0, hx = 0, hy = 0;
    bool operator==(const RgbSearchArea&) const = default;
};

// The area around the last point clicked on the wavelet image (image coordinates of the
// unresampled stack): without resampling half the align box, with a resample factor r the
// click times r and r × box / 2, with drizzle the click times 2 and the whole box; the
// half size is never more than 128.
RgbSearchArea SearchAreaFromClick(int clickX, int clickY, int boxSize, int resampleFactor, bool drizzle);
// The area between two corners drawn with "Define Area".
RgbSearchArea SearchAreaFromCorners(int x0, int y0, int x1, int y1);
// The area shrunk so that it and the search range stay 30 pixels off the image's edges;
// near an edge the half sizes may become negative (an empty area).
RgbSearchArea LimitSearchArea(RgbSearchArea area, int width, int height);

// What "Show Area" outlines, after the limits: the search area (drawn green) and the area
// enlarged by the search range on every side (drawn yellow), as inclusive image
// rectangles; both are empty (right < left or bottom < top) when the area is.
struct RgbAreaOutline {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool operator==(const RgbAreaOutline&) const = default;
};
struct RgbAreaOutlines {
    RgbAreaOutline area, reach;
};
RgbAreaOutlines ShownSearchArea(const RgbSearchArea& area, int width, int height);

// Called before each x shift of a search (0..60) with the channel (0 red, 2 blue).
using RgbSearchProgress = std::function<void(int channel, int step)>;

// Whole-pixel shift of `channel` against `green` over the (already limited) area: the
// (dx, dy) in −30..30 with the smallest sum of squared differences G(x, y) − C(x + dx,
// y + dy), terms only where both pixels lie inside width × height, accumulated in double.
// (0, 0) wins every tie with it, otherwise the first in scan order (dx outer, dy inner).
// With `subPixel`, the remainders are then found from the sums around the minimum (a
// parabola per axis) and polished by least squares on the bilinearly resampled channel.
// An empty area gives (0, 0).
ChannelShift SearchChannelShift(const T2d_Varray& green, const T2d_Varray& channel, int width, int height,
                                const RgbSearchArea& area, bool subPixel, int channelIndex = 0,
                                const RgbSearchProgress& progress = {});

struct RgbShifts {
    ChannelShift red, blue;
};

// Red first (stack plane 0), then blue (plane 2), both against green (plane 1).
RgbShifts EstimateRgbShifts(const std::array<T2d_Varray, 3>& stack, int width, int height, RgbSearchArea area,
                            bool subPixel, const RgbSearchProgress& progress = {});

// Channel `plane` read at output (x, y) through `shift`: whole shifts read one pixel,
// shifts with a remainder interpolate bilinearly between the four neighbours. False (and
// `value` untouched) when a pixel read lies outside width × height.
bool ShiftedSample(const T2d_Varray& plane, int x, int y, const ChannelShift& shift, int width, int height,
                   float& value);

// ---- the panel's operations -------------------------------------------------------------

// The shifts the wavelet stage holds now.
RgbShifts CurrentRgbShifts(Context& ctx);
// Stores the shifts in the wavelet stage, marks the layers stale, prepares the wavelet
// input again and renders.
void ApplyRgbShifts(Context& ctx, const RgbShifts& shifts);
// Any of the four spin edits changed: its whole-pixel shift is taken from the spin edits
// (a channel whose whole pixels changed loses its sub-pixel remainder), then as above.
void RgbSpinChange(Context& ctx);
void RDXSpinChange(Context& ctx);
void RdySpinChange(Context& ctx);
void BDXspinChange(Context& ctx);
void BDYSpinChange(Context& ctx);
// The step buttons of a channel's column: "Up" and "Dn" add +1 and −1 to its y spin edit
// (`RdySpin`, `BDYSpin`), "Lt" and "Rt" −1 and +1 to its x spin edit (`RDXSpin`,
// `BDXspin`); then as a change of that spin edit.
enum class RgbStep { Up, Dn, Lt, Rt };
void RgbStepClick(Context& ctx, bool red, RgbStep step);
// "Reset": all four spin edits 0 and no remainders.
void SpTBXItem17Click(Context& ctx);
// "Estimate" over the given area: red then blue ("Search Red ", "Search Blue ", the
// progress bar 0..60 per search), sub-pixel when "Sub-pixel" is on; the spin edits get
// RDXSpin = −dxR, RdySpin = dyR, BDXspin = −dxB, BDYSpin = dyB, the shifts are applied,
// and "Show Area" is switched off.
void RGBShifterClick(Context& ctx, const RgbSearchArea& area);

}  // namespace corvane
