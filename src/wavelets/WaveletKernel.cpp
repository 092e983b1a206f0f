/*
 * Builds the convolution kernels and layer spacings that the wavelet stage uses. These are the 5 ×
 * 5 default kernel, normalised from the editor's integers, and six 1-D Gaussian kernels whose tap
 * unit and width follow the layer settings. It also builds the centre labels and level captions
 * shown beside them. The functions share no state, so a caller rebuilds a kernel whenever the
 * controls it depends on change.
 */
#include "wavelets/WaveletKernel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "state/Rounding.h"

namespace corvane {

KernelIntegers DefaultKernelIntegers() {
    KernelIntegers taps{};
    // The inner 3 × 3 gets 6 and the centre 50, so the sum is 8 × 6 + 50 = 98 and the normalised
    // centre is 50 / 98, which CentrePercent shows as about 51.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) taps[(dy + 2) * 5 + (dx + 2)] = 6;
    taps[12] = 50;
    return taps;
}

DefaultKernel MakeDefaultKernel(const KernelIntegers& taps) {
    // The sum is kept in long long so that 25 large spin values cannot overflow int. A zero sum,
    // including one where negative taps cancel positive ones, divides by 1 and leaves the raw
    // integers as weights.
    long long sum = 0;
    for (int v : taps) sum += v;
    const double divisor = sum == 0 ? 1.0 : static_cast<double>(sum);
    DefaultKernel kernel;
    for (size_t i = 0; i < taps.size(); ++i)
        kernel.weight[i] = static_cast<float>(taps[i] / divisor);
    return kernel;
}

int CentrePercent(const DefaultKernel& kernel) {
    return RoundInt(kernel.at(0, 0) * 100.0);
}

double ClampGaussianExponent(double exponent) { return std::clamp(exponent, 0.5, 5.0); }

GaussianKernels MakeGaussianKernels(const GaussianParameters& params) {
    constexpr double pi = std::numbers::pi;
    const double gamma = params.exponent;
    GaussianKernels out;
    // The unit d is capped at 2 before the per-level increments. A LevelStep of 5 with
    // Multiplicant 1 gives d = 2, 3, 4, 5, 6, 7.
    int d = std::min(params.levelStep, 2);
    for (int p = 0; p < kWaveletLevels; ++p) {
        if (p > 0) d += params.multiplicant;
        GaussianLevelKernel& k = out.level[p];
        const double sigma = std::max(params.layerWidth[p] * 2.35, 0.05);
        k.tap.fill(0.0f);
        // A unit below 1 (a zero or negative step) has no meaningful table: keep the centre only.
        if (d < 1) {
            k.tap[kGaussianReach] = 1.0f;
            k.halfWidth = 0;
            continue;
        }
        k.halfWidth = std::min(10 * d, kGaussianReach);
        std::array<double, 2 * kGaussianReach + 1> w{};
        double total = 0.0;
        // Weights are computed out to 20 d taps (at most 40), although only halfWidth of them are
        // applied, and all of them enter the normalising total. Because the walk goes from the
        // outside in, the last i whose weight is below 0.001 wins. Example: width 0.1 with d = 1
        // gives sigma 0.235, a weight of 0.046 at i = 1 and about 1e-5 at i = 2, so halfWidth is
        // 2.
        for (int i = std::min(20 * d, kGaussianReach); i >= 0; --i) {
            const double e = std::pow(static_cast<double>(i) / d, gamma);
            const double v = std::exp(-e / (2.0 * pi * sigma * sigma)) / std::sqrt(2.0 * pi * sigma);
            w[kGaussianReach + i] = w[kGaussianReach - i] = v;
            total += i == 0 ? v : 2.0 * v;
            if (i > 0 && v < 0.001) k.halfWidth = i;
        }
        for (size_t i = 0; i < w.size(); ++i) k.tap[i] = static_cast<float>(w[i] / total);
    }
    return out;
}

std::array<double, kWaveletLevels> GaussianLayerWidths(double gauss, double start, double step) {
    if (gauss == 0.0) gauss = 0.05;
    std::array<double, kWaveletLevels> widths{};
    // Example: gauss 0.1, start 1 and step 0.5 give 0.10, 0.15, 0.20, 0.25, 0.30, 0.35.
    for (int n = 1; n <= kWaveletLevels; ++n) widths[n - 1] = gauss * (start + (n - 1) * step);
    return widths;
}

int GaussianCentrePercent(double gauss) {
    constexpr double pi = std::numbers::pi;
    const double a0 = gauss * 2.35;
    const double norm = 2.0 * pi * a0 * a0;
    double total = 0.0;
    for (int i = -kGaussianReach; i <= kGaussianReach; ++i)
        for (int j = -kGaussianReach; j <= kGaussianReach; ++j)
            total += std::exp(-(i * i + j * j) / norm) / norm;
    return RoundInt(1.0 / norm / total * 100.0);
}

std::string GaussianCentreLabel(double gauss, const GaussianKernels& kernels) {
    std::string label = "centre :" + std::to_string(GaussianCentrePercent(gauss));
    for (const GaussianLevelKernel& k : kernels.level) {
        label += ' ';
        label += std::to_string(k.halfWidth);
    }
    return label;
}

std::array<int, kWaveletLevels> LayerSpacings(SpacingScheme scheme, int levelStep, int multiplicant) {
    std::array<int, kWaveletLevels> s{};
    for (int p = 1; p <= kWaveletLevels; ++p)
        s[p - 1] = scheme == SpacingScheme::Dyadic ? 1 << (p - 1) : levelStep + multiplicant * (p - 1);
    return s;
}

std::string LayerCaption(int level, int spacing) {
    return std::to_string(level) + " : " + std::to_string(spacing);
}

std::array<std::string, kWaveletLevels> LayerCaptions(const std::array<int, kWaveletLevels>& spacings) {
    std::array<std::string, kWaveletLevels> captions;
    for (int p = 1; p <= kWaveletLevels; ++p) captions[p - 1] = LayerCaption(p, spacings[p - 1]);
    return captions;
}

}  // namespace corvane
