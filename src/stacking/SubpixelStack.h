#pragma once
#include <array>

#include "state/T2d_Varray.h"

namespace corvane {

class ParallelColumns;

// Sub-pixel stacking: a frame moved by a shift with a fraction is resampled with a
// separable Lanczos-3 kernel (six taps per axis). The taps of one frame are the same for
// every cell, so they are worked out once per frame.

// Lanczos-3 weights for the six pixels b − 2 .. b + 3 around the position b + t
// (0 ≤ t < 1), normalised to sum 1. t = 0 gives exactly (0, 0, 1, 0, 0, 0).
std::array<float, 6> LanczosTaps(double t);

// The cells one frame adds and where they read. Cell (x, y), x0 ≤ x ≤ x1 and y0 ≤ y ≤ y1,
// takes the frame at (x + ix + tx, y + iy + ty); its target in the planes is
// (x + ox, y + oy). Taps read only inside the window [srcX0, srcX1] × [srcY0, srcY1] of
// the frame: near its edge the taps that fall outside are left out and the others
// renormalised, so the value stays on the picture's own scale. Every cell's position
// must lie inside the window (its two nearest pixels in each axis).
struct ShiftedRegion {
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    int ix = 0, iy = 0;
    double tx = 0, ty = 0;
    int ox = 0, oy = 0;
    int srcX0 = 0, srcX1 = -1, srcY0 = 0, srcY1 = -1;
};

// The frame columns [first, last] and rows [top, bottom] that the taps of a region read.
struct SourceSpan {
    int first = 0, last = -1, top = 0, bottom = -1;
};
SourceSpan SourceSpanOf(const ShiftedRegion& r);

// Adds weight × the frame `samples` (indexed [x][y] in frame pixels, filled at least over
// SourceSpanOf(r)) interpolated at every cell of the region to `sum`, and `weight` to
// `weights` when it is given. `columns` is scratch of at least (x1 − x0 + 1) columns by the
// frame's rows. Columns are split over the two threads; each cell's value is computed the
// same way on either, so the result does not depend on the split.
void AddInterpolated(const T2d_Varray& samples, const ShiftedRegion& r, float weight, T2d_Varray& sum,
                     T2d_Varray* weights, T2d_Varray& columns, ParallelColumns* parallel);

}  // namespace corvane
