#pragma once
#include <array>
#include <vector>

#include "state/ParallelColumns.h"
#include "state/T2d_Varray.h"
#include "wavelets/WaveletKernel.h"

namespace corvane {

// A processing-area rectangle: origin and size in image pixels. Only the part inside the image
// is processed: x = left .. min(left + width - 1, W - 1), likewise for y.
struct AreaRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The processed pixel range, inclusive; empty when first > last in either direction.
struct PixelRange {
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    bool empty() const { return x1 < x0 || y1 < y0; }
    int columns() const { return empty() ? 0 : x1 - x0 + 1; }
    int rows() const { return empty() ? 0 : y1 - y0 + 1; }
};
PixelRange ClampArea(const AreaRect& area, int imageWidth, int imageHeight);

// Which kernel smooths each level.
enum class WaveletFilterKind { Default, Gaussian };
struct WaveletFilter {
    WaveletFilterKind kind = WaveletFilterKind::Default;
    DefaultKernel defaultKernel = MakeDefaultKernel(DefaultKernelIntegers());
    GaussianKernels gaussian = MakeGaussianKernels(GaussianParameters{});
};

// One level with the 5 x 5 kernel at tap spacing `spacing`. For each processed pixel
// t = sum of w * src over the taps with w > 0 whose position lies inside the image (no
// renormalisation), accumulated in double; tmp = t, layer[x - x0][y - y0] = src - t.
// Afterwards the area of src holds tmp. Pixels of src outside the area are read, never
// written. `layer` must cover the processed range; `tmp` is image-sized. The image is the
// top-left imageWidth x imageHeight of the planes (-1: the whole plane), since stack planes
// carry a margin beyond the image that the taps must not read.
void ComputeLayer(T2d_Varray& src, T2d_Varray& tmp, T2d_Varray& layer, const AreaRect& area,
                  const DefaultKernel& kernel, int spacing, ParallelColumns* parallel, int imageWidth = -1,
                  int imageHeight = -1);

// One level with a separable Gaussian: a pass along x into tmp, then along y into src,
// each over the taps -halfWidth..halfWidth that lie inside the image. The pass along x
// covers the area's columns over every row the pass along y reads, so the result does
// not depend on what tmp held before.
void ComputeLayer(T2d_Varray& src, T2d_Varray& tmp, T2d_Varray& layer, const AreaRect& area,
                  const GaussianLevelKernel& kernel, int spacing, ParallelColumns* parallel, int imageWidth = -1,
                  int imageHeight = -1);

// The six levels in place: layers[p - 1] receives detail layer p and the area of src ends
// as the residual.
void DecomposeInPlace(T2d_Varray& src, T2d_Varray& tmp, std::array<T2d_Varray, kWaveletLevels>& layers,
                      const AreaRect& area, const WaveletFilter& filter,
                      const std::array<int, kWaveletLevels>& spacings, ParallelColumns* parallel);

// Channels a level processes: all three for a colour stack, otherwise the green plane only
// (a monochrome stack, or an LRGB one whose green plane carries the luminance).
std::vector<int> ProcessedChannels(bool colour, bool lrgb);

// Layer planes [level][channel]: index 0 is left for the recombined result, 1..6 hold the
// detail layers. Each plane is (side + 5) x (side + 5) for a processing-area side `side`.
using WaveletLayerStack = std::array<std::array<T2d_Varray, 3>, kWaveletLevels + 1>;
void AllocateLayerStack(WaveletLayerStack& stack, int side);

// Level p (1..6) for every listed channel: planes[c] is smoothed in place and layer p of
// channel c receives the detail. planes[c] may be null for a channel that is not listed.
void ComputeLevel(T2d_Varray* const planes[3], T2d_Varray& tmp, WaveletLayerStack& stack,
                  const std::vector<int>& channels, const AreaRect& area, const WaveletFilter& filter,
                  int level, int spacing, ParallelColumns* parallel, int imageWidth = -1, int imageHeight = -1);
void ComputeLevel(std::vector<T2d_Varray>& planes, T2d_Varray& tmp, WaveletLayerStack& stack,
                  const std::vector<int>& channels, const AreaRect& area, const WaveletFilter& filter,
                  int level, int spacing, ParallelColumns* parallel);

// Six detail layers and the residual, each the size of the processed range and indexed
// from its origin.
struct WaveletLayers {
    std::array<T2d_Varray, kWaveletLevels> detail;
    T2d_Varray residual;
};

// Decomposes the area of `input`, leaving the input untouched.
WaveletLayers Decompose(const T2d_Varray& input, const AreaRect& area, const WaveletFilter& filter,
                        const std::array<int, kWaveletLevels>& spacings, ParallelColumns* parallel);

}  // namespace corvane
