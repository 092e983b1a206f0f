/*
 * Measures how much of the truth's detail survives in a picture, ring by radial frequency.
 * Spectrum windows and transforms each region. The picture's spectrum is then turned by a phase
 * ramp for the fractional shift, and the cross spectrum and the truth's power are summed per band.
 * FrequencyAtMtf and MtfAt read the resulting curve by linear interpolation between band centres:
 * the first finds where it drops below a level, and the second reads its value at a frequency.
 */
#include "Mtf.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "make-sample/SampleFft.h"

namespace corvane::bench {

namespace {

using sample::Complex;

// Gives the Hann weight, which is 0 at both ends and 1 in the middle. A single sample gets 1
// instead of a division by zero.
double Hann(int i, int n) { return n > 1 ? 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1)) : 1.0; }

// The region moved by (dx, dy) whole pixels, scaled, mean removed and Hann-windowed, zero-
// padded into a width × height array and transformed.
std::vector<Complex> Spectrum(const Plane& p, const Rect& r, int dx, int dy, double gain, int width, int height) {
    double mean = 0.0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) mean += p.at(x + dx, y + dy);
    mean /= static_cast<double>(r.width()) * r.height();
    // Entries outside the region stay zero and act as padding up to the transform size.
    std::vector<Complex> data(static_cast<size_t>(width) * height);
    for (int y = 0; y < r.height(); ++y) {
        const double wy = Hann(y, r.height());
        for (int x = 0; x < r.width(); ++x)
            data[static_cast<size_t>(y) * width + x] =
                gain * (p.at(r.x0 + x + dx, r.y0 + y + dy) - mean) * wy * Hann(x, r.width());
    }
    sample::Fft2(data, width, height, false);
    return data;
}

}  // namespace

MtfCurve CrossSpectrumMtf(const Plane& image, const Plane& truth, const Rect& region, Shift shift, double gain,
                          int bands) {
    // For example, a 200 × 120 region is padded to 256 × 128.
    const int w = sample::PowerOfTwoAtLeast(region.width()), h = sample::PowerOfTwoAtLeast(region.height());
    const int ix = static_cast<int>(std::lround(shift.x)), iy = static_cast<int>(std::lround(shift.y));
    // lround splits the shift, so 3.7 gives ix = 4 and fx = −0.3. The fraction therefore stays
    // within half a pixel.
    const double fx = shift.x - ix, fy = shift.y - iy;
    const std::vector<Complex> a = Spectrum(image, region, ix, iy, gain, w, h);
    const std::vector<Complex> b = Spectrum(truth, region, 0, 0, 1.0, w, h);
    std::vector<Complex> cross(static_cast<size_t>(bands), Complex(0.0, 0.0));
    std::vector<double> power(static_cast<size_t>(bands), 0.0);
    // The bands are equal-width rings from 0 to 0.5 cycles per pixel. With 50 bands each ring is
    // 0.01 wide.
    const double bandWidth = 0.5 / bands;
    for (int v = 0; v < h; ++v) {
        // Indices above half the size stand for negative frequencies. For example, h = 128 and v =
        // 100 give −28/128.
        const double ny = static_cast<double>(v > h / 2 ? v - h : v) / h;
        for (int u = 0; u < w; ++u) {
            const double nx = static_cast<double>(u > w / 2 ? u - w : u) / w;
            const auto band = static_cast<size_t>(std::hypot(nx, ny) / bandWidth);
            // Corners beyond Nyquist give a band of at least bands and are skipped.
            if (band >= static_cast<size_t>(bands)) continue;
            const size_t i = static_cast<size_t>(v) * w + u;
            // The forward transform takes e^(−2πi f·x): picture(x + s) has the spectrum
            // e^(+2πi f·s) times the picture's.
            const Complex ramp = std::polar(1.0, 2.0 * std::numbers::pi * (nx * fx + ny * fy));
            cross[band] += a[i] * ramp * std::conj(b[i]);
            // Power comes from the truth alone, so a picture equal to the truth scores 1 in every
            // band.
            power[band] += std::norm(b[i]);
        }
    }
    MtfCurve curve;
    for (int band = 0; band < bands; ++band) {
        curve.frequency.push_back((band + 0.5) * bandWidth);
        // A band with no truth power reports 0.
        curve.value.push_back(power[band] > 0.0 ? std::abs(cross[band]) / power[band] : 0.0);
    }
    return curve;
}

double FrequencyAtMtf(const MtfCurve& curve, double level) {
    const size_t n = curve.value.size();
    for (size_t band = 1; band < n; ++band) {
        if (curve.value[band] >= level) continue;
        // If band 1 is already below the level, there is nothing earlier to interpolate from, so
        // its centre is returned.
        if (band == 1) return curve.frequency[1];
        const double a = curve.value[band - 1], b = curve.value[band];
        // t is the fraction of the way from a to b where the line crosses the level. For a = 0.6,
        // b = 0.4 and level 0.5, t = 0.5, halfway between the two centres.
        const double t = (a - level) / (a - b);
        return curve.frequency[band - 1] + t * (curve.frequency[band] - curve.frequency[band - 1]);
    }
    // An empty curve gives 0.
    return n ? curve.frequency.back() : 0.0;
}

double MtfAt(const MtfCurve& curve, double f) {
    const size_t n = curve.value.size();
    if (n == 0) return 0.0;
    // Outside the band centres the end values are held, with no extrapolation.
    if (f <= curve.frequency.front()) return curve.value.front();
    for (size_t i = 1; i < n; ++i) {
        if (f > curve.frequency[i]) continue;
        // With centres 0.105 and 0.115 and values 0.8 and 0.6, f = 0.11 gives t = 0.5 and the
        // value 0.7.
        const double t = (f - curve.frequency[i - 1]) / (curve.frequency[i] - curve.frequency[i - 1]);
        return curve.value[i - 1] + t * (curve.value[i] - curve.value[i - 1]);
    }
    return curve.value.back();
}

}  // namespace corvane::bench
