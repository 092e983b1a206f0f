#pragma once
#include <array>
#include <string>

namespace corvane {

// Number of detail layers; the residual comes after the last one.
constexpr int kWaveletLevels = 6;

// ---- Default 5 x 5 kernel -------------------------------------------------------------

// 25 whole-number taps as entered in the filter editor, index (dy + 2) * 5 + (dx + 2):
// the tap named FilterXY (X = dx + 2, Y = dy + 2) sits at index Y * 5 + X.
using KernelIntegers = std::array<int, 25>;

// Centre 50, the eight neighbours 6, the outer ring 0 (the "Reset" values).
KernelIntegers DefaultKernelIntegers();

// The normalised kernel: each integer divided by the sum of all 25 (by 1 when that sum is 0).
// Negative entries count in the sum; the convolution later skips every tap that is not > 0.
struct DefaultKernel {
    std::array<float, 25> weight{};
    float at(int dx, int dy) const { return weight[(dy + 2) * 5 + (dx + 2)]; }
};
DefaultKernel MakeDefaultKernel(const KernelIntegers& taps);

// The centre weight in whole percent, as shown next to the editor ("centre :" + value + " %").
int CentrePercent(const DefaultKernel& kernel);

// ---- Gaussian kernels -----------------------------------------------------------------

constexpr int kGaussianReach = 40;  // taps are indexed -40..40

// One level's 1-D kernel, used along x and then along y.
struct GaussianLevelKernel {
    std::array<float, 2 * kGaussianReach + 1> tap{};  // tap[i + 40] for i = -40..40
    int halfWidth = 0;                                // taps -halfWidth..halfWidth are applied
    float at(int i) const { return tap[i + kGaussianReach]; }
};

struct GaussianParameters {
    std::array<double, kWaveletLevels> layerWidth{0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
    double exponent = 2.0;  // applied to the distance in tap units; 0.5..5
    int levelStep = 1;      // "Initial Layer"
    int multiplicant = 0;   // "Step Increment"
};

struct GaussianKernels {
    std::array<GaussianLevelKernel, kWaveletLevels> level;
};

// Builds the six kernels. The tap distance unit d starts at min(levelStep, 2) and grows
// by multiplicant per level; the half-width becomes the smallest k >= 1 whose weight
// before normalisation is below 0.001, or min(10 d, 40) when no such k exists.
GaussianKernels MakeGaussianKernels(const GaussianParameters& params);

// The exponent is kept within 0.5..5.
double ClampGaussianExponent(double exponent);

// "Set layers": width n = gauss * (start + (n - 1) * step), with a gauss of 0 taken as 0.05.
std::array<double, kWaveletLevels> GaussianLayerWidths(double gauss, double start, double step);

// The percentage of the 2-D Gaussian of width gauss that falls on its centre.
int GaussianCentrePercent(double gauss);

// "centre :" + the percentage, then each level's half-width after a blank.
std::string GaussianCentreLabel(double gauss, const GaussianKernels& kernels);

// ---- Layer spacing --------------------------------------------------------------------

enum class SpacingScheme { Dyadic, Linear };

// Tap spacing of each level: 1, 2, 4 .. 32 (dyadic) or levelStep + multiplicant * (p - 1)
// (linear). The dyadic scheme ignores both numbers.
std::array<int, kWaveletLevels> LayerSpacings(SpacingScheme scheme, int levelStep, int multiplicant);

// "p : s" for level p (1..6) and spacing s.
std::string LayerCaption(int level, int spacing);
std::array<std::string, kWaveletLevels> LayerCaptions(const std::array<int, kWaveletLevels>& spacings);

}  // namespace corvane
