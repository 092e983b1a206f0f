#include "Resample.h"

#include <array>
#include <cmath>
#include <numbers>

namespace corvane::bench {

namespace {

constexpr int kTaps = 6;

// The taps of one axis: for output index i, source indices first + i … first + i + 5
// with the same six weights for every i (the shift is the same everywhere).
struct Axis {
    int first = 0;
    std::array<double, kTaps> weights{};
};

Axis AxisFor(double shift) {
    Axis a;
    const double whole = std::floor(shift);
    const double frac = shift - whole;
    a.first = static_cast<int>(whole) - 2;
    for (int t = 0; t < kTaps; ++t) a.weights[t] = Lanczos3(frac - (t - 2));
    return a;
}

// One axis of the move over `count` samples `stride` apart.
void Pass(const double* in, double* out, int count, ptrdiff_t stride, const Axis& a) {
    for (int i = 0; i < count; ++i) {
        const int first = i + a.first;
        double sum = 0.0, weight = 0.0;
        if (first >= 0 && first + kTaps <= count) {
            for (int t = 0; t < kTaps; ++t) sum += a.weights[t] * in[(first + t) * stride];
            for (int t = 0; t < kTaps; ++t) weight += a.weights[t];
        } else {
            for (int t = 0; t < kTaps; ++t) {
                const int j = first + t;
                if (j < 0 || j >= count) continue;
                sum += a.weights[t] * in[j * stride];
                weight += a.weights[t];
            }
        }
        out[i * stride] = std::abs(weight) > 1e-6 ? sum / weight : 0.0;
    }
}

}  // namespace

double Lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-12) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

void ResampleShifted(const Plane& in, Shift shift, Plane& out) {
    const Axis ax = AxisFor(shift.x), ay = AxisFor(shift.y);
    Plane across(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        Pass(&in.values[static_cast<size_t>(y) * in.width], &across.values[static_cast<size_t>(y) * in.width],
             in.width, 1, ax);
    out = Plane(in.width, in.height);
    for (int x = 0; x < in.width; ++x) Pass(&across.values[x], &out.values[x], in.height, in.width, ay);
}

}  // namespace corvane::bench
