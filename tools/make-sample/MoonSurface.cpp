#include "MoonSurface.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace corvane::sample {

namespace {

// Purposes for Random::Stream, apart from the planet's.
constexpr uint64_t kLayoutPurpose = 21;
constexpr uint64_t kCraterPurpose = 22;
constexpr uint64_t kMariaPurpose = 23;
constexpr uint64_t kTexturePurpose = 24;
constexpr uint64_t kReliefPurpose = 25;

constexpr double kCellSize = 8.0;           // grid cell side, surface pixels
constexpr double kCraterDensity = 0.09;     // N(> D) per square pixel = density / D²
constexpr double kMinDiameter = 3.0;        // pixels
constexpr double kMaxDiameterShare = 0.28;  // of the smaller frame side
constexpr double kRimInner = 0.22;          // rim half-widths in radii, inside and outside
constexpr double kRimOuter = 0.5;
constexpr double kMinRimWidth = 1.0;        // pixels: nothing sharper than the optics pass
constexpr double kShadowReach = 2.2;        // exterior shadows end here, in radii
constexpr double kShadowFade = 0.3;         // and fade out over this much before
constexpr double kShadowSoftness = 1.5;     // pixels across a shadow edge
constexpr double kLimbWidth = 1.5;          // soft limb, pixels
constexpr double kLevel = 215.0;            // flat highland of albedo 1 under a high sun
constexpr double kHighlandAlbedo = 1.0;
constexpr double kMariaAlbedo = 0.6;
constexpr double kBrightnessKnee = 0.15;    // μ0 / (μ0 + knee): a lunar-like falloff
constexpr double kAmbient = 0.02;           // light scattered into shadows on the day side
constexpr double kIncidenceKnee = 0.01;     // softness of the turn from lit to unlit slopes
constexpr double kMaxElevation = 45.0 * std::numbers::pi / 180.0;  // far from the terminator
constexpr double kElevationScale = 0.3;     // of the diagonal: the sun climbs 63 % of the way

double Smoothstep(double a) {
    a = std::clamp(a, 0.0, 1.0);
    return a * a * (3.0 - 2.0 * a);
}

// (1 − u²)² inside |u| < 1: a compact bump with a continuous slope; `slope` gets d/du.
double Bump(double u, double& slope) {
    if (u <= -1.0 || u >= 1.0) {
        slope = 0.0;
        return 0.0;
    }
    const double a = 1.0 - u * u;
    slope = -4.0 * u * a;
    return a * a;
}

}  // namespace

// Value noise on an integer lattice with the quintic fade, and its gradient. The lattice
// values come from tables (a permutation and 1024 values, Perlin's construction), which
// is several times faster than hashing every node; the pattern repeats every 1024 cells.
MoonSurface::Noise::Noise(uint64_t seed, uint64_t purpose) {
    Random rng = Random::Stream(seed, purpose);
    for (int i = 0; i < kSize; ++i) {
        permutation_[i] = static_cast<uint16_t>(i);
        values_[i] = rng.Uniform(-1.0, 1.0);
    }
    for (int i = kSize - 1; i > 0; --i)
        std::swap(permutation_[i], permutation_[static_cast<int>(rng.Uniform() * (i + 1))]);
}

MoonSurface::NoiseSample MoonSurface::Noise::operator()(double x, double y) const {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto ix = static_cast<int64_t>(fx);
    const auto iy = static_cast<int64_t>(fy);
    auto node = [this](int64_t i, int64_t j) {
        return values_[permutation_[(permutation_[i & kMask] + j) & kMask]];
    };
    const double tx = x - fx, ty = y - fy;
    const double ux = tx * tx * tx * (tx * (tx * 6.0 - 15.0) + 10.0);
    const double uy = ty * ty * ty * (ty * (ty * 6.0 - 15.0) + 10.0);
    const double dux = 30.0 * tx * tx * (tx - 1.0) * (tx - 1.0);
    const double duy = 30.0 * ty * ty * (ty - 1.0) * (ty - 1.0);
    const double n00 = node(ix, iy), n10 = node(ix + 1, iy);
    const double n01 = node(ix, iy + 1), n11 = node(ix + 1, iy + 1);
    const double a = n00 + (n10 - n00) * ux;
    const double b = n01 + (n11 - n01) * ux;
    return {a + (b - a) * uy, ((n10 - n00) + ((n11 - n01) - (n10 - n00)) * uy) * dux, (b - a) * duy};
}

double MoonSurface::Maria(double sx, double sy) const {
    const double n = 0.65 * maria_[0](sx / mariaScale_, sy / mariaScale_).value +
                     0.35 * maria_[1](sx / (0.4 * mariaScale_), sy / (0.4 * mariaScale_)).value;
    return Smoothstep((n - 0.05) / 0.3);
}

MoonSurface::MoonSurface(int width, int height, bool colour, uint64_t seed, double margin)
    : colour_(colour),
      maria_{Noise(seed, kMariaPurpose), Noise(seed, kMariaPurpose + 100)},
      texture_{Noise(seed, kTexturePurpose), Noise(seed, kTexturePurpose + 100), Noise(seed, kTexturePurpose + 200)},
      relief_{Noise(seed, kReliefPurpose), Noise(seed, kReliefPurpose + 100)} {
    assert(width > 0 && height > 0);
    Random rng = Random::Stream(seed, kLayoutPurpose);
    const double w = width, h = height;
    const double diagonal = std::hypot(w, h);

    // The limb crosses one corner; the sun shines from that side, so the terminator lies
    // toward the opposite corner.
    const int corner = static_cast<int>(rng.Uniform() * 4.0) & 3;
    const double cornerX = (corner & 1) ? w - 0.5 : -0.5;
    const double cornerY = (corner & 2) ? h - 0.5 : -0.5;
    const double toCentre = std::atan2(0.5 * (h - 1) - cornerY, 0.5 * (w - 1) - cornerX) +
                            rng.Uniform(-0.2, 0.2);
    const double ux = std::cos(toCentre), uy = std::sin(toCentre);
    limbRadius_ = 1.6 * std::max(w, h);
    const double limbInset = rng.Uniform(0.11, 0.16) * diagonal;
    limbX_ = cornerX + ux * (limbInset + limbRadius_);
    limbY_ = cornerY + uy * (limbInset + limbRadius_);

    termRadius_ = 0.8 * diagonal;
    const double termDistance = rng.Uniform(0.62, 0.72) * diagonal;
    termX_ = cornerX + ux * (termDistance - termRadius_);
    termY_ = cornerY + uy * (termDistance - termRadius_);
    elevationScale_ = kElevationScale * diagonal;
    sunX_ = -ux;
    sunY_ = -uy;

    mariaScale_ = 0.3 * std::max(w, h);

    // The surface area behind the frame and its margin; points beyond the limb are taken
    // onto it.
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    constexpr int kSteps = 64;
    for (int j = 0; j <= kSteps; ++j) {
        for (int i = 0; i <= kSteps; ++i) {
            double px = -margin + (w + 2.0 * margin) * i / kSteps;
            double py = -margin + (h + 2.0 * margin) * j / kSteps;
            const double r = std::hypot(px - limbX_, py - limbY_);
            if (r > limbRadius_) {
                px = limbX_ + (px - limbX_) * limbRadius_ / r;
                py = limbY_ + (py - limbY_) * limbRadius_ / r;
            }
            double sx, sy;
            ToSurface(px, py, sx, sy);
            x0 = std::min(x0, sx);
            y0 = std::min(y0, sy);
            x1 = std::max(x1, sx);
            y1 = std::max(y1, sy);
        }
    }
    const double maxDiameter = std::max(kMinDiameter * 2.0, kMaxDiameterShare * std::min(w, h));
    const double pad = kShadowReach * 0.5 * maxDiameter;
    x0 -= pad;
    y0 -= pad;
    x1 += pad;
    y1 += pad;

    // Craters with N(> D) ∝ D⁻², fewer on the maria, whose young lava covered the small
    // ones.
    Random craterRng = Random::Stream(seed, kCraterPurpose);
    const double area = (x1 - x0) * (y1 - y0);
    const double tail = 1.0 - (kMinDiameter * kMinDiameter) / (maxDiameter * maxDiameter);
    const auto count = static_cast<size_t>(kCraterDensity * area / (kMinDiameter * kMinDiameter) * tail);
    craters_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const double diameter = kMinDiameter / std::sqrt(1.0 - craterRng.Uniform() * tail);
        const double cx = craterRng.Uniform(x0, x1);
        const double cy = craterRng.Uniform(y0, y1);
        const double keep = craterRng.Uniform();
        const double depthJitter = craterRng.Uniform(0.85, 1.15);
        const double freshDraw = craterRng.Uniform();
        if (diameter < 0.4 * maxDiameter && keep < 0.8 * Maria(cx, cy)) continue;

        Crater c{};
        c.x = cx;
        c.y = cy;
        c.radius = 0.5 * diameter;
        c.invRadius = 1.0 / c.radius;
        // Small craters are simple bowls about a fifth as deep as wide; larger ones are
        // shallower with flat floors and central peaks.
        const double depthRatio = std::clamp(0.36 * std::pow(c.radius / 8.0, -0.3), 0.16, 0.36);
        c.depth = depthRatio * c.radius * depthJitter;
        c.rim = 0.22 * c.depth;
        c.floorShare = c.radius > 12.0 ? std::min(0.45, 0.012 * c.radius) : 0.0;
        c.floorScale = 1.0 / (1.0 - c.floorShare * c.floorShare);
        c.peak = c.radius > 15.0 ? 0.3 * c.depth : 0.0;
        c.fresh = freshDraw < 0.15 ? 0.25 : 0.0;
        c.rimInner = std::max(kRimInner, kMinRimWidth / c.radius);
        c.rimOuter = std::max(kRimOuter, 1.5 * kMinRimWidth / c.radius);
        const double reach = std::max(kShadowReach, 1.0 + c.rimOuter) * c.radius;
        c.reach2 = reach * reach;
        craters_.push_back(c);
    }

    // A grid of cells listing every crater whose reach touches the cell.
    gridX0_ = x0;
    gridY0_ = y0;
    gridColumns_ = std::max(1, static_cast<int>(std::ceil((x1 - x0) / kCellSize)));
    gridRows_ = std::max(1, static_cast<int>(std::ceil((y1 - y0) / kCellSize)));
    const size_t cells = static_cast<size_t>(gridColumns_) * gridRows_;
    std::vector<uint32_t> counts(cells + 1, 0);
    auto forCells = [&](const Crater& c, auto&& visit) {
        const double reach = std::sqrt(c.reach2);
        const int cx0 = std::max(0, static_cast<int>(std::floor((c.x - reach - x0) / kCellSize)));
        const int cy0 = std::max(0, static_cast<int>(std::floor((c.y - reach - y0) / kCellSize)));
        const int cx1 = std::min(gridColumns_ - 1, static_cast<int>(std::floor((c.x + reach - x0) / kCellSize)));
        const int cy1 = std::min(gridRows_ - 1, static_cast<int>(std::floor((c.y + reach - y0) / kCellSize)));
        for (int gy = cy0; gy <= cy1; ++gy) {
            for (int gx = cx0; gx <= cx1; ++gx) {
                // Skip cells whose nearest point is out of reach.
                const double nx = std::clamp(c.x, x0 + gx * kCellSize, x0 + (gx + 1) * kCellSize);
                const double ny = std::clamp(c.y, y0 + gy * kCellSize, y0 + (gy + 1) * kCellSize);
                if ((nx - c.x) * (nx - c.x) + (ny - c.y) * (ny - c.y) <= c.reach2)
                    visit(static_cast<size_t>(gy) * gridColumns_ + gx);
            }
        }
    };
    for (const Crater& c : craters_) forCells(c, [&](size_t cell) { ++counts[cell + 1]; });
    for (size_t i = 1; i <= cells; ++i) counts[i] += counts[i - 1];
    cellStart_ = counts;
    cellItems_.resize(counts[cells]);
    for (size_t i = 0; i < craters_.size(); ++i)
        forCells(craters_[i], [&](size_t cell) { cellItems_[counts[cell]++] = static_cast<uint32_t>(i); });
}

void MoonSurface::ToSurface(double x, double y, double& sx, double& sy) const {
    // Distances along the sphere from its centre as seen: arcsin of the projected radius.
    const double ex = x - limbX_, ey = y - limbY_;
    const double q = std::min(1.0, std::sqrt(ex * ex + ey * ey) / limbRadius_);
    const double stretch = q > 1e-9 ? std::asin(q) / q : 1.0;
    sx = limbX_ + ex * stretch;
    sy = limbY_ + ey * stretch;
}

bool MoonSurface::IsSky(double x, double y) const {
    return std::hypot(x - limbX_, y - limbY_) > limbRadius_;
}

double MoonSurface::SunElevation(double x, double y) const {
    // Rising steeply from the terminator and levelling off: long shadows only near it.
    const double d = (termRadius_ - std::sqrt((x - termX_) * (x - termX_) + (y - termY_) * (y - termY_))) / elevationScale_;
    return kMaxElevation * (d > 0.0 ? 1.0 - std::exp(-d) : d);
}

void MoonSurface::ElevationGradient(double x, double y, double& gx, double& gy) const {
    const double ex = x - termX_, ey = y - termY_;
    const double distance = std::max(1e-9, std::sqrt(ex * ex + ey * ey));
    const double d = (termRadius_ - distance) / elevationScale_;
    const double perUnit = kMaxElevation * (d > 0.0 ? std::exp(-d) : 1.0);
    gx = -perUnit * ex / (distance * elevationScale_);
    gy = -perUnit * ey / (distance * elevationScale_);
}

void MoonSurface::Shade(double x, double y, float* out) const {
    out[0] = out[1] = out[2] = 0.0f;
    const double limbDistance = std::sqrt((x - limbX_) * (x - limbX_) + (y - limbY_) * (y - limbY_));
    const double alpha = Smoothstep((limbRadius_ - limbDistance) / kLimbWidth + 0.5);
    if (alpha <= 0.0) return;
    // Beyond this no slope of the relief can catch the sun.
    const double elevation = std::max(SunElevation(x, y), -1.0);
    if (elevation < -0.8) return;
    const double sinE = std::sin(elevation), cosE = std::cos(elevation);
    const double tanE = std::max(sinE / cosE, 1e-4);
    double tanGradX, tanGradY;
    ElevationGradient(x, y, tanGradX, tanGradY);
    if (sinE / cosE < 1e-4) tanGradX = tanGradY = 0.0;
    tanGradX /= cosE * cosE;
    tanGradY /= cosE * cosE;

    double sx, sy;
    ToSurface(x, y, sx, sy);

    const double maria = Maria(sx, sy);

    // Albedo: highland or mare, mottled at several scales.
    double albedo = kHighlandAlbedo + (kMariaAlbedo - kHighlandAlbedo) * maria;
    albedo *= 1.0 + 0.07 * texture_[0](sx / 6.0, sy / 6.0).value + 0.05 * texture_[1](sx / 10.0, sy / 10.0).value +
              0.10 * texture_[2](sx / 25.0, sy / 25.0).value;

    // Fine relief, gentler on the maria: only its slope matters for the shading.
    const double relief = 1.0 - 0.6 * maria;
    const NoiseSample r1 = relief_[0](sx / 6.0, sy / 6.0);
    const NoiseSample r2 = relief_[1](sx / 12.0, sy / 12.0);
    double gx = relief * (0.45 / 6.0 * r1.dx + 0.75 / 12.0 * r2.dx);
    double gy = relief * (0.45 / 6.0 * r1.dy + 0.75 / 12.0 * r2.dy);

    double light = 1.0;
    const int cellX = static_cast<int>(std::floor((sx - gridX0_) / kCellSize));
    const int cellY = static_cast<int>(std::floor((sy - gridY0_) / kCellSize));
    if (cellX >= 0 && cellY >= 0 && cellX < gridColumns_ && cellY < gridRows_) {
        const size_t cell = static_cast<size_t>(cellY) * gridColumns_ + cellX;
        for (uint32_t i = cellStart_[cell]; i < cellStart_[cell + 1]; ++i) {
            const Crater& c = craters_[cellItems_[i]];
            const double ex = sx - c.x, ey = sy - c.y;
            const double d2 = ex * ex + ey * ey;
            if (d2 >= c.reach2) continue;
            const double r = std::sqrt(d2);
            const double rr = r * c.invRadius;

            // Height profile along the radius (in pixels of height) and its slope per radius.
            double height = 0.0, slope = 0.0;
            if (rr < 1.0 + c.rimOuter) {
                if (rr < 1.0) {
                    // The bowl rises smoothly from the floor's edge to the rim.
                    const double s = std::clamp((rr * rr - c.floorShare * c.floorShare) * c.floorScale, 0.0, 1.0);
                    const double rise = s * s * (3.0 - 2.0 * s);
                    height -= c.depth * (1.0 - rise) * (1.0 - rise);
                    slope += c.depth * 2.0 * (1.0 - rise) * 6.0 * s * (1.0 - s) * 2.0 * rr * c.floorScale;
                }
                const double width = rr < 1.0 ? c.rimInner : c.rimOuter;
                double bumpSlope;
                height += c.rim * Bump((rr - 1.0) / width, bumpSlope);
                slope += c.rim * bumpSlope / width;
                if (c.peak > 0.0 && rr < 0.16) {
                    height += c.peak * Bump(rr / 0.16, bumpSlope);
                    slope += c.peak * bumpSlope / 0.16;
                }
                if (c.fresh > 0.0 && rr < 1.3) {
                    double unused;
                    albedo *= 1.0 + c.fresh * Bump(rr / 1.3, unused);
                }
                if (r > 1e-9) {
                    const double perPixel = slope * c.invRadius / r;
                    gx += perPixel * ex;
                    gy += perPixel * ey;
                }
            }

            // The shadow of the rim: walk from the point toward the sun to where the path
            // crosses the rim circle; the point is dark when the rim there stands higher
            // than the sun's ray. Outside the rim no shadow reaches farther than rim / tanE.
            if (rr > 1.0 && (rr - 1.0) * c.radius * tanE > c.rim) continue;
            const double b = (ex * sunX_ + ey * sunY_) * c.invRadius;
            const double c2 = rr * rr - 1.0;
            const double disc = b * b - c2;
            if (disc <= 0.0) continue;
            const double root = std::sqrt(disc);
            const bool inside = c2 < 0.0;
            const double t = inside ? root - b : -b - root;  // in radii
            if (t <= 0.0) continue;
            const double rise = c.rim - height;
            if (rise <= 0.0) continue;
            const double beyond = t * c.radius - rise / tanE;  // pixels past the shadow's tip
            // The edge is where `beyond` crosses 0; dividing by its gradient makes the
            // transition kShadowSoftness pixels wide across the picture, however steeply
            // the ray meets the wall, so the edge stays within what the optics resolve.
            const double ux = ex * c.invRadius, uy = ey * c.invRadius;
            const double tx = ((b * sunX_ - ux) / root) * (inside ? 1.0 : -1.0) - sunX_;
            const double ty = ((b * sunY_ - uy) / root) * (inside ? 1.0 : -1.0) - sunY_;
            const double wallX = r > 1e-9 ? slope * c.invRadius * ex / r : 0.0;
            const double wallY = r > 1e-9 ? slope * c.invRadius * ey / r : 0.0;
            const double bx = tx + wallX / tanE + rise * tanGradX / (tanE * tanE);
            const double by = ty + wallY / tanE + rise * tanGradY / (tanE * tanE);
            const double steepness = std::clamp(std::sqrt(bx * bx + by * by), 1.0, 1e4);
            double shadow = 1.0 - Smoothstep(beyond / (kShadowSoftness * steepness) + 0.5);
            // Beside the crater the shadow ends where the sun's ray grazes the rim circle.
            if (!inside) shadow *= Smoothstep((1.0 - std::sqrt(std::max(0.0, 1.0 - disc))) * c.radius / kShadowSoftness);
            if (rr > kShadowReach - kShadowFade) shadow *= 1.0 - Smoothstep((rr - kShadowReach + kShadowFade) / kShadowFade);
            light = std::min(light, 1.0 - shadow);
        }
    }

    // Incidence on the tilted surface, with a lunar-like falloff that keeps low-sun
    // ground visible; shadows keep a little scattered light on the day side.
    const double normal = std::sqrt(1.0 + gx * gx + gy * gy);
    // Slopes turned away from the sun go dark through a smooth knee, not a kink.
    const double incidence = (sinE - cosE * (gx * sunX_ + gy * sunY_)) / normal;
    const double mu = 0.5 * (incidence + std::sqrt(incidence * incidence + kIncidenceKnee * kIncidenceKnee));
    auto brightness = [](double m) { return m / (m + kBrightnessKnee) * (1.0 + kBrightnessKnee); };
    const double flat = brightness(std::max(0.0, sinE));
    const double value = alpha * kLevel * albedo * (brightness(mu) * light + kAmbient * flat);

    if (!colour_) {
        out[0] = out[1] = out[2] = static_cast<float>(value);
        return;
    }
    const double highland[3] = {1.00, 0.97, 0.92};
    const double mare[3] = {0.95, 0.96, 1.00};
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<float>(value * (highland[k] + (mare[k] - highland[k]) * maria));
}

}  // namespace corvane::sample
