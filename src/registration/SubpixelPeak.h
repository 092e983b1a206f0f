#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "state/T2d_Varray.h"

namespace corvane {

// Where between the cells the correlation peak lies.
//   Parabola: a parabola through the peak cell and its two neighbours, per axis.
//   BandLimited: the maximum of a continuous correlation surface: the inverse transform
//     of the (unnormalised) cross-power cells inside the filter mask, which can be
//     evaluated, with its slope and curvature, at any point; a few Newton steps from the
//     peak cell find its top without assuming a shape.
enum class PeakFit { None, Parabola, BandLimited };

// One cell of the cross-power spectrum inside the filter mask, at signed frequency (kx, ky).
struct CrossPowerCell {
    int16_t kx = 0, ky = 0;
    float re = 0, im = 0;
};

struct PeakOffset {
    double x = 0, y = 0;  // offset of the peak from its cell, in pixels
    bool found = false;   // false: no fraction could be trusted (the offset is 0)
};

// The vertex of the parabola through (−1, minus), (0, centre), (1, plus), within ±0.5;
// none when the three values do not bend toward a `maximum` (or toward a minimum).
std::optional<double> ParabolaVertex(double minus, double centre, double plus, bool maximum);

// The parabola vertex through the peak cell (px, py) of the N × N surface and its
// neighbours (with wrap-around), per axis; an axis whose three values do not bend down
// gets no fraction. The offset is limited to ±0.5.
PeakOffset ParabolicPeakOffset(const T2d_Varray& surface, int n, int px, int py);

// The top of the band-limited surface c(x, y) = Σ Re(C · e^(−2πi(kx·x + ky·y)/N)) near
// the cell (px, py): Newton steps on its gradient and curvature from there. Not found
// when the surface does not bend down on the way or the top lies more than a pixel away.
PeakOffset RefineBandLimitedPeak(const std::vector<CrossPowerCell>& cells, int count, int n, int px, int py);

}  // namespace corvane
