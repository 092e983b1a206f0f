#pragma once
#include <array>
#include <vector>

#include "state/ParallelColumns.h"
#include "state/T2d_Varray.h"
#include "wavelets/Decomposition.h"
#include "wavelets/WaveletKernel.h"

namespace corvane {

// ---- Layer weights --------------------------------------------------------------------

constexpr int kLayerSliderNeutral = 10;  // slider position of weight 1.0
constexpr int kLayerSliderMin = -50;
constexpr int kLayerSliderMax = 1000;

// Weight of one layer: slider position / 10 (-50..1000 gives -5.0..100.0).
float LayerWeight(int sliderPosition);
std::array<float, kWaveletLevels> LayerWeights(const std::array<int, kWaveletLevels>& sliderPositions);

// ---- Layer-1 statistics and denoise thresholds ----------------------------------------

constexpr int kLayer1HistogramBins = 10001;

// min / max of layer 1 over the processing area, the denoise thresholds and the histogram.
struct Layer1ChannelStats {
    float min = 0.0f;
    float max = 0.0f;
    float lo = 0.0f;
    float hi = 0.0f;
    std::vector<int> histogram;  // kLayer1HistogramBins counts once computed
};
using Layer1Statistics = std::array<Layer1ChannelStats, 3>;

// For channels 0..2: min and max of layer 1 (stack[1][c]) over the area's width x height
// (area-relative, as far as the plane reaches), then the histogram with bin width
// (max - min) / 10000 (0.001 when that is not positive) and bin round((v - min) / width).
// The thresholds are left as they were.
void ComputeLayer1Statistics(const WaveletLayerStack& stack, const AreaRect& area, Layer1Statistics& stats);

// Thresholds from the percentage (0..100): around the first fullest bin a, the smallest
// window a-g..a+g (g >= 1) whose count exceeds total * percentage / 100 gives
// lo = -g * w, hi = g * w with w = (max - min) / 10000. Bins outside the histogram count as
// empty; when the count can never be exceeded the window stops where it covers every bin.
void SetDenoiseThresholds(Layer1ChannelStats& stats, int percentage);
void SetDenoiseThresholds(Layer1Statistics& stats, int percentage);

// A layer-1 value after denoising. 0 stays 0.
// Soft: v > hi -> v - hi; lo < v <= hi -> 0; v <= lo -> v - lo.
// Hard: lo < v < hi -> 0; otherwise v.
float ThresholdLayer1(float v, float lo, float hi, bool soft);

// ---- De-ringing -----------------------------------------------------------------------

// Sum of |p(x, y) - p(x + dx, y + dy)| over the 5 x 5 neighbourhood, read from a stack
// plane of an image width x height. 0 when x < 3 or y < 3, and also where the
// neighbourhood would cross the right or bottom image edge.
float LocalActivity(const T2d_Varray& plane, int width, int height, int x, int y);

// The largest LocalActivity over the given stack planes and all pixels of the image
// (0 for no planes); computed once per finished stack.
float StackActivityMaximum(const std::vector<T2d_Varray>& planes, int width, int height);

// Activity threshold of one side: (300 - trackbarPosition) / 10 * activityMax / 100.
float DeringThreshold(int trackbarPosition, float activityMax);

// ---- Recombination --------------------------------------------------------------------

struct RecombineSettings {
    std::array<float, kWaveletLevels> weight{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::array<bool, kWaveletLevels> layerOn{true, true, true, true, true, true};

    bool denoise = false;  // layer-1 thresholding with the channel's lo / hi
    bool softThreshold = true;

    bool dering = false;
    bool darkSide = true;
    int darkPosition = 10;  // 0..300
    bool brightSide = false;
    int brightPosition = 10;  // 0..300
    float activityMax = 0.0f;  // StackActivityMaximum of the stack
};

// The optional mask: an image-sized plane of values 0..1. Used only when active.
struct RecombineMask {
    const T2d_Varray* plane = nullptr;
    bool active = false;
};

// Recombines every listed channel into stack[0][c], area-relative.
//   residual: the wavelet input planes after level 6 (image coordinates, image-sized);
//   stackPlanes: the stacked image planes LocalActivity reads (may be larger than the image).
// Pixels x = left .. min(left + width, W - 1), y likewise, are written (one column and
// row beyond the decomposed range, which sit in the hidden margin of the display):
//   I = J (residual); for each switched-on layer n in order I += a_n * L_n, or with an
//   active mask I += ((a_n - 1) * M + 1) * L_n; layer 1 thresholded when denoising;
//   then de-ringing pulls I towards J where the local activity exceeds the side's
//   threshold. Accumulation is in single precision, layer 1 first. A layer plane that
//   does not reach a pixel counts as 0 there. Each pixel is independent, so the result is
//   the same with one or two threads.
void Recombine(WaveletLayerStack& stack, const std::vector<T2d_Varray>& residual,
               const std::vector<T2d_Varray>& stackPlanes, const std::vector<int>& channels,
               const AreaRect& area, const RecombineSettings& settings, const Layer1Statistics& stats,
               const RecombineMask& mask, ParallelColumns* parallel);
// The same over planes that may carry a margin beyond the image: the image is their
// top-left imageWidth x imageHeight (-1: the residual plane's size). Null planes are skipped.
void Recombine(WaveletLayerStack& stack, const T2d_Varray* const residual[3], const T2d_Varray* const stackPlanes[3],
               const std::vector<int>& channels, const AreaRect& area, const RecombineSettings& settings,
               const Layer1Statistics& stats, const RecombineMask& mask, ParallelColumns* parallel,
               int imageWidth = -1, int imageHeight = -1);

// The pixel range Recombine writes, in image coordinates.
PixelRange RecombineRange(const AreaRect& area, int imageWidth, int imageHeight);

// Pixels of the area's margin that the display leaves alone: round(levelStep + 5 * multiplicant) + 3,
// from the two spin edits whatever the spacing scheme.
int DisplayMargin(int levelStep, int multiplicant);

// The part of the recombined range that is drawn: the range minus the margin on each side,
// except on a side that lies on the image edge (left or top at 0, right or bottom at the
// last pixel), where the range is drawn to the edge.
PixelRange DrawnRange(const AreaRect& area, int imageWidth, int imageHeight, int margin);

}  // namespace corvane
