// The image-domain frame-quality measures, the band sum of the spectral ones, the box
// blur they share and the loader of the user's estimator library.
#include "registration/QualityMethods.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "input/JpegFile.h"
#include "input/PreviewFilters.h"
#include "registration/QualityEstimator.h"
#include "state/CpuFeatures.h"
#include "state/Rounding.h"

namespace corvane::quality {

namespace {

// The same float expression as the alignment's difference pass, so that L here equals
// the c of that pass bit for bit.
inline float Luminance(const Luma& l, const uint8_t* p) {
    return l.weighted ? l.r * p[2] + l.g * p[1] + l.b * p[0] : static_cast<float>(p[1]);
}

inline float WeightedLuminance(const Luma& l, const uint8_t* p) { return l.r * p[2] + l.g * p[1] + l.b * p[0]; }

// The N × N luminance of a square bitmap into `plane`, row after row.
void LuminancePlane(const Bitmap24& box, const Luma& luma, std::vector<float>& plane) {
    const int n = box.width();
    plane.resize(static_cast<size_t>(n) * n);
    float* out = plane.data();
    for (int y = 0; y < n; ++y) {
        const uint8_t* p = box.row(y);
        for (int x = 0; x < n; ++x, p += 3) *out++ = Luminance(luma, p);
    }
}

// Σ over x, y in [0, n/2 − e) ∪ [n/2, n − e) of the squared differences to the pixel e
// to the right and e below: each quadrant of the plane leaves out its last e lines.
// The weight W is applied by the caller as W² / 65025.
double GradientSum(const float* g, int n, int e) {
    const int half = n / 2;
    const int from[2] = {0, half};
    const int to[2] = {half - e, n - e};
    double sum = 0;
    for (int qy = 0; qy < 2; ++qy)
        for (int y = from[qy]; y < to[qy]; ++y) {
            const float* row = g + static_cast<size_t>(y) * n;
            const float* below = row + static_cast<size_t>(e) * n;
            for (int qx = 0; qx < 2; ++qx)
                for (int x = from[qx]; x < to[qx]; ++x) {
                    const double right = static_cast<double>(row[x]) - row[x + e];
                    const double down = static_cast<double>(row[x]) - below[x];
                    sum += right * right + down * down;
                }
        }
    return sum;
}

// The ring of "Gradient2": a circle of radius 3 as (dx, dy), in summation order.
constexpr int kRing[16][2] = {{0, -3}, {1, -3}, {2, -2}, {3, -1}, {3, 0},  {3, 1},   {2, 2},   {1, 3},
                              {0, 3},  {-1, 3}, {-2, 2}, {-3, 1}, {-3, 0}, {-3, -1}, {-2, -2}, {-1, -3}};

}  // namespace

double SpectralBand(const std::array<float, 256>& profile, double qualityFilter, double qualFilterDX,
                    bool humanVisual, bool normalise) {
    const int start = RoundInt(qualityFilter);
    const int end = humanVisual ? 60 : start + RoundInt(qualFilterDX);
    double q = 0;
    for (int k = std::max(start + 1, 0); k < end && k <= 50; ++k) q += profile[k];
    if (!normalise) return q;
    double total = 0;
    for (int k = 0; k <= 50; ++k) total += profile[k];
    return q / (total + 1e-10);
}

double Compress(const Bitmap24& box, int jpegQuality, Scratch&) {
    // The encoder hands back a fresh vector: one allocation per call besides libjpeg's own.
    return static_cast<double>(EncodeJpeg(box, Clamp(jpegQuality, 0, 100)).size());
}

double LocalContrast(const Bitmap24& box, const Luma& luma, double meanC, Scratch& scratch) {
    const int n = box.width();
    const int cells = n / 8 + 1;  // grid side; cells of index n/8 are partial or empty
    std::vector<double>& mean = scratch.gridMean;
    std::vector<double>& sum = scratch.gridSum;
    mean.assign(static_cast<size_t>(cells) * cells, 0.0);
    sum.assign(static_cast<size_t>(cells) * cells, 0.0);

    for (int y = 0; y < n; ++y) {
        const uint8_t* p = box.row(y);
        double* cellRow = mean.data() + static_cast<size_t>(y / 8) * cells;
        for (int x = 0; x < n; ++x, p += 3) cellRow[x / 8] += Luminance(luma, p) - meanC;
    }
    for (double& a : mean) {
        a /= 64;
        if (a <= 0) a = 1;
    }
    // For a cell of positive mean A the deviations from A add up to nothing, so only
    // cells darker than the box mean (A taken as 1) contribute.
    for (int y = 0; y < n; ++y) {
        const uint8_t* p = box.row(y);
        const double* meanRow = mean.data() + static_cast<size_t>(y / 8) * cells;
        double* sumRow = sum.data() + static_cast<size_t>(y / 8) * cells;
        for (int x = 0; x < n; ++x, p += 3) {
            const double a = meanRow[x / 8];
            const double v = Luminance(luma, p) - meanC;
            sumRow[x / 8] -= (v - a) / (a + 0.001);
        }
    }
    double total = 0;
    for (double s : sum) total += s;
    const int used = std::max(n / 8, 1);
    return total / (static_cast<double>(used) * used);
}

double Gradient(const Bitmap24& box, const Luma& luma, int fom, double pix1, double pix2, double pix3, bool ninox,
                Scratch& scratch) {
    const int n = box.width();
    const int e = Clamp(fom, 1, 5);
    // Pix1 .. Pix_e; there is no fourth or fifth weight.
    const double w = pix1 + (e >= 2 ? pix2 : 0.0) + (e >= 3 ? pix3 : 0.0);

    LuminancePlane(box, luma, scratch.a);
    double sum = GradientSum(scratch.a.data(), n, e);

    // The smaller scales sample the (optionally pre-blurred) box at the nearest pixel
    // to each scaled-down pixel's centre.
    const Bitmap24* source = &box;
    if (ninox) {
        BoxBlur(box, scratch.image1, 1);
        source = &scratch.image1;
    }
    for (int k = 1; k <= 3; ++k) {
        const int m = n / (k + 1);
        scratch.b.resize(static_cast<size_t>(m) * m);
        float* out = scratch.b.data();
        for (int y = 0; y < m; ++y) {
            const uint8_t* row = source->row((2 * y + 1) * n / (2 * m));
            for (int x = 0; x < m; ++x) *out++ = Luminance(luma, row + static_cast<size_t>((2 * x + 1) * n / (2 * m)) * 3);
        }
        sum += GradientSum(scratch.b.data(), m, e);
    }
    return sum * (w * w) / 65025.0;
}

namespace {

// Gradient2 on green bytes: every difference and every sum is a whole number, so 16-bit
// lanes per pixel and a whole-number total give exactly the float and double sums.
double Gradient2Green(const Bitmap24& box, bool ninox, Scratch& scratch) {
    const int n = box.width();
    auto greenPlane = [n](const Bitmap24& b, std::vector<int16_t>& plane) {
        plane.resize(static_cast<size_t>(n) * n);
        int16_t* out = plane.data();
        for (int y = 0; y < n; ++y) {
            const uint8_t* p = b.row(y) + 1;
            for (int x = 0; x < n; ++x, p += 3) *out++ = *p;
        }
    };
    greenPlane(box, scratch.greenA);
    if (ninox) {
        BoxBlur(box, scratch.image1, 1);
        greenPlane(scratch.image1, scratch.greenB);
    }
    const int16_t* centre = scratch.greenA.data();
    const int16_t* ring = ninox ? scratch.greenB.data() : centre;
    const int x0 = 3, x1 = n - 4;
    if (x1 < x0) return 0;
    const int width = x1 - x0 + 1;
    scratch.pixelSum16.resize(static_cast<size_t>(width));
    int16_t* pixelSum = scratch.pixelSum16.data();  // at most 16 × 255
    int64_t total = 0;
    for (int y = x0; y <= x1; ++y) {
        const int16_t* c = centre + static_cast<size_t>(y) * n + x0;
        std::fill(pixelSum, pixelSum + width, int16_t{0});
        for (const auto& o : kRing) {
            const int16_t* r = ring + static_cast<ptrdiff_t>(y + o[1]) * n + x0 + o[0];
            for (int i = 0; i < width; ++i) {
                const int16_t d = static_cast<int16_t>(c[i] - r[i]);
                pixelSum[i] = static_cast<int16_t>(pixelSum[i] + (d < 0 ? -d : d));
            }
        }
        int32_t row = 0;
        for (int i = 0; i < width; ++i) row += pixelSum[i];
        total += row;
    }
    return static_cast<double>(total);
}

#if defined(CORVANE_WIDE_VECTORS)
// The same whole-number sums with 256-bit vectors where the processor has them.
CORVANE_WIDE __attribute__((flatten)) double Gradient2GreenWide(const Bitmap24& box, bool ninox,
                                                                    Scratch& scratch) {
    return Gradient2Green(box, ninox, scratch);
}
#endif

}  // namespace

double Gradient2(const Bitmap24& box, const Luma& luma, bool ninox, Scratch& scratch) {
    if (!luma.weighted) {
#if defined(CORVANE_WIDE_VECTORS)
        if (HasWideVectors()) return Gradient2GreenWide(box, ninox, scratch);
#endif
        return Gradient2Green(box, ninox, scratch);
    }
    const int n = box.width();
    LuminancePlane(box, luma, scratch.a);
    if (ninox) {
        BoxBlur(box, scratch.image1, 1);
        LuminancePlane(scratch.image1, luma, scratch.b);
    }
    const float* centre = scratch.a.data();
    const float* ring = ninox ? scratch.b.data() : centre;

    // Per row, the 16 differences of every pixel are added in ring order into a row of
    // per-pixel sums (independent across x), then the pixels are added left to right.
    const int x0 = 3, x1 = n - 4;
    if (x1 < x0) return 0;
    const int width = x1 - x0 + 1;
    scratch.c.resize(static_cast<size_t>(width));
    float* pixelSum = scratch.c.data();
    double total = 0;
    for (int y = x0; y <= x1; ++y) {
        const float* c = centre + static_cast<size_t>(y) * n + x0;
        std::fill(pixelSum, pixelSum + width, 0.0f);
        for (const auto& o : kRing) {
            const float* r = ring + static_cast<ptrdiff_t>(y + o[1]) * n + x0 + o[0];
            for (int i = 0; i < width; ++i) pixelSum[i] += std::fabs(c[i] - r[i]);
        }
        for (int i = 0; i < width; ++i) total += pixelSum[i];
    }
    return total;
}

double SmoothGradient(const Bitmap24& box, const Luma& luma, Scratch& scratch) {
    const int n = box.width();
    if (n < 16 || box.height() != n) return 0;  // boxes are 32 and more; too few phases below 16
    LuminancePlane(box, luma, scratch.a);
    std::vector<float>& a = scratch.a;
    std::vector<float>& b = scratch.b;
    b.resize(a.size());
    double mean = 0;
    for (float v : a) mean += v;
    mean /= static_cast<double>(a.size());
    if (mean < 1) return 0;  // a black box has no detail to rank

    // (1 2 1)/4 along the rows into b, then along the columns back into a; the ends repeat.
    for (int y = 0; y < n; ++y) {
        const float* in = a.data() + static_cast<size_t>(y) * n;
        float* out = b.data() + static_cast<size_t>(y) * n;
        out[0] = 0.25f * (3 * in[0] + in[1]);
        for (int x = 1; x < n - 1; ++x) out[x] = 0.25f * (in[x - 1] + 2 * in[x] + in[x + 1]);
        out[n - 1] = 0.25f * (in[n - 2] + 3 * in[n - 1]);
    }
    for (int y = 0; y < n; ++y) {
        const float* up = b.data() + static_cast<size_t>(std::max(y - 1, 0)) * n;
        const float* mid = b.data() + static_cast<size_t>(y) * n;
        const float* down = b.data() + static_cast<size_t>(std::min(y + 1, n - 1)) * n;
        float* out = a.data() + static_cast<size_t>(y) * n;
        for (int x = 0; x < n; ++x) out[x] = 0.25f * (up[x] + 2 * mid[x] + down[x]);
    }
    // Differences inside a frame of 2 pixels, where the repeated ends do not reach.
    std::array<double, 8> ex{}, ey{};
    std::array<long, 8> nx{}, ny{};
    for (int y = 2; y < n - 3; ++y) {
        const float* row = a.data() + static_cast<size_t>(y) * n;
        const float* below = row + n;
        const int py = y & 7;
        double sumY = 0;
        for (int x = 2; x < n - 3; ++x) {
            const double right = static_cast<double>(row[x + 1]) - row[x];
            const double down = static_cast<double>(below[x]) - row[x];
            const int px = x & 7;
            ex[static_cast<size_t>(px)] += right * right;
            ++nx[static_cast<size_t>(px)];
            sumY += down * down;
        }
        ey[static_cast<size_t>(py)] += sumY;
        ny[static_cast<size_t>(py)] += n - 5;
    }
    auto median = [](std::array<double, 8>& e, const std::array<long, 8>& count) {
        for (size_t k = 0; k < 8; ++k) e[k] = count[k] > 0 ? e[k] / static_cast<double>(count[k]) : 0.0;
        std::sort(e.begin(), e.end());
        return 0.5 * (e[3] + e[4]);
    };
    const double energy = 0.5 * (median(ex, nx) + median(ey, ny));
    return 1000 * std::sqrt(energy) / mean;
}

double BlurDif(const Bitmap24& box, const Luma& weightedLuma, int radius, Scratch& scratch) {
    BoxBlur(box, scratch.image1, radius);
    const Bitmap24& blurred = scratch.image1;
    double sum = 0;
    for (int y = 0; y < box.height(); ++y) {
        const uint8_t* p = box.row(y);
        const uint8_t* q = blurred.row(y);
        for (int x = 0; x < box.width(); ++x, p += 3, q += 3)
            sum += std::fabs(WeightedLuminance(weightedLuma, q) - WeightedLuminance(weightedLuma, p));
    }
    return sum;
}

double Deviation(const Bitmap24& box, const Luma& luma, double meanC) {
    double s1 = 0, s2 = 0;
    for (int y = 0; y < box.height(); ++y) {
        const uint8_t* p = box.row(y);
        for (int x = 0; x < box.width(); ++x, p += 3) {
            const double v = Luminance(luma, p) - meanC;
            s1 += v;
            s2 += v * v;
        }
    }
    const double n = std::max(1.0, static_cast<double>(box.width()) * box.height());
    if (n < 2) return 0;  // one cell has no spread
    // Rounding can leave a hair below zero for a flat box.
    return std::sqrt(std::max(0.0, (n * s2 - s1 * s1) / (n * (n - 1))));
}

void BoxBlur(const Bitmap24& src, Bitmap24& dst, int radius) {
    dst = src;
    if (radius > 0) ApplyPreBlur(dst, radius);
}

EstimatorLibrary::~EstimatorLibrary() { close(); }

bool EstimatorLibrary::open(const std::string& path, std::string& error) {
    close();
    dlerror();  // clear a stale message
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error = why ? why : "cannot load " + path;
        return false;
    }
    estimator_ = dlsym(handle_, "Estimator");
    return true;
}

void EstimatorLibrary::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    estimator_ = nullptr;
}

double EstimatorLibrary::estimate(const Bitmap24& box) const {
    if (!estimator_) return 0;
    const CorvaneQualityBox view{box.width(), box.height(), static_cast<int32_t>(box.stride()), box.data()};
    const auto fn = reinterpret_cast<CorvaneEstimatorFn>(estimator_);
    return fn(&view);
}

}  // namespace corvane::quality
