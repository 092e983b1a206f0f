#include "MoonScene.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <thread>

#include "MoonSurface.h"

namespace corvane::sample {

namespace {

constexpr int kTaper = 16;  // pixels over which the canvas edge fades to the mean level
constexpr int kGuard = 8;   // pixels between the taper and the farthest frame edge

double Smoothstep(double a) {
    a = std::clamp(a, 0.0, 1.0);
    return a * a * (3.0 - 2.0 * a);
}

// The weights that reduce two samples per pixel to one with the optics' Gaussian: pixel
// i takes samples 2i + k, k = −3 … 4, which lie at i + k / 2 − 0.25.
struct Reduction {
    static constexpr int kFirst = -3;
    static constexpr int kTaps = 8;
    double weights[kTaps];

    Reduction() {
        double sum = 0.0;
        for (int t = 0; t < kTaps; ++t) {
            const double offset = (kFirst + t) / 2.0 - 0.25;
            weights[t] = std::exp(-0.5 * offset * offset / (MoonScene::kOpticsSigma * MoonScene::kOpticsSigma));
            sum += weights[t];
        }
        for (double& w : weights) w /= sum;
    }

    // out[i · outStride] from in[j · inStride], j = 0 … 2 · count − 1, edges repeated.
    void Apply(const float* in, ptrdiff_t inStride, int count, float* out, ptrdiff_t outStride) const {
        const int last = 2 * count - 1;
        for (int i = 0; i < count; ++i) {
            double sum = 0.0;
            for (int t = 0; t < kTaps; ++t) sum += weights[t] * in[std::clamp(2 * i + kFirst + t, 0, last) * inStride];
            out[i * outStride] = static_cast<float>(sum);
        }
    }
};

}  // namespace

MoonScene::MoonScene(int width, int height, bool colour, uint64_t seed, double reach)
    : width_(width), height_(height), colour_(colour) {
    assert(width > 0 && height > 0 && reach >= 0.0);
    // The surface itself covers the largest reach (a quarter of the smaller side), so the
    // scene does not depend on the reach asked for; the canvas covers the reach asked for.
    const double largestReach = 0.25 * std::min(width, height);
    margin_ = static_cast<int>(std::ceil(std::min(reach, largestReach))) + kTaper + kGuard;
    surface_ = std::make_unique<MoonSurface>(width, height, colour, seed, largestReach + kTaper + kGuard + 4.0);
    const int areaWidth = width + 2 * margin_, areaHeight = height + 2 * margin_;
    const int channels = colour ? 3 : 1;

    // Samples at half-pixel steps: canvas pixel i covers samples 2i and 2i + 1, at
    // i ∓ 0.25 in frame 0's coordinates shifted by the margin. Rows are split between
    // two threads; every sample is computed the same way on either.
    const int fineWidth = 2 * areaWidth, fineHeight = 2 * areaHeight;
    std::vector<std::vector<float>> fine(static_cast<size_t>(channels),
                                         std::vector<float>(static_cast<size_t>(fineWidth) * fineHeight));
    auto renderRows = [&](int first, int step) {
        float rgb[3];
        for (int b = first; b < fineHeight; b += step) {
            const double y = b / 2.0 - 0.25 - margin_;
            for (int a = 0; a < fineWidth; ++a) {
                surface_->Shade(a / 2.0 - 0.25 - margin_, y, rgb);
                const size_t at = static_cast<size_t>(b) * fineWidth + a;
                if (colour)
                    for (int c = 0; c < 3; ++c) fine[c][at] = rgb[c];
                else
                    fine[0][at] = rgb[1];
            }
        }
    };
    std::thread helper(renderRows, 1, 2);
    renderRows(0, 2);
    helper.join();

    // Optics and pixels: the Gaussian along rows, then along columns, halving each.
    const Reduction reduction;
    canvasWidth_ = PowerOfTwoAtLeast(areaWidth);
    canvasHeight_ = PowerOfTwoAtLeast(areaHeight);
    std::vector<float> across(static_cast<size_t>(areaWidth) * fineHeight);
    std::vector<float> area(static_cast<size_t>(areaWidth) * areaHeight);
    for (int c = 0; c < channels; ++c) {
        for (int b = 0; b < fineHeight; ++b)
            reduction.Apply(&fine[c][static_cast<size_t>(b) * fineWidth], 1, areaWidth,
                            &across[static_cast<size_t>(b) * areaWidth], 1);
        for (int i = 0; i < areaWidth; ++i) reduction.Apply(&across[i], areaWidth, areaHeight, &area[i], areaWidth);
        std::vector<float>().swap(fine[c]);

        // The canvas: the area faded to its mean over its outer kTaper pixels, and the
        // mean beyond, so that the periodic picture the spectrum describes has no seam.
        double mean = 0.0;
        for (float v : area) mean += v;
        mean /= static_cast<double>(area.size());
        std::vector<Complex> canvas(static_cast<size_t>(canvasWidth_) * canvasHeight_, Complex(mean, 0.0));
        auto fade = [](int i, int n) { return Smoothstep((std::min(i, n - 1 - i) + 0.5) / kTaper); };
        for (int j = 0; j < areaHeight; ++j) {
            const double fy = fade(j, areaHeight);
            for (int i = 0; i < areaWidth; ++i) {
                const double v = area[static_cast<size_t>(j) * areaWidth + i];
                canvas[static_cast<size_t>(j) * canvasWidth_ + i] = mean + (v - mean) * fy * fade(i, areaWidth);
            }
        }
        Fft2(canvas, canvasWidth_, canvasHeight_, false);
        // A half-pixel move of the Nyquist terms is ambiguous; the optics left them near 0.
        for (int j = 0; j < canvasHeight_; ++j) canvas[static_cast<size_t>(j) * canvasWidth_ + canvasWidth_ / 2] = 0.0;
        for (int i = 0; i < canvasWidth_; ++i) canvas[static_cast<size_t>(canvasHeight_ / 2) * canvasWidth_ + i] = 0.0;
        spectra_.push_back(std::move(canvas));
    }
}

MoonScene::~MoonScene() = default;

double MoonScene::SpareReach(int width, int height, double reach, double wanted) {
    const double largestReach = 0.25 * std::min(width, height);
    const int margin = static_cast<int>(std::ceil(std::min(reach, largestReach))) + kTaper + kGuard;
    const int canvasWidth = PowerOfTwoAtLeast(width + 2 * margin);
    const int canvasHeight = PowerOfTwoAtLeast(height + 2 * margin);
    const int spare = std::min((canvasWidth - width) / 2, (canvasHeight - height) / 2) - kTaper - kGuard;
    return std::max(reach, std::min({wanted, largestReach, static_cast<double>(spare)}));
}

void MoonScene::RenderWindow(double dx, double dy, int x0, int y0, int w, int h, RgbImage& out) const {
    out.resize(w, h);
    // Moving the content by (dx, dy) multiplies frequency (u, v) by e^(−2πi (u dx + v dy)).
    auto ramp = [](int n, double shift) {
        std::vector<Complex> r(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            const int f = k <= n / 2 ? k : k - n;
            r[k] = std::polar(1.0, -2.0 * std::numbers::pi * f * shift / n);
        }
        return r;
    };
    const std::vector<Complex> rampX = ramp(canvasWidth_, dx), rampY = ramp(canvasHeight_, dy);
    std::vector<Complex> work(spectra_[0].size());
    auto moved = [&](const std::vector<Complex>& first, const std::vector<Complex>* second) {
        // Two real pictures in one transform: the first comes back as the real part, the
        // second as the imaginary part.
        for (int j = 0; j < canvasHeight_; ++j) {
            const size_t row = static_cast<size_t>(j) * canvasWidth_;
            for (int i = 0; i < canvasWidth_; ++i) {
                const Complex s = second ? first[row + i] + Complex(0.0, 1.0) * (*second)[row + i] : first[row + i];
                work[row + i] = s * rampX[i] * rampY[j];
            }
        }
        Fft2(work, canvasWidth_, canvasHeight_, true);
    };
    // Window pixel (x, y) is canvas pixel (x0 + x + margin_, y0 + y + margin_), wrapped:
    // the canvas is one period of the picture.
    std::vector<int> columns(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) columns[x] = ((x0 + x + margin_) % canvasWidth_ + canvasWidth_) % canvasWidth_;
    auto copy = [&](int channel, bool imaginary) {
        for (int y = 0; y < h; ++y) {
            const int row = ((y0 + y + margin_) % canvasHeight_ + canvasHeight_) % canvasHeight_;
            const Complex* in = &work[static_cast<size_t>(row) * canvasWidth_];
            float* o = out.row(y);
            for (int x = 0; x < w; ++x) {
                const Complex& c = in[columns[x]];
                const auto v = static_cast<float>(imaginary ? c.imag() : c.real());
                if (channel < 0)
                    o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = v;
                else
                    o[3 * x + channel] = v;
            }
        }
    };
    if (!colour_) {
        moved(spectra_[0], nullptr);
        copy(-1, false);
        return;
    }
    moved(spectra_[0], &spectra_[1]);
    copy(0, false);
    copy(1, true);
    moved(spectra_[2], nullptr);
    copy(2, false);
}

bool MoonScene::IsSky(double x, double y) const { return surface_->IsSky(x, y); }
double MoonScene::SunElevation(double x, double y) const { return surface_->SunElevation(x, y); }
size_t MoonScene::craterCount() const { return surface_->craterCount(); }

}  // namespace corvane::sample
