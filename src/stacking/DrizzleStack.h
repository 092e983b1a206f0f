#pragma once
#include <array>
#include <vector>

#include "state/Bitmap24.h"
#include "state/ParallelColumns.h"
#include "state/T2d_Varray.h"

namespace corvane {

struct Context;
struct Controls;

// Drizzling and resampling make the stack larger than the frames. Drizzling drops every
// frame pixel, shrunk to `pixfrac` of its side and moved by the frame's fractional shift,
// onto the enlarged grid and spreads it over the cells it overlaps; resampling enlarges
// every 8-bit frame with the image resampler before the usual whole-pixel stacking.

// A side of the enlarged stack: round(side × factor) − 1, within 1 .. MaxFrameSide.
int EnlargedSide(int side, double factor);

// Where one axis of a frame drops: for every destination coordinate x (frame pixels,
// x = first .. first + count − 1) the first target cell and the weights of up to
// kMaxDropCells cells from there, summing to 1. A pixel at destination x covers
// [x − shift + offset, x − shift + offset + 1) in reference pixels; on the grid (factor
// cells per reference pixel) its drop keeps the centre and shrinks to pixfrac × factor cells.
constexpr int kMaxDropCells = 5;
struct DropAxis {
    int first = 0;
    std::vector<int> cell;
    std::vector<int> cells;
    std::vector<std::array<float, kMaxDropCells>> weight;
};
DropAxis DropAxisOf(int first, int count, double factor, double pixfrac, double shift, int offset);

// The planes a drizzled frame adds to. `sum` [c] is null for a block the frame does not
// fill; `luminance` (the luminance plane of a channel-per-file set) takes the drop without
// a weight.
struct DrizzleTargets {
    std::array<T2d_Varray*, 3> sum{};
    T2d_Varray* weight = nullptr;
    T2d_Varray* luminance = nullptr;
    int planeWidth = 0, planeHeight = 0;  // the last cells written (inclusive)
};

// Drops the value v (v[0..2] red, green, blue; v[1] alone for B/W and luminance) of the
// destination with the drops ix of `xs` and iy of `ys`. Cells outside the planes are skipped.
inline void DropAt(const DropAxis& xs, const DropAxis& ys, int ix, int iy, const float* v, const DrizzleTargets& t) {
    for (int i = 0; i < xs.cells[ix]; ++i) {
        const int tx = xs.cell[ix] + i;
        if (tx < 0 || tx > t.planeWidth) continue;
        const float wx = xs.weight[ix][i];
        for (int j = 0; j < ys.cells[iy]; ++j) {
            const int ty = ys.cell[iy] + j;
            if (ty < 0 || ty > t.planeHeight) continue;
            const float w = wx * ys.weight[iy][j];
            if (t.luminance) {
                (*t.luminance)[tx][ty] += v[1] * w;
                continue;
            }
            for (int c = 0; c < 3; ++c)
                if (t.sum[c]) (*t.sum[c])[tx][ty] += v[c] * w;
            if (t.weight) (*t.weight)[tx][ty] += w;
        }
    }
}

// Runs columns(a, b) over [x0, end) as two halves on two threads with a seam of columns
// between them done afterwards, so that no cell is written by both (a drop spans less
// than two frame columns of cells).
template <typename Columns>
void RunDropColumns(ParallelColumns* parallel, int x0, int end, const Columns& columns) {
    constexpr int seam = 3;
    if (end - x0 < 4 * seam) return columns(x0, end);
    const int mid = x0 + (end - x0) / 2;
    RunSplit(parallel, 0, 2, [&](int a, int b) {
        for (int half = a; half < b; ++half) half == 0 ? columns(x0, mid - seam) : columns(mid, end);
    });
    columns(mid - seam, mid);
}

// Drops the frame pixels (sx, sy), sx = sx0 .. sx1, sy = sy0 .. sy1, whose destination is
// (sx − dx, sy − dy), with the drops of `xs` and `ys` (indexed by destination). pixel(sx,
// sy, v) fills v[0..2] with the red, green and blue samples (B/W: v[1]).
template <typename Pixel>
void DrizzleFrame(const DropAxis& xs, const DropAxis& ys, int sx0, int sx1, int sy0, int sy1, int dx, int dy,
                  const DrizzleTargets& t, ParallelColumns* parallel, const Pixel& pixel) {
    RunDropColumns(parallel, sx0, sx1 + 1, [&](int a, int b) {
        float v[3] = {0, 0, 0};
        for (int sx = a; sx < b; ++sx) {
            const int ix = sx - dx - xs.first;
            if (ix < 0 || ix >= static_cast<int>(xs.cell.size())) continue;
            for (int sy = sy0; sy <= sy1; ++sy) {
                const int iy = sy - dy - ys.first;
                if (iy < 0 || iy >= static_cast<int>(ys.cell.size())) continue;
                pixel(sx, sy, v);
                DropAt(xs, ys, ix, iy, v, t);
            }
        }
    });
}

// Drops every destination of the axes, (x, y) = (xs.first + ix, ys.first + iy), whose
// value pixel(x, y, v) gives; a destination for which it returns false adds nothing.
// For frames whose parts move by different shifts (alignment points).
template <typename Pixel>
void DrizzleDestinations(const DropAxis& xs, const DropAxis& ys, const DrizzleTargets& t, ParallelColumns* parallel,
                         const Pixel& pixel) {
    const int nx = static_cast<int>(xs.cell.size()), ny = static_cast<int>(ys.cell.size());
    RunDropColumns(parallel, 0, nx, [&](int a, int b) {
        float v[3] = {0, 0, 0};
        for (int ix = a; ix < b; ++ix)
            for (int iy = 0; iy < ny; ++iy)
                if (pixel(xs.first + ix, ys.first + iy, v)) DropAt(xs, ys, ix, iy, v, t);
    });
}

// An 8-bit frame calibrated byte by byte as it is before resampling: each byte less the
// dark (without its factor), then times the flat, over the area they cover.
void CalibrateFrameBytes(const Context& ctx, Bitmap24& frame);
// Whether CalibrateFrameBytes changes anything.
bool FrameBytesCalibrated(const Controls& c);

// While it lives, FrameBitmap is the resampled frame: the 8-bit frame calibrated byte by
// byte (dark without its factor, then flat), enlarged by the resample factor with the
// chosen method; when the enlarged frame is wider or higher than MaxFrameSide, a window of
// that side centred on the align-box feature. The frame as read comes back at the end.
class ResampledFrameScope {
public:
    ResampledFrameScope(Context& ctx, double factor);
    ~ResampledFrameScope();
    ResampledFrameScope(const ResampledFrameScope&) = delete;
    ResampledFrameScope& operator=(const ResampledFrameScope&) = delete;

private:
    Context& ctx_;
    Bitmap24 original_;
};

// A frame position (pixel x of a side of `side` pixels) on that side enlarged by
// `factor`, whose pixel centres are spread evenly over the same extent.
int EnlargedPosition(int x, int side, double factor);

// The optimiser's view of a resampled frame: `image`, calibrated byte by byte, enlarged
// by `factor` with the chosen method, only within `reach` enlarged pixels of the enlarged
// position (cx, cy); (cx, cy) come back relative to the patch.
Bitmap24 ResampledPatch(const Context& ctx, const Bitmap24& image, double factor, int& cx, int& cy, int reach);

// The window of an enlarged side `full` (MaxFrameSide wide at most) centred on `feature`
// (frame pixels) times the factor; returns its first cell, `size` its width.
int EnlargedWindow(int full, double factor, int feature, int& size);

}  // namespace corvane
