/*
 * Splits a float plane into wavelet detail layers by repeated smoothing. Each level smooths the
 * processing area with a 5×5 kernel or a separable Gaussian at a given tap spacing. It writes
 * source minus smoothed into a detail layer and leaves the smoothed values in the source for the
 * next level. Planes are indexed [x] for a column pointer, then [y]. Work is split into column
 * ranges through RunSplit, and each task keeps its own double accumulator. tmp is scratch shared
 * by the passes. Detail layers are indexed from the area origin, while src and tmp use image
 * coordinates.
 */
#include "wavelets/Decomposition.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace corvane {

namespace {

// acc[y - y0] += w * column[y + offset] for every y in y0..y1 whose source row
// y + offset lies inside 0..height-1. Clipping the row range replaces a per-pixel test:
// the rows near the top and bottom edge simply receive fewer taps.
inline void AddTap(double* acc, const float* column, double w, int offset, int y0, int y1, int height) {
    // Example with height 100 and rows 0..99: offset -4 gives lo = 4, so rows 0..3 get no tap;
    // offset +4 gives hi = min(99, 95) = 95.
    const int lo = std::max(y0, -offset);
    const int hi = std::min(y1, height - 1 - offset);
    const float* s = column + offset;
    for (int y = lo; y <= hi; ++y) acc[y - y0] += w * static_cast<double>(s[y]);
}

void EnsureLayerSize(T2d_Varray& layer, const PixelRange& r) {
    // The layer is resized only when it is too small in either direction, so a plane already large
    // enough is kept.
    if (layer.columns() < r.columns() || layer.rows() < r.rows()) layer.resize(r.columns(), r.rows());
}

// The image size a level works in (the planes may be larger) and the pixels it
// processes; the layer plane is grown to hold them.
struct LevelGeometry {
    int W, H;
    PixelRange r;
};
LevelGeometry Geometry(const T2d_Varray& src, T2d_Varray& layer, const AreaRect& area, int imageWidth,
                       int imageHeight) {
    LevelGeometry g;
    // A negative size means the whole plane; a given size is capped at the plane so the taps never
    // index past it.
    g.W = imageWidth < 0 ? src.columns() : std::min(imageWidth, src.columns());
    g.H = imageHeight < 0 ? src.rows() : std::min(imageHeight, src.rows());
    g.r = ClampArea(area, g.W, g.H);
    // An empty range leaves the layer plane untouched.
    if (!g.r.empty()) EnsureLayerSize(layer, g.r);
    return g;
}

}  // namespace

PixelRange ClampArea(const AreaRect& area, int imageWidth, int imageHeight) {
    PixelRange r;
    // Example: area {-10, 5, 100, 100} on a 64×64 image gives x 0..63 and y 5..63. An area wholly
    // outside the image gives x1 < x0 or y1 < y0, which is empty.
    r.x0 = std::max(area.left, 0);
    r.y0 = std::max(area.top, 0);
    r.x1 = std::min(area.left + area.width - 1, imageWidth - 1);
    r.y1 = std::min(area.top + area.height - 1, imageHeight - 1);
    return r;
}

void ComputeLayer(T2d_Varray& src, T2d_Varray& tmp, T2d_Varray& layer, const AreaRect& area,
                  const DefaultKernel& kernel, int spacing, ParallelColumns* parallel, int imageWidth,
                  int imageHeight) {
    const LevelGeometry g = Geometry(src, layer, area, imageWidth, imageHeight);
    if (g.r.empty()) return;
    const int W = g.W, H = g.H;
    const PixelRange& r = g.r;

    struct Tap {
        int dx, dy;
        double w;
    };
    std::vector<Tap> taps;  // summation order: rows of the kernel top to bottom, then left to right
    // Weights of zero or below are dropped. The fixed order keeps each pixel's double sum the same
    // however the columns are split.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (kernel.at(dx, dy) > 0.0f) taps.push_back({dx, dy, kernel.at(dx, dy)});

    const int rows = r.rows();
    RunSplit(parallel, r.x0, r.x1 + 1, [&](int c0, int c1) {
        std::vector<double> acc(rows);
        for (int x = c0; x < c1; ++x) {
            std::fill(acc.begin(), acc.end(), 0.0);
            for (const Tap& t : taps) {
                const int xs = x + t.dx * spacing;
                // A source column outside the image adds nothing and the sum is not renormalised,
                // so pixels near an edge get a smaller total.
                if (xs < 0 || xs >= W) continue;
                AddTap(acc.data(), src[xs], t.w, t.dy * spacing, r.y0, r.y1, H);
            }
            const float* in = src[x] + r.y0;
            float* smooth = tmp[x] + r.y0;
            // The layer is indexed from the area origin, while src and tmp are indexed from the
            // image origin.
            float* detail = layer[x - r.x0];
            for (int i = 0; i < rows; ++i) {
                const float t = static_cast<float>(acc[i]);
                smooth[i] = t;
                detail[i] = in[i] - t;
            }
        }
    });
    // The level reads src around each pixel, so the smoothed values go back only now.
    RunSplit(parallel, r.x0, r.x1 + 1, [&](int c0, int c1) {
        for (int x = c0; x < c1; ++x)
            std::memcpy(src[x] + r.y0, tmp[x] + r.y0, sizeof(float) * static_cast<size_t>(rows));
    });
}

void ComputeLayer(T2d_Varray& src, T2d_Varray& tmp, T2d_Varray& layer, const AreaRect& area,
                  const GaussianLevelKernel& kernel, int spacing, ParallelColumns* parallel, int imageWidth,
                  int imageHeight) {
    const LevelGeometry g = Geometry(src, layer, area, imageWidth, imageHeight);
    if (g.r.empty()) return;
    const int W = g.W, H = g.H;
    const PixelRange& r = g.r;

    // halfWidth is held within 0..kGaussianReach, so kernel.at is only asked for taps inside that
    // reach.
    const int h = std::clamp(kernel.halfWidth, 0, kGaussianReach);
    // Rows the vertical pass reads: the area widened by the kernel's reach, within the image.
    const long long reach = static_cast<long long>(h) * spacing;
    // The reach is computed in 64 bits so h * spacing cannot overflow. Example: h 3, spacing 4 and
    // area rows 10..50 in a height of 200 give rows -2..62, clipped to 0..62.
    const int v0 = static_cast<int>(std::max<long long>(0, r.y0 - reach));
    const int v1 = static_cast<int>(std::min<long long>(H - 1, r.y1 + reach));

    // Along x, into tmp.
    RunSplit(parallel, r.x0, r.x1 + 1, [&](int c0, int c1) {
        std::vector<double> acc(static_cast<size_t>(v1 - v0 + 1));
        for (int x = c0; x < c1; ++x) {
            std::fill(acc.begin(), acc.end(), 0.0);
            for (int i = -h; i <= h; ++i) {
                const float w = kernel.at(i);
                const long long xs = x + static_cast<long long>(i) * spacing;
                // Zero weights and columns outside the image are skipped without renormalising.
                if (w == 0.0f || xs < 0 || xs >= W) continue;
                const float* s = src[static_cast<int>(xs)] + v0;
                for (size_t k = 0; k < acc.size(); ++k) acc[k] += static_cast<double>(w) * s[k];
            }
            float* out = tmp[x] + v0;
            // Only rows v0..v1 of tmp are written. These are the only rows the vertical pass can
            // read for the processed rows.
            for (size_t k = 0; k < acc.size(); ++k) out[k] = static_cast<float>(acc[k]);
        }
    });
    // Along y, from tmp into src and the layer.
    const int rows = r.rows();
    RunSplit(parallel, r.x0, r.x1 + 1, [&](int c0, int c1) {
        std::vector<double> acc(rows);
        for (int x = c0; x < c1; ++x) {
            std::fill(acc.begin(), acc.end(), 0.0);
            for (int i = -h; i <= h; ++i) {
                const float w = kernel.at(i);
                const long long off = static_cast<long long>(i) * spacing;
                // An offset beyond the image height reaches no row at all; skipping it before the
                // int cast keeps the cast in range.
                if (w == 0.0f || off > H || -off > H) continue;
                AddTap(acc.data(), tmp[x], w, static_cast<int>(off), r.y0, r.y1, H);
            }
            float* io = src[x] + r.y0;
            float* detail = layer[x - r.x0];
            for (int k = 0; k < rows; ++k) {
                const float t = static_cast<float>(acc[k]);
                // The vertical pass reads only tmp, so each src column can be overwritten here as
                // soon as its detail is taken.
                detail[k] = io[k] - t;
                io[k] = t;
            }
        }
    });
}

void DecomposeInPlace(T2d_Varray& src, T2d_Varray& tmp, std::array<T2d_Varray, kWaveletLevels>& layers,
                      const AreaRect& area, const WaveletFilter& filter,
                      const std::array<int, kWaveletLevels>& spacings, ParallelColumns* parallel) {
    // Here tmp must match src exactly; ComputeLevel instead only grows it.
    if (tmp.columns() != src.columns() || tmp.rows() != src.rows()) tmp.resize(src.columns(), src.rows());
    for (int p = 0; p < kWaveletLevels; ++p) {
        // Level p uses spacings[p]. The Gaussian filter has its own kernel per level, while the
        // default kernel is shared by all levels.
        if (filter.kind == WaveletFilterKind::Default)
            ComputeLayer(src, tmp, layers[p], area, filter.defaultKernel, spacings[p], parallel);
        else
            ComputeLayer(src, tmp, layers[p], area, filter.gaussian.level[p], spacings[p], parallel);
    }
}

std::vector<int> ProcessedChannels(bool colour, bool lrgb) {
    // Only a colour stack without LRGB processes three channels; every other combination,
    // including LRGB without colour, processes channel 1.
    if (colour && !lrgb) return {0, 1, 2};
    return {1};
}

void AllocateLayerStack(WaveletLayerStack& stack, int side) {
    // Every slot, including slot 0, gets the same size for each of its three channels; e.g. side
    // 512 gives 517×517 planes.
    for (auto& level : stack)
        for (T2d_Varray& plane : level) plane.resize(side + 5, side + 5);
}

void ComputeLevel(T2d_Varray* const planes[3], T2d_Varray& tmp, WaveletLayerStack& stack,
                  const std::vector<int>& channels, const AreaRect& area, const WaveletFilter& filter,
                  int level, int spacing, ParallelColumns* parallel, int imageWidth, int imageHeight) {
    // Slot 0 is not a detail level, so level 0 and levels past the stack are refused.
    if (level < 1 || level > kWaveletLevels) return;
    for (int c : channels) {
        // Channel numbers outside 0..2 and null planes are skipped without any error.
        if (c < 0 || c > 2 || !planes[c]) continue;
        T2d_Varray& src = *planes[c];
        // tmp is only grown, never shrunk, so one scratch plane serves channels of different
        // sizes.
        if (tmp.columns() < src.columns() || tmp.rows() < src.rows()) tmp.resize(src.columns(), src.rows());
        if (filter.kind == WaveletFilterKind::Default)
            ComputeLayer(src, tmp, stack[level][c], area, filter.defaultKernel, spacing, parallel, imageWidth,
                         imageHeight);
        else
            ComputeLayer(src, tmp, stack[level][c], area, filter.gaussian.level[level - 1], spacing, parallel,
                         imageWidth, imageHeight);
    }
}

void ComputeLevel(std::vector<T2d_Varray>& planes, T2d_Varray& tmp, WaveletLayerStack& stack,
                  const std::vector<int>& channels, const AreaRect& area, const WaveletFilter& filter,
                  int level, int spacing, ParallelColumns* parallel) {
    T2d_Varray* p[3] = {nullptr, nullptr, nullptr};
    // Planes after the third are ignored; a shorter vector leaves null entries, which ComputeLevel
    // skips.
    for (size_t c = 0; c < 3 && c < planes.size(); ++c) p[c] = &planes[c];
    // No image size is passed, so the whole plane counts as the image.
    ComputeLevel(p, tmp, stack, channels, area, filter, level, spacing, parallel);
}

WaveletLayers Decompose(const T2d_Varray& input, const AreaRect& area, const WaveletFilter& filter,
                        const std::array<int, kWaveletLevels>& spacings, ParallelColumns* parallel) {
    // r only sizes the outputs here; ComputeLayer clamps the same area again itself.
    const PixelRange r = ClampArea(area, input.columns(), input.rows());
    WaveletLayers out;
    if (r.empty()) return out;
    // The work copy is what gets smoothed in place, leaving the caller's input unchanged.
    T2d_Varray work = input;
    T2d_Varray tmp(input.columns(), input.rows());
    for (T2d_Varray& layer : out.detail) layer.resize(r.columns(), r.rows());
    DecomposeInPlace(work, tmp, out.detail, area, filter, spacings, parallel);
    out.residual.resize(r.columns(), r.rows());
    // After the last level the smoothed area of work is the residual, copied column by column to
    // the range origin.
    for (int x = r.x0; x <= r.x1; ++x)
        std::memcpy(out.residual[x - r.x0], work[x] + r.y0, sizeof(float) * static_cast<size_t>(r.rows()));
    return out;
}

}  // namespace corvane
