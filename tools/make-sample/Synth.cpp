#include "Synth.h"

#include "Dispersion.h"
#include "Distortion.h"
#include "MoonScene.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace corvane::sample {

namespace {

// Purposes for Random::Stream, so that shifts, seeing, noise and the scene draw from
// independent sequences: turning noise off does not change the shifts.
constexpr uint64_t kScenePurpose = 1;
constexpr uint64_t kShiftPurpose = 2;
constexpr uint64_t kSeeingPurpose = 3;
constexpr uint64_t kNoisePurpose = 4;
constexpr uint64_t kTexturePurpose = 5;
// 6: the local displacement field (Distortion.cpp)

constexpr double kFlattening = 0.065;   // Jupiter's polar flattening
constexpr double kBackground = 4.0;     // sky level on the 0..255 scale
constexpr double kDiscLevel = 200.0;    // level of albedo 1 at the disc centre
constexpr double kEdgeWidth = 1.5;      // anti-aliased limb, pixels
constexpr double kBeltEdge = 0.35;      // logistic scale of belt edges, pixels
constexpr int kProfileOversampling = 8; // latitude profile samples per pixel
constexpr double kProfileExtent = 1.15; // profile covers latitudes -1.15 … +1.15
constexpr size_t kMaxBlobs = 256;       // ShadeRow keeps a row's blobs on the stack

uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double Smoothstep(double a) {
    a = std::clamp(a, 0.0, 1.0);
    return a * a * (3.0 - 2.0 * a);
}

// Smooth value noise on an integer lattice: a hash per lattice node in -1..1,
// interpolated with the quintic fade so that the field has continuous slope.
double ValueNoise(uint64_t key, double x, double y) {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto ix = static_cast<int64_t>(fx);
    const auto iy = static_cast<int64_t>(fy);
    auto node = [key](int64_t i, int64_t j) {
        const uint64_t h = Mix(key ^ Mix(static_cast<uint64_t>(i) * 0x9e3779b97f4a7c15ULL +
                                         static_cast<uint64_t>(j)));
        return static_cast<double>(h >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    };
    auto fade = [](double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); };
    const double tx = fade(x - fx);
    const double ty = fade(y - fy);
    const double a = node(ix, iy) + (node(ix + 1, iy) - node(ix, iy)) * tx;
    const double b = node(ix, iy + 1) + (node(ix + 1, iy + 1) - node(ix, iy + 1)) * tx;
    return a + (b - a) * ty;
}

// One belt of the latitude profile: dark or, with negative strength, bright.
struct Belt {
    double north, south;  // edges in normalised latitude, -1 top … +1 bottom
    double strength;      // mix toward the belt colour
    int tint;             // which belt colour
};

// sin(2π·turns) from a table with linear interpolation (error below 3e-7): the
// band-edge waves need several sines per disc pixel, which dominated the rendering.
class SineTable {
public:
    SineTable() {
        for (int i = 0; i <= kSize; ++i) table_[i] = std::sin(2.0 * std::numbers::pi * i / kSize);
    }
    double operator()(double turns) const {
        const double pos = (turns - std::floor(turns)) * kSize;
        const int i = std::min(static_cast<int>(pos), kSize - 1);
        return table_[i] + (table_[i + 1] - table_[i]) * (pos - i);
    }

private:
    static constexpr int kSize = 4096;
    double table_[kSize + 1];
};

const SineTable& Sine() {
    static const SineTable table;
    return table;
}

float Luminance(const float c[3]) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

}  // namespace

// ---------------------------------------------------------------- Random

Random Random::Stream(uint64_t seed, uint64_t purpose, uint64_t index) {
    return Random(Mix(Mix(seed) ^ Mix(purpose * 0x9e3779b97f4a7c15ULL + 0x632be59bd9b4e019ULL) ^
                      (index * 0xd1b54a32d192ed03ULL)));
}

uint64_t Random::Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    return Mix(z);
}

double Random::Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

double Random::Gaussian() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    // Box–Muller in Marsaglia's polar form: a point uniform in the unit disc gives two
    // independent Gaussians without evaluating sine and cosine.
    double x, y, s;
    do {
        x = 2.0 * Uniform() - 1.0;
        y = 2.0 * Uniform() - 1.0;
        s = x * x + y * y;
    } while (s >= 1.0 || s == 0.0);
    const double scale = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = y * scale;
    hasSpare_ = true;
    return x * scale;
}

// ---------------------------------------------------------------- RgbImage

void RgbImage::resize(int width, int height) {
    assert(width >= 0 && height >= 0);
    width_ = width;
    height_ = height;
    samples_.assign(static_cast<size_t>(width) * height * 3, 0.0f);
}

// ---------------------------------------------------------------- SampleScene

SampleScene::SampleScene(int width, int height, bool colour, uint64_t seed)
    : width_(width), height_(height), colour_(colour), seed_(seed) {
    assert(width > 0 && height > 0);
    Random rng = Random::Stream(seed, kScenePurpose);
    cx_ = 0.5 * (width - 1);
    cy_ = 0.5 * (height - 1);
    radius_ = 0.36 * std::min(width, height);
    polarRadius_ = radius_ * (1.0 - kFlattening);
    background_ = kBackground;

    // Jupiter-like palette: creamy zones, orange-brown and grey-brown belts, a
    // stronger limb darkening in blue.
    const float zone[3] = {1.00f, 0.95f, 0.84f};
    const float beltTints[2][3] = {{0.62f, 0.46f, 0.34f}, {0.60f, 0.53f, 0.47f}};
    const float polar[3] = {0.80f, 0.79f, 0.78f};
    const float limb[3] = {0.48f, 0.55f, 0.64f};
    for (int c = 0; c < 3; ++c) limb_[c] = colour ? limb[c] : Luminance(limb);

    // Belts from north (top, -1) to south (bottom, +1); negative strength brightens,
    // which splits a belt into two components.
    std::vector<Belt> belts = {
        {-0.66, -0.62, 0.45, 1}, {-0.49, -0.43, 0.60, 1}, {-0.31, -0.09, 0.85, 0},
        {-0.22, -0.18, -0.35, 0}, {0.00, 0.015, 0.20, 1},  {0.07, 0.27, 0.80, 0},
        {0.14, 0.18, -0.55, 0},  {0.44, 0.50, 0.55, 1},   {0.64, 0.68, 0.40, 1},
    };
    for (Belt& b : belts) {
        const double move = rng.Uniform(-0.015, 0.015);
        b.north += move + rng.Uniform(-0.006, 0.006);
        b.south += move + rng.Uniform(-0.006, 0.006);
        b.strength *= rng.Uniform(0.85, 1.15);
    }

    // The latitude profile: albedo per channel and the strength of the fine texture.
    const double pixelsPerUnit = polarRadius_;
    profileScale_ = pixelsPerUnit * kProfileOversampling;
    const int samples = static_cast<int>(std::ceil(2.0 * kProfileExtent * profileScale_)) + 2;
    profile_.assign(static_cast<size_t>(samples) * 4, 0.0f);
    for (int i = 0; i < samples; ++i) {
        const double t = i / profileScale_ - kProfileExtent;
        double mix[2] = {0.0, 0.0};
        for (const Belt& b : belts) {
            const double inNorth = 1.0 / (1.0 + std::exp(-(t - b.north) * pixelsPerUnit / kBeltEdge));
            const double inSouth = 1.0 / (1.0 + std::exp(-(b.south - t) * pixelsPerUnit / kBeltEdge));
            mix[b.tint] += b.strength * inNorth * inSouth;
        }
        mix[0] = std::clamp(mix[0], 0.0, 1.0);
        mix[1] = std::clamp(mix[1], 0.0, 1.0 - mix[0]);
        const double polarMix = Smoothstep((std::abs(t) - 0.70) / 0.25);
        float albedo[3];
        for (int c = 0; c < 3; ++c) {
            const double base = zone[c] * (1.0 - mix[0] - mix[1]) + beltTints[0][c] * mix[0] +
                                beltTints[1][c] * mix[1];
            albedo[c] = static_cast<float>(base * (1.0 - polarMix + polarMix * polar[c]));
        }
        float* p = &profile_[static_cast<size_t>(i) * 4];
        for (int c = 0; c < 3; ++c) p[c] = colour ? albedo[c] : Luminance(albedo);
        p[3] = static_cast<float>(0.05 + 0.12 * (mix[0] + mix[1]) + 0.04 * polarMix);
    }

    // Band-edge turbulence: the latitude is bent by a few waves in longitude whose
    // phase also turns with latitude, so every belt edge has its own wavy pattern.
    // Amplitude × twist stays small enough that the bent latitude never folds over.
    const double frequencies[] = {7.0, 13.0, 23.0, 37.0, 61.0};
    for (double f : frequencies) {
        Wave w;
        w.frequency = f * rng.Uniform(0.85, 1.15);
        w.amplitude = 0.009 * std::pow(7.0 / w.frequency, 0.6) * rng.Uniform(0.7, 1.2);
        w.phase = rng.Uniform(0.0, 2.0 * std::numbers::pi);
        w.latitudeTwist = rng.Uniform(0.4, 1.0) * 0.14 / w.amplitude;
        waves_.push_back(w);
    }

    // Features, placed in normalised disc coordinates (x in equatorial radii, y in
    // polar radii) and stored in pixels.
    auto addBlob = [this](double xn, double yn, double sxn, double syn, float r, float g, float b) {
        Blob blob;
        blob.cx = xn * radius_;
        blob.cy = yn * polarRadius_;
        blob.sx = std::max(sxn * radius_, 0.7);
        blob.sy = std::max(syn * polarRadius_, 0.7);
        const float tint[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) blob.amp[c] = colour_ ? tint[c] : Luminance(tint);
        blob.x0 = blob.cx - 3.5 * blob.sx;
        blob.x1 = blob.cx + 3.5 * blob.sx;
        blob.y0 = blob.cy - 3.5 * blob.sy;
        blob.y1 = blob.cy + 3.5 * blob.sy;
        blobs_.push_back(blob);
    };
    auto beltEdge = [&belts](size_t i, bool south) { return south ? belts[i].south : belts[i].north; };

    // A great red oval in a bright hollow at the south edge of the southern belt.
    const double redX = rng.Uniform(-0.45, 0.25);
    const double redY = beltEdge(5, true) + 0.09;
    addBlob(redX, redY, 0.17, 0.085, 0.10f, 0.10f, 0.08f);
    addBlob(redX, redY, 0.11, 0.055, -0.10f, -0.30f, -0.42f);
    addBlob(redX + 0.02, redY, 0.035, 0.02, -0.08f, -0.12f, -0.14f);

    // A string of small white ovals in the southern temperate zones.
    double x = rng.Uniform(-0.75, -0.55);
    while (x < 0.75) {
        const double y = 0.565 + rng.Uniform(-0.015, 0.015);
        addBlob(x, y, rng.Uniform(0.022, 0.032), rng.Uniform(0.014, 0.02), 0.22f, 0.24f, 0.30f);
        x += rng.Uniform(0.15, 0.28);
    }

    // Dark barges along the northern belt.
    for (int i = 0; i < 5; ++i) {
        const double y = rng.Uniform(beltEdge(2, false) + 0.03, beltEdge(2, true) - 0.03);
        addBlob(rng.Uniform(-0.7, 0.7), y, rng.Uniform(0.02, 0.035), rng.Uniform(0.009, 0.014),
                -0.30f, -0.38f, -0.40f);
    }

    // Festoons: thin blue-grey plumes trailing from the northern belt's south edge
    // into the equatorial zone, each drawn as a chain of shrinking segments.
    const int festoons = 4 + static_cast<int>(rng.Uniform() * 3.0);
    for (int i = 0; i < festoons; ++i) {
        const double x0 = -0.6 + 1.2 * (i + rng.Uniform(0.2, 0.8)) / festoons;
        const double y0 = beltEdge(2, true) - 0.01;
        const double length = rng.Uniform(0.16, 0.28);
        const double drop = rng.Uniform(0.05, 0.09);
        constexpr int kSegments = 24;
        for (int s = 0; s <= kSegments; ++s) {
            const double u = static_cast<double>(s) / kSegments;
            const double width = 0.010 - 0.005 * u;
            addBlob(x0 - length * u, y0 + drop * u + 0.03 * u * u, width * 1.3, width,
                    -0.12f, -0.11f, -0.08f);
        }
    }

    // Small spots scattered over the disc, dark and bright.
    for (int i = 0; i < 28; ++i) {
        const double y = rng.Uniform(-0.72, 0.72);
        const double xMax = 0.85 * std::sqrt(1.0 - y * y);
        const double xs = rng.Uniform(-xMax, xMax);
        const double size = rng.Uniform(0.008, 0.02);
        const bool dark = rng.Uniform() < 0.6;
        const float a = static_cast<float>(rng.Uniform(0.15, 0.35)) * (dark ? -1.0f : 1.0f);
        addBlob(xs, y, size * rng.Uniform(1.0, 1.8), size, a, a * 1.05f, a * (dark ? 0.9f : 1.2f));
    }
    assert(blobs_.size() <= kMaxBlobs);
}

void SampleScene::RenderWindow(double dx, double dy, int x0, int y0, int w, int h, RgbImage& out) const {
    out.resize(w, h);
    for (int y = 0; y < h; ++y) ShadeRow(static_cast<double>(y0 + y) - dy - cy_, dx, x0, w, out.row(y));
}

// Shades one row; `v` is the row's vertical position relative to the disc centre.
void SampleScene::ShadeRow(double v, double dx, int x0, int count, float* out) const {
    const auto bg = static_cast<float>(background_);
    std::fill(out, out + static_cast<size_t>(count) * 3, bg);
    const double t = v / polarRadius_;
    const double outer = 1.0 + kEdgeWidth / polarRadius_;
    if (std::abs(t) >= outer) return;

    // Pixels whose disc radius is within the anti-aliased edge.
    const double halfWidth = radius_ * std::sqrt(outer * outer - t * t) + 1.0;
    const double uFirst = -halfWidth, uLast = halfWidth;
    const int xFirst = std::max(x0, static_cast<int>(std::floor(uFirst + cx_ + dx)));
    const int xLast = std::min(x0 + count - 1, static_cast<int>(std::ceil(uLast + cx_ + dx)));

    const Blob* rowBlobs[kMaxBlobs];
    int blobCount = 0;
    for (const Blob& b : blobs_) {
        if (v >= b.y0 && v <= b.y1) rowBlobs[blobCount++] = &b;
    }
    // Wave phases in turns: the latitude part is fixed along the row.
    double rowPhase[8];
    double turnsPerRadian[8];
    const size_t waveCount = std::min<size_t>(waves_.size(), 8);
    for (size_t j = 0; j < waveCount; ++j) {
        rowPhase[j] = (waves_[j].phase + waves_[j].latitudeTwist * t) / (2.0 * std::numbers::pi);
        turnsPerRadian[j] = waves_[j].frequency / (2.0 * std::numbers::pi);
    }
    const SineTable& sine = Sine();
    const double cosLat = std::sqrt(std::max(1e-6, 1.0 - t * t));
    const uint64_t textureKey = Mix(seed_ ^ kTexturePurpose);
    const int lastSample = static_cast<int>(profile_.size() / 4) - 1;

    for (int x = xFirst; x <= xLast; ++x) {
        const double u = static_cast<double>(x) - dx - cx_;
        const double xn = u / radius_;
        const double r2 = xn * xn + t * t;
        const double r = std::sqrt(r2);
        const double alpha = Smoothstep(((1.0 - r) * radius_ + 0.5 * kEdgeWidth) / kEdgeWidth);
        if (alpha <= 0.0) continue;
        const double mu = std::sqrt(std::max(0.0, 1.0 - r2));
        const double lon = std::asin(std::clamp(xn / cosLat, -1.0, 1.0));

        double bent = t;
        for (size_t j = 0; j < waveCount; ++j)
            bent += waves_[j].amplitude * sine(turnsPerRadian[j] * lon + rowPhase[j]);

        const double pos = (bent + kProfileExtent) * profileScale_;
        const int i0 = std::clamp(static_cast<int>(std::floor(pos)), 0, lastSample - 1);
        const double f = std::clamp(pos - i0, 0.0, 1.0);
        const float* p0 = &profile_[static_cast<size_t>(i0) * 4];
        const float* p1 = p0 + 4;

        // Texture stretched along the belts, in pixels at the disc centre's scale.
        const double lx = lon * radius_, ly = bent * polarRadius_;
        const double turbulence = p0[3] + (p1[3] - p0[3]) * f;
        const double texture =
            turbulence * (0.6 * ValueNoise(textureKey, lx / 9.0, ly / 3.0) +
                          0.4 * ValueNoise(textureKey + 1, lx / 4.0, ly / 2.2));

        double blob[3] = {0.0, 0.0, 0.0};
        for (int b = 0; b < blobCount; ++b) {
            const Blob& s = *rowBlobs[b];
            if (u < s.x0 || u > s.x1) continue;
            const double ex = (u - s.cx) / s.sx, ey = (v - s.cy) / s.sy;
            const double g = std::exp(-0.5 * (ex * ex + ey * ey));
            for (int c = 0; c < 3; ++c) blob[c] += s.amp[c] * g;
        }

        float* px = out + static_cast<size_t>(x - x0) * 3;
        for (int c = 0; c < 3; ++c) {
            const double albedo = p0[c] + (p1[c] - p0[c]) * f;
            const double shade = std::clamp(albedo * (1.0 + texture + blob[c]), 0.0, 1.15);
            const double darkening = 1.0 - limb_[c] * (1.0 - mu);
            px[c] = static_cast<float>(background_ + alpha * kDiscLevel * darkening * shade);
        }
    }
}

// ---------------------------------------------------------------- SampleSequence

SampleSequence::SampleSequence(const SampleOptions& options, int frameCount)
    : options_(options), scene_(MakeScene(options)) {
    assert(frameCount >= 0 && options.jitter >= 0.0 && options.seeingMin <= options.seeingMax);
    truth_.resize(static_cast<size_t>(frameCount));

    // Shift: a mean-reverting random walk (telescope drift and wind) plus per-frame
    // jitter, squashed softly into ±jitter. Frame 0 is the reference at (0, 0).
    const double bound = options.jitter;
    Random shiftRng = Random::Stream(options.seed, kShiftPurpose);
    double walk[2] = {0.0, 0.0};
    for (int k = 1; k < frameCount; ++k) {
        double shift[2];
        for (int a = 0; a < 2; ++a) {
            walk[a] = 0.92 * walk[a] + 0.30 * bound * shiftRng.Gaussian();
            const double raw = walk[a] + 0.25 * bound * shiftRng.Gaussian();
            shift[a] = bound > 0.0 ? bound * std::tanh(raw / bound) : 0.0;
            if (options.wholePixelShifts) {
                const double whole = std::floor(bound);
                shift[a] = std::clamp(std::round(shift[a]), -whole, whole);
            }
        }
        truth_[static_cast<size_t>(k)].dx = shift[0];
        truth_[static_cast<size_t>(k)].dy = shift[1];
    }

    // Seeing: a slow component (changing air cells) plus fast scintillation, mapped
    // into the range so that both sharp and badly blurred frames occur.
    Random seeingRng = Random::Stream(options.seed, kSeeingPurpose);
    double slow = 1.0 * seeingRng.Gaussian();
    for (int k = 0; k < frameCount; ++k) {
        if (k > 0) slow = 0.85 * slow + 0.55 * seeingRng.Gaussian();
        const double fast = 0.7 * seeingRng.Gaussian();
        const double q = 0.5 + 0.5 * std::tanh(0.9 * (slow + fast));
        truth_[static_cast<size_t>(k)].seeing =
            options.seeingMin + (options.seeingMax - options.seeingMin) * q;
    }
}

Displacement SampleSequence::TrueLocalShift(int k, double x, double y) const {
    const FrameTruth& global = truth(k);
    const Displacement local = LocalField(k).At(x, y);
    return {global.dx + local.dx, global.dy + local.dy};
}

void SampleSequence::MakeFrame(int k, RgbImage& out) const {
    const FrameTruth& truth = this->truth(k);
    const DistortionField field(options_, k);
    if (options_.truthScale > 1) {
        // The fine picture with a margin for the blur, so that no edge pixel is repeated
        // into the frame, then every frame pixel's step × step points averaged.
        const int step = FineGridStep(options_);
        const double sigma = truth.seeing * step;
        const int margin = static_cast<int>(std::ceil(3.0 * sigma)) + 1;
        thread_local RgbImage fine;
        scene_->RenderWindow(truth.dx * step, truth.dy * step, -margin, -margin, options_.width * step + 2 * margin,
                             options_.height * step + 2 * margin, fine);
        GaussianBlur(fine, sigma);
        BoxAverage(fine, margin, step, options_.width, options_.height, out);
    } else if (field.zero()) {
        scene_->Render(truth.dx, truth.dy, out);
        GaussianBlur(out, truth.seeing);
    } else {
        // Blurring before the warp keeps the geometry exact: a blurred feature's centre
        // moves by the field at that centre, not by the field averaged over the blur. The
        // margin holds the farthest sample, the spline's taps and its prefilter's run-in,
        // and keeps the blur's repeated edge outside.
        const FrameWarp warp(field, truth.dx, truth.dy, options_.width, options_.height);
        const int margin = static_cast<int>(std::ceil(warp.reach() + 3.0 * truth.seeing)) + 10;
        // Kept per thread: a fresh picture of this size each frame costs more in page faults
        // and clearing than the warp itself.
        thread_local RgbImage source;
        scene_->RenderWindow(truth.dx, truth.dy, -margin, -margin, options_.width + 2 * margin,
                             options_.height + 2 * margin, source);
        GaussianBlur(source, truth.seeing);
        warp.Apply(source, margin, !options_.colour, out);
    }
    if (options_.noise <= 0.0) return;

    // Poisson-like noise: read noise plus a part growing with the square root of the
    // signal, sigma = noise at level 128.
    Random rng = Random::Stream(options_.seed, kNoisePurpose, static_cast<uint64_t>(k));
    const double n2 = options_.noise * options_.noise;
    auto sigma = [n2](float v) { return std::sqrt(n2 * (0.2 + 0.8 * std::max(0.0f, v) / 128.0)); };
    std::vector<float>& s = out.samples();
    if (options_.colour) {
        for (float& v : s) v += static_cast<float>(sigma(v) * rng.Gaussian());
    } else {
        for (size_t i = 0; i < s.size(); i += 3) {
            const auto v = static_cast<float>(s[i] + sigma(s[i]) * rng.Gaussian());
            s[i] = s[i + 1] = s[i + 2] = v;
        }
    }
}

int FineGridStep(const SampleOptions& options) {
    return options.truthScale > 1 ? SampleOptions::kSubsamples * options.truthScale : 1;
}

void RenderTruthCells(const SampleSequence& sequence, int cellsPerPixel, int width, int height, RgbImage& out) {
    const SampleOptions& o = sequence.options();
    const int step = FineGridStep(o);
    assert(cellsPerPixel >= 1 && step % cellsPerPixel == 0);
    const int points = step / cellsPerPixel;  // fine points per cell and axis
    const FrameTruth& t = sequence.truth(0);
    RgbImage fine;
    sequence.scene().RenderWindow(t.dx * step, t.dy * step, 0, 0, width * points, height * points, fine);
    BoxAverage(fine, 0, points, width, height, out);
}

std::shared_ptr<const Scene> MakeScene(const SampleOptions& options) {
    if (options.truthScale > 1) {
        // The same kind of scene drawn on the fine grid: every length in fine points.
        const int step = FineGridStep(options);
        SampleOptions fine = options;
        fine.truthScale = 1;
        fine.width *= step;
        fine.height *= step;
        fine.jitter *= step;
        fine.seeingMin *= step;
        fine.seeingMax *= step;
        fine.distortion = 0.0;
        fine.dispersionRed = {options.dispersionRed.dx * step, options.dispersionRed.dy * step};
        fine.dispersionBlue = {options.dispersionBlue.dx * step, options.dispersionBlue.dy * step};
        return MakeScene(fine);
    }
    const bool dispersed = options.colour && (options.dispersionRed.dx != 0.0 || options.dispersionRed.dy != 0.0 ||
                                              options.dispersionBlue.dx != 0.0 || options.dispersionBlue.dy != 0.0);
    if (dispersed) {
        SampleOptions plain = options;
        plain.dispersionRed = plain.dispersionBlue = {};
        // The channels are drawn that much farther off: the canvas reaches that far too.
        plain.jitter += std::max({std::abs(options.dispersionRed.dx), std::abs(options.dispersionRed.dy),
                                  std::abs(options.dispersionBlue.dx), std::abs(options.dispersionBlue.dy)});
        return std::make_shared<DispersedScene>(MakeScene(plain), options.dispersionRed, options.dispersionBlue);
    }
    if (options.scene == SceneKind::Moon) {
        // A distorted frame is rendered with a margin (MakeFrame). The picture is the same
        // for any reach; a larger one is taken only where the canvas has room for it, since
        // a canvas twice the size costs twice the time. Without room, the outermost pixels
        // of the worst frames (large shift, local displacement and blur at one edge) take a
        // little of the picture's faded edge.
        const double reach =
            options.distortion > 0.0
                ? MoonScene::SpareReach(options.width, options.height, options.jitter,
                                        options.jitter + 5.0 * options.distortion + 3.0 * options.seeingMax + 12.0)
                : options.jitter;
        return std::make_shared<MoonScene>(options.width, options.height, options.colour, options.seed, reach);
    }
    return std::make_shared<SampleScene>(options.width, options.height, options.colour, options.seed);
}

// ---------------------------------------------------------------- image helpers

void BoxAverage(const RgbImage& fine, int margin, int step, int width, int height, RgbImage& out) {
    assert(fine.width() >= margin + width * step && fine.height() >= margin + height * step);
    out.resize(width, height);
    const float scale = 1.0f / static_cast<float>(step * step);
    for (int y = 0; y < height; ++y) {
        float* o = out.row(y);
        for (int j = 0; j < step; ++j) {
            const float* in = fine.pixel(margin, margin + y * step + j);
            for (int x = 0; x < width; ++x)
                for (int i = 0; i < step; ++i)
                    for (int c = 0; c < 3; ++c) o[x * 3 + c] += in[(x * step + i) * 3 + c];
        }
        for (int i = 0; i < width * 3; ++i) o[i] *= scale;
    }
}

void GaussianBlur(RgbImage& image, double sigma) {
    if (sigma < 0.2 || image.width() == 0 || image.height() == 0) return;
    const int radius = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
    std::vector<double> weights(static_cast<size_t>(radius) + 1);
    double sum = 0.0;
    for (int i = 0; i <= radius; ++i) {
        weights[static_cast<size_t>(i)] = std::exp(-0.5 * i * i / (sigma * sigma));
        sum += (i == 0 ? 1.0 : 2.0) * weights[static_cast<size_t>(i)];
    }
    std::vector<float> w(weights.size());
    for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(weights[i] / sum);

    const int width = image.width(), height = image.height();
    const size_t rowLength = static_cast<size_t>(width) * 3;

    // Horizontal pass over a row padded with copies of its edge pixels; the kernel is
    // symmetric, so pairs of taps are added before weighting.
    std::vector<float> padded(static_cast<size_t>(width + 2 * radius) * 3);
    RgbImage across(width, height);
    for (int y = 0; y < height; ++y) {
        const float* in = image.row(y);
        for (int x = -radius; x < width + radius; ++x) {
            const float* src = in + static_cast<size_t>(std::clamp(x, 0, width - 1)) * 3;
            std::copy(src, src + 3, &padded[static_cast<size_t>(x + radius) * 3]);
        }
        float* o = across.row(y);
        const float* centre = padded.data() + static_cast<size_t>(radius) * 3;
        for (size_t i = 0; i < rowLength; ++i) o[i] = w[0] * centre[i];
        for (int k = 1; k <= radius; ++k) {
            const float* left = centre - static_cast<size_t>(k) * 3;
            const float* right = centre + static_cast<size_t>(k) * 3;
            const float wk = w[static_cast<size_t>(k)];
            for (size_t i = 0; i < rowLength; ++i) o[i] += wk * (left[i] + right[i]);
        }
    }

    // Vertical pass, whole rows at a time, edge rows repeated.
    for (int y = 0; y < height; ++y) {
        float* o = image.row(y);
        const float* c = across.row(y);
        for (size_t i = 0; i < rowLength; ++i) o[i] = w[0] * c[i];
        for (int k = 1; k <= radius; ++k) {
            const float* up = across.row(std::max(0, y - k));
            const float* down = across.row(std::min(height - 1, y + k));
            const float wk = w[static_cast<size_t>(k)];
            for (size_t i = 0; i < rowLength; ++i) o[i] += wk * (up[i] + down[i]);
        }
    }
}

void ToBitmap24(const RgbImage& image, Bitmap24& out) {
    out.resize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const float* in = image.row(y);
        uint8_t* o = out.row(y);
        for (int x = 0; x < image.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                const float v = std::clamp(in[x * 3 + c], 0.0f, 255.0f);
                o[x * 3 + 2 - c] = static_cast<uint8_t>(v + 0.5f);
            }
        }
    }
}

void ToImage48(const RgbImage& image, Image48& out) {
    out.resize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const float* in = image.row(y);
        uint16_t* o = out.row(y);
        for (size_t i = 0; i < static_cast<size_t>(image.width()) * 3; ++i) {
            const float v = std::clamp(in[i], 0.0f, 255.0f);
            o[i] = static_cast<uint16_t>(v * 257.0f + 0.5f);
        }
    }
}

}  // namespace corvane::sample
