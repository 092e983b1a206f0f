#include "Distortion.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <complex>
#include <numbers>

namespace corvane::sample {

namespace {

constexpr uint64_t kDistortionPurpose = 6;  // beside the purposes in Synth.cpp
// Wavelengths relative to distortionScale, spread evenly in their logarithm: the field's
// RMS slope is then 1.09 × distortion / distortionScale per axis, as for a field whose
// correlation falls like a Gaussian of that length.
constexpr double kShortest = 3.0;
constexpr double kLongest = 6.0;
// Grid nodes per distortionScale: 12 per shortest wave, where a cubic spline through the
// nodes stays within 0.02 % of the wave's amplitude.
constexpr double kNodesPerScale = 4.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

double Sinc(double z) {
    if (std::abs(z) < 1e-12) return 1.0;
    const double a = std::numbers::pi * z;
    return std::sin(a) / a;
}

// Cubic B-spline: the weights of taps i − 1 … i + 2 at fraction t of the way from i to
// i + 1, and their slopes per node step.
template <class T>
void SplineWeights(T t, T w[4]) {
    const T s = 1 - t, t2 = t * t, t3 = t2 * t, sixth = T(1) / 6;
    w[0] = s * s * s * sixth;
    w[1] = (3 * t3 - 6 * t2 + 4) * sixth;
    w[2] = (-3 * t3 + 3 * t2 + 3 * t + 1) * sixth;
    w[3] = t3 * sixth;
}

void SplineSlopes(double t, double w[4]) {
    const double s = 1.0 - t, t2 = t * t;
    w[0] = -0.5 * s * s;
    w[1] = 1.5 * t2 - 2.0 * t;
    w[2] = -1.5 * t2 + t + 0.5;
    w[3] = 0.5 * t2;
}

// Turns samples into the coefficients of the cubic B-spline through them, in place, with
// mirrored ends (the usual causal and anticausal recursions of the pole √3 − 2). `lanes`
// sequences, `laneStep` apart, are filtered together; successive samples of one sequence
// are `stride` apart.
template <class T>
void SplinePrefilter(T* c, int n, int lanes, ptrdiff_t laneStep, ptrdiff_t stride) {
    if (n < 2) return;
    const T z = static_cast<T>(std::sqrt(3.0) - 2.0);
    const int horizon = std::min(n, 24);  // |z|^24 < 1e-13
    // The causal start, Σ z^k c[k], goes into the first sample last.
    for (int l = 0; l < lanes; ++l) {
        T* lane = c + l * laneStep;
        T sum = 0, power = 1;
        for (int k = 0; k < horizon; ++k, power *= z) sum += power * lane[k * stride];
        lane[0] = T(6) * sum;
    }
    for (int k = 1; k < n; ++k) {
        T* cur = c + k * stride;
        const T* prev = cur - stride;
        for (int l = 0; l < lanes; ++l) cur[l * laneStep] = T(6) * cur[l * laneStep] + z * prev[l * laneStep];
    }
    T* last = c + (n - 1) * stride;
    const T end = z / (z * z - T(1));
    for (int l = 0; l < lanes; ++l) last[l * laneStep] = end * (last[l * laneStep] + z * last[l * laneStep - stride]);
    for (int k = n - 2; k >= 0; --k) {
        T* cur = c + k * stride;
        const T* next = cur + stride;
        for (int l = 0; l < lanes; ++l) cur[l * laneStep] = z * (next[l * laneStep] - cur[l * laneStep]);
    }
}

}  // namespace

// ---------------------------------------------------------------- DistortionField

DistortionField::DistortionField(const SampleOptions& options, int k) {
    if (!(options.distortion > 0.0) || k == 0) return;
    assert(options.distortionScale > 0.0 && options.width > 0 && options.height > 0);
    spacing_ = options.distortionScale / kNodesPerScale;
    Random rng = Random::Stream(options.seed, kDistortionPurpose, static_cast<uint64_t>(k));
    modes_.resize(kModes);
    for (Mode& m : modes_) {
        const double angle = rng.Uniform(0.0, kTwoPi);
        const double wavelength =
            options.distortionScale * std::exp(rng.Uniform(std::log(kShortest), std::log(kLongest)));
        m.kx = std::cos(angle) / wavelength;
        m.ky = std::sin(angle) / wavelength;
        m.ur = rng.Gaussian();
        m.ui = rng.Gaussian();
        m.vr = rng.Gaussian();
        m.vi = rng.Gaussian();
    }

    // Mean and mean square over the frame's area, exactly: the mean of e^(2πi κ·p) over a
    // w × h rectangle is its value at the centre times sinc(κx w) sinc(κy h), and a
    // product of two waves is a sum of waves at κm ± κn.
    const double w = options.width, h = options.height;
    const double cx = 0.5 * (w - 1.0), cy = 0.5 * (h - 1.0);
    auto areaMean = [&](double kx, double ky) {
        return std::polar(Sinc(kx * w) * Sinc(ky * h), kTwoPi * (kx * cx + ky * cy));
    };
    using C = std::complex<double>;
    double mean[2] = {0.0, 0.0}, square[2] = {0.0, 0.0};
    for (size_t i = 0; i < modes_.size(); ++i) {
        const Mode& m = modes_[i];
        const C am[2] = {C(m.ur, m.ui), C(m.vr, m.vi)};
        const C e = areaMean(m.kx, m.ky);
        for (int a = 0; a < 2; ++a) mean[a] += (am[a] * e).real();
        for (size_t j = i; j < modes_.size(); ++j) {
            const Mode& n = modes_[j];
            const C an[2] = {C(n.ur, n.ui), C(n.vr, n.vi)};
            const C sum = areaMean(m.kx + n.kx, m.ky + n.ky);
            const C difference = areaMean(m.kx - n.kx, m.ky - n.ky);
            const double weight = j == i ? 0.5 : 1.0;  // (m, n) and (n, m) are equal
            for (int a = 0; a < 2; ++a)
                square[a] += weight * (am[a] * an[a] * sum + am[a] * std::conj(an[a]) * difference).real();
        }
    }
    double scale[2], sumAbs[2] = {0.0, 0.0};
    for (int a = 0; a < 2; ++a) scale[a] = options.distortion / std::sqrt(std::max(1e-30, square[a] - mean[a] * mean[a]));
    for (Mode& m : modes_) {
        m.ur *= scale[0];
        m.ui *= scale[0];
        m.vr *= scale[1];
        m.vi *= scale[1];
        sumAbs[0] += std::hypot(m.ur, m.ui);
        sumAbs[1] += std::hypot(m.vr, m.vi);
    }
    meanU_ = mean[0] * scale[0];
    meanV_ = mean[1] * scale[1];
    bound_ = std::max(sumAbs[0] + std::abs(meanU_), sumAbs[1] + std::abs(meanV_));
}

Displacement DistortionField::At(double x, double y) const {
    if (zero()) return {};
    double u = -meanU_, v = -meanV_;
    for (const Mode& m : modes_) {
        const double phase = kTwoPi * (m.kx * x + m.ky * y);
        const double c = std::cos(phase), s = std::sin(phase);
        u += m.ur * c - m.ui * s;
        v += m.vr * c - m.vi * s;
    }
    return {u, v};
}

void DistortionField::SplineCoefficients(double x0, double y0, int nx, int ny, std::vector<double>& u,
                                         std::vector<double>& v) const {
    const size_t count = static_cast<size_t>(nx) * ny;
    u.assign(count, -meanU_);
    v.assign(count, -meanV_);
    if (zero()) return;
    // A wave sampled at the nodes, divided by the sampled B-spline's response at its
    // frequency, (2 + cos ωh) / 3 per axis, gives the spline that passes through it. The
    // wave is separable: a column factor per node column times a row factor per row.
    const double h = spacing_;
    const size_t modeCount = modes_.size();
    std::vector<double> columnRe(modeCount * nx), columnIm(modeCount * nx);
    std::vector<double> gain(modeCount);
    for (size_t m = 0; m < modeCount; ++m) {
        const Mode& mode = modes_[m];
        gain[m] = 9.0 / ((2.0 + std::cos(kTwoPi * mode.kx * h)) * (2.0 + std::cos(kTwoPi * mode.ky * h)));
        for (int i = 0; i < nx; ++i) {
            const double phase = kTwoPi * mode.kx * (x0 + i * h);
            columnRe[m * nx + i] = std::cos(phase);
            columnIm[m * nx + i] = std::sin(phase);
        }
    }
    for (int j = 0; j < ny; ++j) {
        double* ru = &u[static_cast<size_t>(j) * nx];
        double* rv = &v[static_cast<size_t>(j) * nx];
        for (size_t m = 0; m < modeCount; ++m) {
            const Mode& mode = modes_[m];
            const double phase = kTwoPi * mode.ky * (y0 + j * h);
            const double er = gain[m] * std::cos(phase), ei = gain[m] * std::sin(phase);
            // Amplitude × row factor, then the real part of it × the column factor.
            const double ar = mode.ur * er - mode.ui * ei, ai = mode.ur * ei + mode.ui * er;
            const double br = mode.vr * er - mode.vi * ei, bi = mode.vr * ei + mode.vi * er;
            const double* cr = &columnRe[m * nx];
            const double* ci = &columnIm[m * nx];
            for (int i = 0; i < nx; ++i) {
                ru[i] += ar * cr[i] - ai * ci[i];
                rv[i] += br * cr[i] - bi * ci[i];
            }
        }
    }
}

// ---------------------------------------------------------------- FrameWarp

FrameWarp::FrameWarp(const DistortionField& field, double dx, double dy, int width, int height)
    : width_(width), height_(height), spacing_(field.spacing()) {
    const double h = spacing_;
    nx_ = static_cast<int>(std::floor((width - 1) / h)) + 4 + 2 * kPad;
    ny_ = static_cast<int>(std::floor((height - 1) / h)) + 4 + 2 * kPad;
    const double qx0 = -(kPad + 1) * h, qy0 = -(kPad + 1) * h;

    // The field's spline on nodes covering every reference position a node can map to:
    // r = q − d, moved by at most the field's bound, with room for the taps.
    const double bound = field.bound();
    const double fx0 = qx0 - dx - bound - 2.0 * h, fy0 = qy0 - dy - bound - 2.0 * h;
    const int fnx = static_cast<int>(std::ceil(((nx_ - 1) * h + 2.0 * bound + 4.0 * h) / h)) + 2;
    const int fny = static_cast<int>(std::ceil(((ny_ - 1) * h + 2.0 * bound + 4.0 * h) / h)) + 2;
    std::vector<double> fu, fv;
    field.SplineCoefficients(fx0, fy0, fnx, fny, fu, fv);

    // The field and its slopes at a reference position.
    struct Sample {
        double u, v, uX, uY, vX, vY;
    };
    auto forward = [&](double x, double y) {
        const double tx = (x - fx0) / h, ty = (y - fy0) / h;
        const int i = std::clamp(static_cast<int>(std::floor(tx)), 1, fnx - 3);
        const int j = std::clamp(static_cast<int>(std::floor(ty)), 1, fny - 3);
        double wx[4], wy[4], sx[4], sy[4];
        SplineWeights(tx - i, wx);
        SplineWeights(ty - j, wy);
        SplineSlopes(tx - i, sx);
        SplineSlopes(ty - j, sy);
        Sample s{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (int b = 0; b < 4; ++b) {
            const size_t row = static_cast<size_t>(j - 1 + b) * fnx + (i - 1);
            double u = 0.0, v = 0.0, uX = 0.0, vX = 0.0;
            for (int a = 0; a < 4; ++a) {
                u += wx[a] * fu[row + a];
                v += wx[a] * fv[row + a];
                uX += sx[a] * fu[row + a];
                vX += sx[a] * fv[row + a];
            }
            s.u += wy[b] * u;
            s.v += wy[b] * v;
            s.uX += wy[b] * uX;
            s.vX += wy[b] * vX;
            s.uY += sy[b] * u;
            s.vY += sy[b] * v;
        }
        s.uX /= h;
        s.vX /= h;
        s.uY /= h;
        s.vY /= h;
        return s;
    };

    // At every node q, the reference position p with p + field(p) = q − d, by Newton's
    // method from p = q − d; the field's slope stays well below 1, so a few steps reach
    // rounding level.
    bu_.resize(static_cast<size_t>(nx_) * ny_);
    bv_.resize(bu_.size());
    for (int j = 0; j < ny_; ++j) {
        const double ry = qy0 + j * h - dy;
        for (int i = 0; i < nx_; ++i) {
            const double rx = qx0 + i * h - dx;
            // Start from the back displacement of the node before, which differs little.
            const size_t before = i > 0 ? static_cast<size_t>(j) * nx_ + i - 1 : static_cast<size_t>(j - 1) * nx_;
            double px = rx + (i > 0 || j > 0 ? bu_[before] : 0.0);
            double py = ry + (i > 0 || j > 0 ? bv_[before] : 0.0);
            for (int step = 0; step < 12; ++step) {
                const Sample s = forward(px, py);
                const double fx = px + s.u - rx, fy = py + s.v - ry;
                const double a = 1.0 + s.uX, b = s.uY, c = s.vX, d = 1.0 + s.vY;
                const double det = a * d - b * c;
                const double stepX = (d * fx - b * fy) / det, stepY = (a * fy - c * fx) / det;
                px -= stepX;
                py -= stepY;
                if (std::abs(stepX) + std::abs(stepY) < 1e-7) break;
            }
            const size_t at = static_cast<size_t>(j) * nx_ + i;
            bu_[at] = px - rx;
            bv_[at] = py - ry;
            reach_ = std::max({reach_, std::abs(bu_[at]), std::abs(bv_[at])});
        }
    }
    for (std::vector<double>* b : {&bu_, &bv_}) {
        for (int j = 0; j < ny_; ++j) SplinePrefilter(b->data() + static_cast<size_t>(j) * nx_, nx_, 1, 1, 1);
        SplinePrefilter(b->data(), ny_, nx_, 1, nx_);
    }
}

void FrameWarp::Apply(RgbImage& source, int margin, bool grey, RgbImage& out) const {
    const int sw = source.width(), sh = source.height();
    assert(sw == width_ + 2 * margin && sh == height_ + 2 * margin);
    out.resize(width_, height_);

    // Spline coefficients of the picture, in place: of green alone for grey.
    const int channels = grey ? 1 : 3;
    float* c = source.samples().data() + (grey ? 1 : 0);
    const float* coefficients = c;
    const ptrdiff_t rowLength = static_cast<ptrdiff_t>(sw) * 3;
    const ptrdiff_t laneStep = grey ? 3 : 1;
    for (int y = 0; y < sh; ++y) SplinePrefilter(c + y * rowLength, sw, channels, 1, 3);
    SplinePrefilter(c, sh, sw * channels, laneStep, rowLength);

    // The back displacement's taps along x are the same in every row.
    const double h = spacing_;
    std::vector<int> columnNode(static_cast<size_t>(width_));
    std::vector<double> columnWeights(static_cast<size_t>(width_) * 4);
    for (int x = 0; x < width_; ++x) {
        const double t = x / h + kPad + 1;
        columnNode[x] = static_cast<int>(std::floor(t));
        SplineWeights(t - columnNode[x], &columnWeights[static_cast<size_t>(x) * 4]);
    }
    std::vector<double> rowU(static_cast<size_t>(nx_)), rowV(static_cast<size_t>(nx_));
    for (int y = 0; y < height_; ++y) {
        const double t = y / h + kPad + 1;
        const int j = static_cast<int>(std::floor(t));
        double wy[4];
        SplineWeights(t - j, wy);
        std::fill(rowU.begin(), rowU.end(), 0.0);
        std::fill(rowV.begin(), rowV.end(), 0.0);
        for (int b = 0; b < 4; ++b) {
            const double* u = &bu_[static_cast<size_t>(j - 1 + b) * nx_];
            const double* v = &bv_[static_cast<size_t>(j - 1 + b) * nx_];
            for (int i = 0; i < nx_; ++i) {
                rowU[i] += wy[b] * u[i];
                rowV[i] += wy[b] * v[i];
            }
        }
        float* o = out.row(y);
        for (int x = 0; x < width_; ++x) {
            const int i = columnNode[x] - 1;
            const double* w = &columnWeights[static_cast<size_t>(x) * 4];
            const double bx = w[0] * rowU[i] + w[1] * rowU[i + 1] + w[2] * rowU[i + 2] + w[3] * rowU[i + 3];
            const double by = w[0] * rowV[i] + w[1] * rowV[i + 1] + w[2] * rowV[i + 2] + w[3] * rowV[i + 3];

            // The picture's spline at (x + bx, y + by), in source pixels; positions past the
            // margin (which it is made to hold) stay at its edge.
            const double sx = std::clamp(x + margin + bx, 1.0, sw - 3.0);
            const double sy = std::clamp(y + margin + by, 1.0, sh - 3.0);
            const int si = std::min(static_cast<int>(sx), sw - 4);
            const int sj = std::min(static_cast<int>(sy), sh - 4);
            float ax[4], ay[4];
            SplineWeights(static_cast<float>(sx - si), ax);
            SplineWeights(static_cast<float>(sy - sj), ay);
            float* px = o + static_cast<size_t>(x) * 3;
            if (channels == 1) {
                float sum = 0.0f;
                for (int b = 0; b < 4; ++b) {
                    const float* r = coefficients + (static_cast<size_t>(sj - 1 + b) * sw + (si - 1)) * 3;
                    sum += ay[b] * (ax[0] * r[0] + ax[1] * r[3] + ax[2] * r[6] + ax[3] * r[9]);
                }
                px[0] = px[1] = px[2] = sum;
            } else {
                float sum[3] = {0.0f, 0.0f, 0.0f};
                for (int b = 0; b < 4; ++b) {
                    const float* r = coefficients + (static_cast<size_t>(sj - 1 + b) * sw + (si - 1)) * 3;
                    for (int ch = 0; ch < 3; ++ch)
                        sum[ch] += ay[b] * (ax[0] * r[ch] + ax[1] * r[3 + ch] + ax[2] * r[6 + ch] + ax[3] * r[9 + ch]);
                }
                for (int ch = 0; ch < 3; ++ch) px[ch] = sum[ch];
            }
        }
    }
}

}  // namespace corvane::sample
