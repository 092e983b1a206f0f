// The wavelet stage end to end on a generated planet whose sharp picture is known: a
// blurred, slightly noisy "stack" is loaded as a single image, sharpened with weights on
// the finest layers and compared with the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "input/PngFile.h"
#include "make-sample/Synth.h"
#include "support/EngineFixture.h"
#include "wavelets/Decomposition.h"
#include "wavelets/Recombination.h"
#include "wavelets/WaveletStage.h"

namespace corvane::test {
namespace {

constexpr int kSide = 256;

using Plane = std::vector<double>;  // row-major kSide x kSide, 0..255 scale

using Spectra = std::vector<std::vector<std::complex<double>>>;

// Spectrum of every row (mean removed, Hann window), bins 0..kSide/2.
Spectra RowSpectra(const Plane& p) {
    const double pi = std::acos(-1.0);
    Spectra out(kSide, std::vector<std::complex<double>>(kSide / 2 + 1));
    std::vector<double> row(kSide);
    for (int y = 0; y < kSide; ++y) {
        double mean = 0;
        for (int x = 0; x < kSide; ++x) mean += p[y * kSide + x];
        mean /= kSide;
        for (int x = 0; x < kSide; ++x)
            row[x] = (p[y * kSide + x] - mean) * (0.5 - 0.5 * std::cos(2 * pi * x / (kSide - 1)));
        for (int f = 0; f <= kSide / 2; ++f) {
            std::complex<double> sum = 0;
            for (int x = 0; x < kSide; ++x) sum += row[x] * std::polar(1.0, -2 * pi * f * x / kSide);
            out[y][f] = sum;
        }
    }
    return out;
}

// The resolution figure: the lowest spatial frequency (cycles per pixel) where the image
// passes less than half of the truth. What passes at a frequency is the image's spectrum
// projected on the truth's, |sum I conj(T)| / sum |T|^2 over the rows, so noise, which is
// unrelated to the truth, averages out instead of posing as detail.
double ResolutionFigure(const Plane& image, const Spectra& truth) {
    const Spectra img = RowSpectra(image);
    for (int f = 1; f <= kSide / 2; ++f) {
        std::complex<double> cross = 0;
        double power = 0;
        for (int y = 0; y < kSide; ++y) {
            cross += img[y][f] * std::conj(truth[y][f]);
            power += std::norm(truth[y][f]);
        }
        if (std::abs(cross) < 0.5 * power) return static_cast<double>(f) / kSide;
    }
    return 0.5;
}

// How much the layer weights raise white noise: the standard deviation of unit white
// noise after decomposition and recombination with these weights.
double WhiteNoiseGain(const std::array<int, kWaveletLevels>& positions, const std::array<int, kWaveletLevels>& spacings) {
    T2d_Varray noise(kSide, kSide);
    sample::Random rng(5);
    for (int x = 0; x < kSide; ++x)
        for (int y = 0; y < kSide; ++y) noise[x][y] = static_cast<float>(rng.Gaussian());
    const WaveletLayers layers = Decompose(noise, {0, 0, kSide, kSide}, WaveletFilter{}, spacings, nullptr);
    const auto weights = LayerWeights(positions);
    double sum2 = 0;
    int n = 0;
    for (int x = 64; x < kSide - 64; ++x)
        for (int y = 64; y < kSide - 64; ++y) {
            double v = layers.residual[x][y];
            for (int p = 0; p < kWaveletLevels; ++p) v += weights[p] * layers.detail[p][x][y];
            sum2 += v * v;
            ++n;
        }
    return std::sqrt(sum2 / n);
}

// Noise: the standard deviation over a corner of dark sky.
double NoiseEstimate(const Plane& p) {
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = 4; y < 28; ++y)
        for (int x = 4; x < 28; ++x) {
            const double v = p[y * kSide + x];
            sum += v;
            sum2 += v * v;
            ++n;
        }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, sum2 / n - mean * mean));
}

Plane Green(const sample::RgbImage& img) {
    Plane p(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) p[y * kSide + x] = img.pixel(x, y)[1];
    return p;
}

Plane Green(const Image48& img) {
    Plane p(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) p[y * kSide + x] = img.row(y)[x * 3 + 1] / 257.0;
    return p;
}

class SharpeningTest : public EngineFixture {};

TEST_F(SharpeningTest, WeightsOnTheFineLayersRecoverResolutionAtABoundedNoiseCost) {
    sample::SampleScene scene(kSide, kSide, false, 3);
    sample::RgbImage truth;
    scene.Render(0, 0, truth);
    const Spectra truthSpectrum = RowSpectra(Green(truth));

    // The "stack": seeing blur and the little noise that is left after averaging frames.
    sample::RgbImage stacked = truth;
    sample::GaussianBlur(stacked, 1.4);
    sample::Random rng(11);
    for (float& v : stacked.samples()) v += static_cast<float>(0.5 * rng.Gaussian());
    Image48 deep;
    sample::ToImage48(stacked, deep);
    const auto file = dir / "stack.png";
    WritePng16(file, deep, kSide, kSide, "test");
    state().batchMode = true;
    ASSERT_EQ(engine->Select({file.string()}), SelectionOutcome::SingleImage);
    TabSheet4Enter(ctx());
    const Plane before = Green(state().resultImage16);

    const std::array<int, kWaveletLevels> positions{40, 30, 20, 10, 10, 10};
    SetLayerSliderPositions(controls(), positions);
    Calc_Waveletlayers(ctx());
    ASSERT_TRUE(CALL_DOALL(ctx()));
    const Plane after = Green(state().resultImage16);

    const double resBefore = ResolutionFigure(before, truthSpectrum);
    const double resAfter = ResolutionFigure(after, truthSpectrum);
    const double noiseBefore = NoiseEstimate(before), noiseAfter = NoiseEstimate(after);
    const double gain = WhiteNoiseGain(positions, CurrentSpacings(controls()));
    std::printf("resolution figure %.4f -> %.4f cycles/pixel; noise %.3f -> %.3f (white-noise gain of the "
                "weights %.2f)\n", resBefore, resAfter, noiseBefore, noiseAfter, gain);
    EXPECT_GT(resAfter, resBefore * 1.3);
    // The stage adds no noise of its own (tiles, rendering): the sky's noise grows by no
    // more than the weights raise white noise, with 15 % for estimating a deviation from
    // 576 pixels of 16-bit samples.
    EXPECT_LE(noiseAfter, noiseBefore * gain * 1.15);
}

}  // namespace
}  // namespace corvane::test
