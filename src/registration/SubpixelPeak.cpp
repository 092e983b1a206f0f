/*
 * Finds where a correlation peak lies between cells, either with a parabola per axis through three
 * cells or with Newton steps on the band-limited surface rebuilt from cross-power cells. Each
 * method marks its result found only when the fit bends toward a maximum, and the offsets stay
 * within one pixel of the peak cell.
 */
#include "registration/SubpixelPeak.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace corvane {

std::optional<double> ParabolaVertex(double minus, double centre, double plus, bool maximum) {
    // bend is the second difference, and a NaN bend also fails the test below. Example: 1, 3, 2
    // give bend −3 and vertex 0.5·(1−2)/−3 ≈ 0.17, toward the larger neighbour.
    const double bend = minus - 2 * centre + plus;
    if (maximum ? !(bend < 0) : !(bend > 0)) return std::nullopt;
    return std::clamp(0.5 * (minus - plus) / bend, -0.5, 0.5);
}

PeakOffset ParabolicPeakOffset(const T2d_Varray& surface, int n, int px, int py) {
    PeakOffset r;
    if (n < 3) return r;
    const double c = surface[px][py];
    // Neighbours wrap modulo n, so px and py must lie in 0..n−1; a peak at cell 0 takes cell n−1
    // as its left neighbour.
    const std::optional<double> fx = ParabolaVertex(surface[(px + n - 1) % n][py], c, surface[(px + 1) % n][py], true);
    const std::optional<double> fy = ParabolaVertex(surface[px][(py + n - 1) % n], c, surface[px][(py + 1) % n], true);
    r.x = fx.value_or(0);
    r.y = fy.value_or(0);
    // One axis can fit while the other stays 0.
    r.found = fx || fy;
    return r;
}

PeakOffset RefineBandLimitedPeak(const std::vector<CrossPowerCell>& cells, int count, int n, int px, int py) {
    constexpr int kMaxFrequency = 256;
    constexpr int kSteps = 5;
    if (count <= 0 || n < 4) return {};
    const double w = 2 * std::numbers::pi / n;
    // The peak cell as a signed position, so that the phases stay small numbers.
    const double x0 = px > n / 2 ? px - n : px, y0 = py > n / 2 ? py - n : py;
    std::array<double, 2 * kMaxFrequency + 1> cx, sx, cy, sy;
    double dx = 0, dy = 0;
    for (int step = 0; step < kSteps; ++step) {
        // Phase factors per frequency: e^(iω k x) = cos + i sin, separable in x and y.
        const double x = x0 + dx, y = y0 + dy;
        // Only frequencies −n/2 up to min(n/2−1, 256) are tabled, at index k + 256; every cell's
        // kx and ky must fall in that range.
        for (int k = -n / 2; k < n / 2 && k <= kMaxFrequency; ++k) {
            cx[k + kMaxFrequency] = std::cos(w * k * x);
            sx[k + kMaxFrequency] = std::sin(w * k * x);
            cy[k + kMaxFrequency] = std::cos(w * k * y);
            sy[k + kMaxFrequency] = std::sin(w * k * y);
        }
        double gx = 0, gy = 0, hxx = 0, hyy = 0, hxy = 0;
        for (int i = 0; i < count; ++i) {
            const CrossPowerCell& cell = cells[i];
            const int ix = cell.kx + kMaxFrequency, iy = cell.ky + kMaxFrequency;
            const double cs = cx[ix] * cy[iy] - sx[ix] * sy[iy];  // cos θ
            const double sn = sx[ix] * cy[iy] + cx[ix] * sy[iy];  // sin θ
            const double a = cell.re * cs + cell.im * sn;         // the value's share
            const double b = cell.im * cs - cell.re * sn;         // its derivative along θ
            gx += cell.kx * b;
            gy += cell.ky * b;
            hxx += cell.kx * cell.kx * a;
            hyy += cell.ky * cell.ky * a;
            hxy += cell.kx * cell.ky * a;
        }
        // c' = w·g, c'' = −w²·h: the Newton step −(c'')⁻¹ c' = (h⁻¹ g) / w.
        const double det = hxx * hyy - hxy * hxy;
        // h must be positive definite, meaning the surface bends down in every direction;
        // otherwise no fraction is given.
        if (!(hxx > 0 && det > 0)) return {};
        double ux = (hyy * gx - hxy * gy) / det / w;
        double uy = (hxx * gy - hxy * gx) / det / w;
        // Each step is held to half a pixel. A total beyond one pixel is rejected, and steps under
        // 1e-4 end the loop early.
        ux = std::clamp(ux, -0.5, 0.5);
        uy = std::clamp(uy, -0.5, 0.5);
        dx += ux;
        dy += uy;
        if (std::abs(dx) > 1 || std::abs(dy) > 1) return {};
        if (std::abs(ux) < 1e-4 && std::abs(uy) < 1e-4) break;
    }
    // After five steps the last estimate is returned as found, even without converging.
    return {dx, dy, true};
}

}  // namespace corvane
