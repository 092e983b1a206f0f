#include "Scoring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "Resample.h"
#include "make-sample/SampleFft.h"

namespace corvane::bench {

namespace {

using sample::Complex;
using sample::Fft2;
using sample::PowerOfTwoAtLeast;

constexpr int kResolutionBands = 64;    // from 0 to Nyquist
// This is the upper bound on refinement steps in RegisterToTruth.
constexpr int kRefinementSteps = 12;
constexpr double kConverged = 1e-5;     // pixels

double Hann(int i, int n) { return n > 1 ? 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1)) : 1.0; }

// The region, mean removed and Hann-windowed, zero-padded into a power-of-two array.
std::vector<Complex> WindowedSpectrum(const Plane& p, const Rect& r, int width, int height) {
    double mean = 0.0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) mean += p.at(x, y);
    mean /= static_cast<double>(r.width()) * r.height();
    std::vector<Complex> data(static_cast<size_t>(width) * height);
    for (int y = 0; y < r.height(); ++y) {
        const double wy = Hann(y, r.height());
        for (int x = 0; x < r.width(); ++x)
            data[static_cast<size_t>(y) * width + x] = (p.at(r.x0 + x, r.y0 + y) - mean) * wy * Hann(x, r.width());
    }
    Fft2(data, width, height, false);
    return data;
}

// Solves the n × n system a·x = b in place by Gaussian elimination with pivoting;
// false when it is singular.
template <size_t n>
bool Solve(std::array<std::array<double, n>, n> a, std::array<double, n>& b) {
    // a is taken by value, so the caller's matrix stays unchanged. Each pivot column is cleared
    // from every other row, which leaves a diagonal matrix, and dividing b by that diagonal gives
    // x.
    for (size_t c = 0; c < n; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
        // A pivot below 1e-300 counts as singular.
        if (std::abs(a[pivot][c]) < 1e-300) return false;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[r][c] / a[c][c];
            for (size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    for (size_t c = 0; c < n; ++c) b[c] /= a[c][c];
    return true;
}

}  // namespace

Shift PhaseCorrelate(const Plane& image, const Plane& truth, const Rect& region) {
    const int w = PowerOfTwoAtLeast(region.width()), h = PowerOfTwoAtLeast(region.height());
    std::vector<Complex> a = WindowedSpectrum(image, region, w, h);
    const std::vector<Complex> b = WindowedSpectrum(truth, region, w, h);
    for (size_t i = 0; i < a.size(); ++i) {
        const Complex cross = a[i] * std::conj(b[i]);
        const double magnitude = std::abs(cross);
        // Keeping only the phase of each bin makes the inverse transform a sharp peak at the
        // shift. Bins with no magnitude stay 0.
        a[i] = magnitude > 1e-300 ? cross / magnitude : Complex(0.0, 0.0);
    }
    Fft2(a, w, h, true);
    // Indices wrap around, so the neighbours of a peak on an edge are read from the opposite side.
    auto value = [&](int x, int y) { return a[static_cast<size_t>((y + h) % h) * w + (x + w) % w].real(); };
    int px = 0, py = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (value(x, y) > value(px, py)) {
                px = x;
                py = y;
            }
    auto vertex = [](double left, double centre, double right) {
        const double curvature = left - 2.0 * centre + right;
        // The vertex of a parabola through three samples is clamped to half a pixel, and a flat or
        // upward curve gives 0. For samples 0.5, 1.0 and 0.7, the curvature is −0.8 and the offset
        // is 0.5·(−0.2)/(−0.8) = 0.125.
        return curvature < 0.0 ? std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5) : 0.0;
    };
    Shift s;
    // Peaks past half the size stand for negative shifts. For example, w = 256 and px = 250 give
    // −6.
    s.x = (px > w / 2 ? px - w : px) + vertex(value(px - 1, py), value(px, py), value(px + 1, py));
    s.y = (py > h / 2 ? py - h : py) + vertex(value(px, py - 1), value(px, py), value(px, py + 1));
    return s;
}

Shift RegisterToTruth(const Plane& image, const Plane& truth, const Rect& region) {
    Shift s = PhaseCorrelate(image, truth, region);
    Plane moved;
    for (int step = 0; step < kRefinementSteps; ++step) {
        // Each step resamples the original image by the whole current shift, so resampling never
        // stacks on earlier resampling.
        ResampleShifted(image, s, moved);
        // truth ≈ g·I + o + g·δx·∂I/∂x + g·δy·∂I/∂y: linear in (g, o, g·δx, g·δy).
        std::array<std::array<double, 4>, 4> normal{};
        std::array<double, 4> rhs{};
        for (int y = region.y0; y < region.y1; ++y) {
            for (int x = region.x0; x < region.x1; ++x) {
                // The central differences read x ± 1 and y ± 1, so the region must keep one pixel
                // clear of every edge of both planes.
                const std::array<double, 4> j = {moved.at(x, y), 1.0,
                                                 0.5 * (moved.at(x + 1, y) - moved.at(x - 1, y)),
                                                 0.5 * (moved.at(x, y + 1) - moved.at(x, y - 1))};
                const double t = truth.at(x, y);
                for (size_t r = 0; r < 4; ++r) {
                    for (size_t c = 0; c < 4; ++c) normal[r][c] += j[r] * j[c];
                    rhs[r] += j[r] * t;
                }
            }
        }
        // A singular system or a near-zero gain ends refinement at the current shift.
        if (!Solve(normal, rhs) || std::abs(rhs[0]) < 1e-12) break;
        // The unknowns are g·δx and g·δy, so dividing by g gives the step. Each axis moves at most
        // one pixel per step.
        const double dx = std::clamp(rhs[2] / rhs[0], -1.0, 1.0);
        const double dy = std::clamp(rhs[3] / rhs[0], -1.0, 1.0);
        s.x += dx;
        s.y += dy;
        if (std::hypot(dx, dy) < kConverged) break;
    }
    return s;
}

// Fits the least-squares line truth ≈ gain·image + offset over the region. For image 0, 10 with
// truth 5, 25, the variance is 50 and the covariance 100, so gain = 2 and offset = 5.
GainOffset FitGainOffset(const Plane& image, const Plane& truth, const Rect& region) {
    double n = 0, si = 0, st = 0, sii = 0, sit = 0;
    for (int y = region.y0; y < region.y1; ++y) {
        for (int x = region.x0; x < region.x1; ++x) {
            const double i = image.at(x, y), t = truth.at(x, y);
            n += 1;
            si += i;
            st += t;
            sii += i * i;
            sit += i * t;
        }
    }
    GainOffset f;
    const double variance = sii - si * si / n;
    // A flat image gives gain 0, which makes the offset the truth's mean.
    f.gain = variance > 1e-12 ? (sit - si * st / n) / variance : 0.0;
    f.offset = (st - f.gain * si) / n;
    return f;
}

double Psnr(const Plane& image, const Plane& truth, const Rect& region) {
    double sum = 0.0;
    for (int y = region.y0; y < region.y1; ++y)
        for (int x = region.x0; x < region.x1; ++x) {
            const double d = image.at(x, y) - truth.at(x, y);
            sum += d * d;
        }
    const double mse = sum / (static_cast<double>(region.width()) * region.height());
    // Identical pictures give infinity instead of the log of a division by zero.
    if (mse <= 0.0) return std::numeric_limits<double>::infinity();
    // The peak is 255 because of the plane scale. For example, an MSE of 6.5025 gives 40 dB.
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

double ResolutionFigure(const Plane& image, const Plane& truth, const Rect& region) {
    const int w = PowerOfTwoAtLeast(region.width()), h = PowerOfTwoAtLeast(region.height());
    const std::vector<Complex> a = WindowedSpectrum(image, region, w, h);
    const std::vector<Complex> b = WindowedSpectrum(truth, region, w, h);
    std::vector<Complex> cross(kResolutionBands, Complex(0.0, 0.0));
    std::vector<double> power(kResolutionBands, 0.0);
    // The bands span 0 to kTopResolution, so detail above it is never measured.
    const double bandWidth = kTopResolution / kResolutionBands;
    for (int v = 0; v < h; ++v) {
        const double fy = static_cast<double>(v > h / 2 ? v - h : v) / h;
        for (int u = 0; u < w; ++u) {
            const double fx = static_cast<double>(u > w / 2 ? u - w : u) / w;
            const double f = std::hypot(fx, fy);
            const int band = static_cast<int>(f / bandWidth);
            if (band >= kResolutionBands) continue;
            const size_t i = static_cast<size_t>(v) * w + u;
            cross[band] += a[i] * std::conj(b[i]);
            power[band] += std::norm(b[i]);
        }
    }
    // Band 0 holds the (removed) mean and the window's own spread: start above it.
    double previous = 1.0;
    for (int band = 1; band < kResolutionBands; ++band) {
        // Empty bands are skipped, and previous keeps the last measured ratio.
        if (power[band] <= 0.0) continue;
        const double ratio = std::abs(cross[band]) / power[band];
        if (ratio < 0.5) {
            const double centre = (band + 0.5) * bandWidth;
            // Band 1 has no measured band before it, so its centre is returned.
            if (band == 1) return centre;
            const double t = (previous - 0.5) / (previous - ratio);
            // Interpolates from one band width below this centre. For previous 0.6 and ratio 0.4,
            // t = 0.5 and the result is half a band below the centre.
            return centre - bandWidth + t * bandWidth;
        }
        previous = ratio;
    }
    // A ratio that never drops below one half reports the top of the measured range.
    return kTopResolution;
}

ImageScore ScoreAgainstTruth(const Plane& image, const Plane& truth, const Rect& region) {
    ImageScore score;
    score.shift = RegisterToTruth(image, truth, region);
    Plane moved;
    ResampleShifted(image, score.shift, moved);
    // Gain and offset are fitted on the aligned picture. Applying them to every pixel puts it on
    // the truth's levels before PSNR and resolution are measured.
    score.fit = FitGainOffset(moved, truth, region);
    for (double& v : moved.values) v = score.fit.gain * v + score.fit.offset;
    score.psnr = Psnr(moved, truth, region);
    score.resolution = ResolutionFigure(moved, truth, region);
    return score;
}

}  // namespace corvane::bench
