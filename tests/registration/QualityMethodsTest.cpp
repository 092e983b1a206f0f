#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "input/JpegFile.h"
#include "make-sample/Synth.h"
#include "registration/Correlation.h"
#include "registration/FftWorkspace.h"
#include "registration/QualityMethods.h"
#include "support/TempDir.h"

namespace corvane::quality {
namespace {

const Luma kGreen{};                   // the green byte
const Luma kWeighted{.weighted = true};  // 0.299 R + 0.587 G + 0.114 B

Bitmap24 Flat(int n, uint8_t level) {
    Bitmap24 b(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) b.setPixel(x, y, level, level, level);
    return b;
}

// A grey box whose level at (x, y) is f(x, y).
Bitmap24 Grey(int n, const std::function<uint8_t(int, int)>& f) {
    Bitmap24 b(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint8_t v = f(x, y);
            b.setPixel(x, y, v, v, v);
        }
    return b;
}

// A black box with one white pixel.
Bitmap24 Dot(int n, int x, int y) {
    Bitmap24 b(n, n);
    b.setPixel(x, y, 255, 255, 255);
    return b;
}

double MeanLuminance(const Bitmap24& b, const Luma& l) {
    double s = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const uint8_t* p = b.pixel(x, y);
            s += l.weighted ? l.r * p[2] + l.g * p[1] + l.b * p[0] : p[1];
        }
    return s / (static_cast<double>(b.width()) * b.height());
}

// A 128 box of the synthetic planet, Gaussian-blurred by `sigma` (0: sharp): inside the
// disc (belts and spots, low contrast) or on the limb (half sky, one strong edge).
Bitmap24 PlanetBox(bool limb, double sigma) {
    static const sample::SampleScene scene(256, 256, true, 7);
    sample::RgbImage image;
    scene.Render(0, 0, image);
    sample::GaussianBlur(image, sigma);
    Bitmap24 frame;
    sample::ToBitmap24(image, frame);
    const int n = 128, cx = limb ? 128 + 92 : 128, cy = 128;
    Bitmap24 box(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint8_t* p = frame.pixel(cx - n / 2 + x, cy - n / 2 + y);
            box.setPixel(x, y, p[0], p[1], p[2]);
        }
    return box;
}

// The radial profile of the box as alignment computes it: luminance minus its mean,
// forward transform, radial spectrum (mode 1 with centre 4 for Human Visual).
std::array<float, 256> ProfileOf(const Bitmap24& box, bool humanVisual) {
    static FftWorkspace w;
    InitFFT(w, box.width());
    const double mean = MeanLuminance(box, kGreen);
    for (int x = 0; x < w.N; ++x)
        for (int y = 0; y < w.N; ++y) {
            w.workRe[x][y] = static_cast<float>(box.pixel(x, y)[1] - mean);
            w.workIm[x][y] = 0;
        }
    w.kernel.Forward2D(w.workRe, w.workIm);
    RadialSpectrum(w, humanVisual ? 1 : 0, 4);
    return w.profile;
}

// ---- The band of the spectral methods ----------------------------------------------

TEST(QualitySpectralBand, SumsTheBinsStrictlyInsideTheBandUpTo50) {
    // Bin k holds 2^k, so a sum names its bins; bins above 50 hold more than all the
    // others together and must never be used.
    std::array<float, 256> profile{};
    double total = 0;
    for (int k = 0; k < 256; ++k) profile[k] = k <= 50 ? std::ldexp(1.0f, k) : std::ldexp(1.0f, 70);
    for (int k = 0; k <= 50; ++k) total += profile[k];
    const auto bins = [&](int first, int last) {
        double s = 0;
        for (int k = first; k <= last; ++k) s += profile[k];
        return s;
    };
    struct Case {
        const char* what;
        double start, width;
        bool humanVisual;
        double expected;
    };
    const Case cases[] = {
        {"Classic 12 + 5", 12, 5, false, bins(13, 16)},
        {"Classic width 1 is empty", 12, 1, false, 0},
        {"Classic width 0 is empty", 12, 0, false, 0},
        {"Classic from 0", 0, 3, false, bins(1, 2)},
        {"Classic stops at 50", 48, 5, false, bins(49, 50)},
        {"Classic rounds half to even", 12.5, 4.5, false, bins(13, 15)},
        {"Human Visual runs to 50", 45, 5, true, bins(46, 50)},
        {"Human Visual ignores the width", 45, 1, true, bins(46, 50)},
        {"Human Visual from 0", 0, 5, true, bins(1, 50)},
        {"Human Visual start 55 sums nothing", 55, 5, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpectralBand(profile, c.start, c.width, c.humanVisual, false), c.expected) << c.what;
        EXPECT_DOUBLE_EQ(SpectralBand(profile, c.start, c.width, c.humanVisual, true), c.expected / (total + 1e-10))
            << c.what;
    }
}

// ---- Every method on flat and on textured boxes ------------------------------------

TEST(QualityMethods, FlatBoxes) {
    Scratch s;
    const Bitmap24 flat = Flat(32, 100);
    EXPECT_EQ(Gradient(flat, kGreen, 2, 0, 1, 1, false, s), 0);
    EXPECT_EQ(Gradient(flat, kWeighted, 5, 1, 1, 1, true, s), 0);
    EXPECT_EQ(Gradient2(flat, kGreen, false, s), 0);
    EXPECT_EQ(BlurDif(flat, kWeighted, 4, s), 0);
    EXPECT_EQ(SmoothGradient(flat, kGreen, s), 0);
    EXPECT_EQ(SmoothGradient(Flat(32, 0), kWeighted, s), 0);
    // The mean of the difference pass counts only cells inside the frame, so it can
    // differ from the box's own level; the spread cannot.
    for (double meanC : {100.0, 93.25, 0.0}) EXPECT_EQ(Deviation(flat, kGreen, meanC), 0) << meanC;

    // The box blur truncates in 16.16 fixed point: with radius 1 (factor 21845, 3 × 21845
    // < 65536) every pass loses a level, so a flat 100 blurs to 94. The pre-blurred ring
    // of Gradient2 and BlurDif at such radii therefore see a difference of 6 everywhere;
    // radius 4 (9 × 7282 ≥ 65536) keeps flat boxes flat.
    EXPECT_EQ(Gradient2(flat, kGreen, true, s), 16.0 * 6 * 26 * 26);
    EXPECT_NEAR(BlurDif(flat, kWeighted, 1, s), 6.0 * 32 * 32, 1e-3);
    EXPECT_EQ(Gradient2(Flat(32, 0), kGreen, true, s), 0);
}

TEST(QualityMethods, Gradient2OnGreenBytesIsTheRingSumOfAbsoluteDifferences) {
    // Colour noise (only green counts), with and without the pre-blurred ring: the sum
    // over x, y in 3 .. n − 4 of |c − ring| over the 16 ring cells, to the last unit.
    std::mt19937 rng(7);
    Bitmap24 box(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            box.setPixel(x, y, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
    const int ring[16][2] = {{0, -3}, {1, -3}, {2, -2}, {3, -1}, {3, 0},  {3, 1},   {2, 2},   {1, 3},
                             {0, 3},  {-1, 3}, {-2, 2}, {-3, 1}, {-3, 0}, {-3, -1}, {-2, -2}, {-1, -3}};
    Scratch s;
    for (const bool ninox : {false, true}) {
        Bitmap24 blurred;
        BoxBlur(box, blurred, 1);
        const Bitmap24& around = ninox ? blurred : box;
        double expected = 0;
        for (int y = 3; y <= 36; ++y)
            for (int x = 3; x <= 36; ++x)
                for (const auto& o : ring)
                    expected += std::abs(box.pixel(x, y)[1] - around.pixel(x + o[0], y + o[1])[1]);
        EXPECT_EQ(Gradient2(box, kGreen, ninox, s), expected) << (ninox ? "pre-blurred" : "plain");
    }
}

TEST(QualityMethods, SharpBoxScoresHigherThanItsBlurredCopy) {
    Scratch s;
    struct Method {
        const char* name;
        std::function<double(const Bitmap24&)> quality;
    };
    const std::vector<Method> methods = {
        {"Classic", [](const Bitmap24& b) { return SpectralBand(ProfileOf(b, false), 12, 5, false, false); }},
        {"Classic normalised", [](const Bitmap24& b) { return SpectralBand(ProfileOf(b, false), 12, 5, false, true); }},
        {"Human Visual", [](const Bitmap24& b) { return SpectralBand(ProfileOf(b, true), 12, 5, true, false); }},
        {"Compress", [&](const Bitmap24& b) { return Compress(b, 60, s); }},
        {"Gradient", [&](const Bitmap24& b) { return Gradient(b, kGreen, 2, 0, 1, 1, false, s); }},
        {"Gradient pre-blurred", [&](const Bitmap24& b) { return Gradient(b, kWeighted, 3, 1, 1, 1, true, s); }},
        {"Gradient2", [&](const Bitmap24& b) { return Gradient2(b, kGreen, false, s); }},
        {"Gradient2 pre-blurred", [&](const Bitmap24& b) { return Gradient2(b, kWeighted, true, s); }},
        {"BlurDif", [&](const Bitmap24& b) { return BlurDif(b, kWeighted, 4, s); }},
        {"Smooth gradient", [&](const Bitmap24& b) { return SmoothGradient(b, kGreen, s); }},
        {"Deviation", [&](const Bitmap24& b) { return Deviation(b, kGreen, MeanLuminance(b, kGreen)); }},
    };
    for (bool limb : {false, true}) {
        const Bitmap24 sharp = PlanetBox(limb, 0), blurred = PlanetBox(limb, 2.0);
        for (const Method& m : methods)
            EXPECT_GT(m.quality(sharp), m.quality(blurred)) << m.name << (limb ? " on the limb" : " on the disc");
    }
}

TEST(QualityMethods, LuminanceIsTheGreenByteUnlessWeighted) {
    // Only red varies: the green byte sees a flat box, the weighted formula does not.
    Bitmap24 box(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) box.setPixel(x, y, 50, 50, static_cast<uint8_t>((x * 37 + y * 91) % 256));
    Scratch s;
    const double mean = MeanLuminance(box, kWeighted);
    EXPECT_EQ(Gradient(box, kGreen, 2, 0, 1, 1, false, s), 0);
    EXPECT_GT(Gradient(box, kWeighted, 2, 0, 1, 1, false, s), 0);
    EXPECT_EQ(Gradient2(box, kGreen, false, s), 0);
    EXPECT_GT(Gradient2(box, kWeighted, false, s), 0);
    EXPECT_EQ(Deviation(box, kGreen, 50), 0);
    EXPECT_GT(Deviation(box, kWeighted, mean), 0);
    // BlurDif always weighs the channels, whatever the flag says.
    Luma unflagged = kWeighted;
    unflagged.weighted = false;
    EXPECT_GT(BlurDif(box, unflagged, 4, s), 0);
    EXPECT_EQ(BlurDif(box, unflagged, 4, s), BlurDif(box, kWeighted, 4, s));
}

// ---- Smooth gradient ---------------------------------------------------------------

// A 128 box of cratered ground on large-scale shading, blurred by `sigma`, through the
// program's JPEG writer at `jpegQuality` and back: the 8 × 8 blocks of compressed video.
Bitmap24 CompressedGround(double sigma, int jpegQuality) {
    constexpr int n = 128;
    std::mt19937 rng(7);
    struct Crater {
        double x, y, r;
    };
    std::vector<Crater> craters;
    for (int i = 0; i < 6; ++i)
        craters.push_back({static_cast<double>(rng() % n), static_cast<double>(rng() % n), 4.0 + static_cast<double>(rng() % 8)});
    sample::RgbImage image(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            double v = 120 + 60 * std::sin(x / 13.0) * std::cos(y / 17.0);
            for (const Crater& c : craters) {
                const double dx = x - c.x, d = std::hypot(dx, y - c.y);
                v += d < c.r ? 40 * dx / c.r : d < 1.3 * c.r ? 20 : 0;
            }
            float* p = image.pixel(x, y);
            p[0] = p[1] = p[2] = static_cast<float>(v);
        }
    sample::GaussianBlur(image, sigma);
    Bitmap24 box, decoded;
    sample::ToBitmap24(image, box);
    const std::vector<uint8_t> jpeg = EncodeJpeg(box, jpegQuality);
    DecodeJpeg(jpeg.data(), jpeg.size(), decoded);
    return decoded;
}

TEST(QualitySmoothGradient, RanksByBlurWhereTheBlocksFoolGradient2) {
    // The blurrier frame of each pair was compressed harder, as a key frame of a DivX
    // video at a low bit rate is: its blocks add edges that Gradient2 takes for detail.
    struct Pair {
        double sharpSigma;
        int sharpJpeg;
        double blurredSigma;
        int blurredJpeg;
    };
    Scratch s;
    for (const Pair& p : {Pair{0.8, 60, 1.6, 5}, Pair{1.0, 90, 2.0, 10}, Pair{0.8, 90, 1.6, 10}}) {
        const Bitmap24 sharp = CompressedGround(p.sharpSigma, p.sharpJpeg);
        const Bitmap24 blurred = CompressedGround(p.blurredSigma, p.blurredJpeg);
        SCOPED_TRACE(testing::Message() << "sigma " << p.sharpSigma << " at " << p.sharpJpeg << " against "
                                        << p.blurredSigma << " at " << p.blurredJpeg);
        EXPECT_LT(Gradient2(sharp, kGreen, false, s), Gradient2(blurred, kGreen, false, s));  // the fault
        EXPECT_GT(SmoothGradient(sharp, kGreen, s), SmoothGradient(blurred, kGreen, s));
    }
    // One quality for all: both follow the blur.
    double last = 1e300;
    for (double sigma : {0.8, 1.2, 1.6, 2.0}) {
        const double q = SmoothGradient(CompressedGround(sigma, 20), kGreen, s);
        EXPECT_LT(q, last) << sigma;
        last = q;
    }
}

TEST(QualitySmoothGradient, IgnoresAnyBlockGridAndBrightness) {
    // Flat 8 × 8 blocks of random levels: nothing but a block grid. Wherever the grid
    // lies in the box it scores nothing; Gradient2 counts every step.
    Scratch s;
    std::mt19937 rng(3);
    std::vector<uint8_t> levels(17 * 17);
    for (uint8_t& v : levels) v = static_cast<uint8_t>(90 + rng() % 40);
    for (int offset : {0, 3, 5}) {
        const Bitmap24 grid = Grey(128, [&](int x, int y) { return levels[((y + offset) / 8) * 17 + (x + offset) / 8]; });
        EXPECT_EQ(SmoothGradient(grid, kGreen, s), 0) << offset;
        EXPECT_GT(Gradient2(grid, kGreen, false, s), 0) << offset;
    }
    // A frame dimmed by 40 % (thin cloud, shorter exposure) keeps its value; Gradient2
    // drops with the contrast.
    const Bitmap24 bright = PlanetBox(false, 0.8);
    Bitmap24 dim = bright;
    for (size_t i = 0; i < dim.byteSize(); ++i) dim.data()[i] = static_cast<uint8_t>(std::lround(0.6 * dim.data()[i]));
    EXPECT_NEAR(SmoothGradient(dim, kWeighted, s) / SmoothGradient(bright, kWeighted, s), 1.0, 0.02);
    EXPECT_LT(Gradient2(dim, kWeighted, false, s), 0.7 * Gradient2(bright, kWeighted, false, s));
}

// ---- Compress ----------------------------------------------------------------------

TEST(QualityCompress, IsTheSizeOfTheProgramsJpegAndGrowsWithDetailAndQuality) {
    Scratch s;
    // A flat box costs the headers and a few bits per block: the same size within a few
    // bytes for any level and any quality.
    for (int quality : {0, 60, 100})
        for (uint8_t level : {0, 100, 255}) {
            EXPECT_NEAR(Compress(Flat(32, level), quality, s), Compress(Flat(32, 0), 60, s), 4) << +level;
            EXPECT_LT(Compress(Flat(32, level), quality, s), 700) << +level;
        }

    const Bitmap24 box = PlanetBox(false, 0);
    EXPECT_GT(Compress(box, 0, s), Compress(Flat(128, 128), 60, s));
    EXPECT_LT(Compress(box, 20, s), Compress(box, 60, s));
    EXPECT_LT(Compress(box, 60, s), Compress(box, 100, s));
    EXPECT_EQ(Compress(box, 150, s), Compress(box, 100, s));

    test::TempDir dir;
    WriteJpeg(dir / "box.jpg", box, 60);
    EXPECT_EQ(Compress(box, 60, s), static_cast<double>(std::filesystem::file_size(dir / "box.jpg")));
}

// ---- Local contrast ----------------------------------------------------------------

TEST(QualityLocalContrast, CountsOnlyCellsDarkerThanTheBoxMean) {
    Scratch s;
    // A flat box: v is the same in every cell; a cell of positive mean A adds
    // −Σ(v − A)/(A + 0.001) = 0, one of mean ≤ 0 takes A = 1 and adds 64 (1 − v) / 1.001.
    struct FlatCase {
        double meanC;
        double expected;
    };
    for (const FlatCase& c : {FlatCase{100, 64 / 1.001}, FlatCase{90, 0}, FlatCase{105, 64 * 6 / 1.001}})
        EXPECT_NEAR(LocalContrast(Flat(32, 100), kGreen, c.meanC, s), c.expected, 1e-9) << c.meanC;

    // Four 8 × 8 cells around a mean of 100, divided by (16 / 8)² = 4:
    //   top left     half 70, half 110: Σv = −640 → A = 1, adds (640 + 64) / 1.001
    //   top right    all 95:            Σv = −320 → A = 1, adds (320 + 64) / 1.001
    //   bottom left  all 130:           A = 30, adds 0
    //   bottom right half 140, half 80: A = 10, adds 0
    const Bitmap24 box = Grey(16, [](int x, int y) -> uint8_t {
        if (y < 8) return x < 4 ? 70 : x < 8 ? 110 : 95;
        if (x < 8) return 130;
        return x < 12 ? 140 : 80;
    });
    EXPECT_NEAR(LocalContrast(box, kGreen, 100, s), (704 + 384) / 1.001 / 4, 1e-9);
}

TEST(QualityLocalContrast, IsBlindToDetailFinerThanItsCells) {
    // Not a sharpness measure as such: a one-pixel checkerboard scores exactly like flat
    // grey of the same mean, where every other image-domain method tells them apart.
    const Bitmap24 checker = Grey(32, [](int x, int y) -> uint8_t { return (x + y) % 2 ? 200 : 0; });
    const Bitmap24 grey = Flat(32, 100);
    Scratch s;
    EXPECT_NEAR(LocalContrast(checker, kGreen, 100, s), LocalContrast(grey, kGreen, 100, s), 1e-9);
    EXPECT_GT(Gradient(checker, kGreen, 1, 1, 0, 0, false, s), Gradient(grey, kGreen, 1, 1, 0, 0, false, s));
    EXPECT_GT(Gradient2(checker, kGreen, false, s), Gradient2(grey, kGreen, false, s));
    EXPECT_GT(BlurDif(checker, kWeighted, 4, s), BlurDif(grey, kWeighted, 4, s));
    EXPECT_GT(Deviation(checker, kGreen, 100), Deviation(grey, kGreen, 100));
    EXPECT_GT(Compress(checker, 60, s), Compress(grey, 60, s));
}

// ---- Gradient ----------------------------------------------------------------------

TEST(QualityGradient, WeightIsTheSumOfTheFirstEWeightsOfThree) {
    Scratch s;
    const Bitmap24 box = PlanetBox(false, 0);
    // FOMspin 1 uses Pix1 alone: 0 gives 0 for every frame.
    EXPECT_EQ(Gradient(box, kGreen, 1, 0, 5, 7, false, s), 0);

    // The weight multiplies every difference, so the score scales with W².
    struct Case {
        int fom;
        double w;
    };
    const Case cases[] = {{1, 2}, {2, 7}, {3, 14}, {4, 14}, {5, 14}, {0, 2} /* limited to 1 */, {9, 14} /* to 5 */};
    for (const Case& c : cases) {
        const double unit = Gradient(box, kGreen, c.fom, 1, 0, 0, false, s);
        ASSERT_GT(unit, 0) << c.fom;
        EXPECT_NEAR(Gradient(box, kGreen, c.fom, 2, 5, 7, false, s) / unit, c.w * c.w, 1e-9 * c.w * c.w) << c.fom;
    }
}

TEST(QualityGradient, EachQuadrantSkipsTheLinesBeforeItsFarEdge) {
    // Side 16 with e = 5: the full scale sums x, y in [0, 3) ∪ [8, 11); the smaller scales
    // (8, 5, 4) have no lines left, so only the full scale counts. A white pixel on black
    // adds 1 for each summed difference it takes part in (255² / 65025 with W = 1): its
    // own right and down differences, the right one of the pixel 5 to its left, the
    // down one of the pixel 5 above.
    struct Case {
        int x, y;
        double expected;
    };
    const Case cases[] = {
        {1, 1, 2},    // own two
        {3, 1, 0},    // skipped, and nothing 5 to the left or above
        {6, 1, 1},    // skipped; (1, 1) reaches it
        {7, 2, 1},    // skipped; (2, 2) reaches it
        {8, 9, 2},    // second quadrant: own two; (3, 9) and (8, 4) are skipped
        {10, 10, 2},  // the last summed line
        {11, 11, 0},  // skipped, and (6, 11), (11, 6) are too
        {13, 9, 1},   // skipped; (8, 9) reaches it
        {14, 14, 0},
    };
    Scratch s;
    for (const Case& c : cases)
        for (bool ninox : {false, true})  // pre-blurring touches only the smaller scales
            EXPECT_DOUBLE_EQ(Gradient(Dot(16, c.x, c.y), kGreen, 5, 1, 0, 0, ninox, s), c.expected)
                << c.x << "," << c.y << (ninox ? " pre-blurred" : "");
}

TEST(QualityGradient, PreBlurSoftensTheSmallerScales) {
    Scratch s;
    const Bitmap24 box = PlanetBox(false, 0);
    EXPECT_LT(Gradient(box, kGreen, 2, 0, 1, 1, true, s), Gradient(box, kGreen, 2, 0, 1, 1, false, s));
}

// ---- Gradient2 ---------------------------------------------------------------------

TEST(QualityGradient2, SumsTheRingOfRadius3OverTheInnerBox) {
    // A white pixel on black adds 255 for each (centre, ring) pair it is part of; centres
    // run over 3 .. N − 4.
    struct Case {
        int x, y;
        int pairs;
    };
    const Case cases[] = {
        {16, 16, 32},  // as a centre with 16 ring pixels, and in 16 other rings
        {1, 1, 1},     // only in the ring of (3, 3), offset (−2, −2)
        {0, 0, 0},     // no offset reaches (−3, −3)
        {0, 16, 3},    // the rings of (3, 15), (3, 16), (3, 17)
        {2, 16, 7},    // every offset with dx ≤ −1
        {30, 30, 1},   // the ring of (28, 28), offset (2, 2)
        {31, 31, 0},
    };
    Scratch s;
    for (const Case& c : cases)
        EXPECT_EQ(Gradient2(Dot(32, c.x, c.y), kGreen, false, s), 255.0 * c.pairs) << c.x << "," << c.y;
}

// ---- BlurDif -----------------------------------------------------------------------

TEST(QualityBlurDif, RadiusZeroLosesNothing) {
    Scratch s;
    EXPECT_EQ(BlurDif(PlanetBox(true, 0), kWeighted, 0, s), 0);
    EXPECT_GT(BlurDif(PlanetBox(true, 0), kWeighted, 1, s), 0);
}

// ---- Deviation ---------------------------------------------------------------------

TEST(QualityDeviation, IsTheSampleStandardDeviationWhateverTheMean) {
    // 8 cells at 10 and 8 at 20: deviations ±5, Σ(v − v̄)² = 400 over n − 1 = 15.
    const Bitmap24 box = Grey(4, [](int x, int y) -> uint8_t { return (x + 4 * y) % 2 ? 20 : 10; });
    for (double meanC : {15.0, 0.0, 12.75})
        EXPECT_NEAR(Deviation(box, kGreen, meanC), std::sqrt(400.0 / 15), 1e-12) << meanC;
}

// ---- BoxBlur -----------------------------------------------------------------------

TEST(BoxBlur, RadiusZeroOnlyCopies) {
    const Bitmap24 box = PlanetBox(true, 0);
    for (int radius : {0, -3}) {
        Bitmap24 dst = Flat(7, 9);  // another size and content
        BoxBlur(box, dst, radius);
        EXPECT_EQ(dst, box) << radius;
    }
    Bitmap24 dst;
    BoxBlur(box, dst, 2);
    EXPECT_NE(dst, box);
    EXPECT_EQ(box, PlanetBox(true, 0));  // the source is left alone
}

// ---- The user's estimator library --------------------------------------------------

TEST(QualityEstimatorLibrary, PassesTheBoxAndReturnsTheEstimate) {
    EstimatorLibrary lib;
    std::string error;
    ASSERT_TRUE(lib.open(CORVANE_TEST_ESTIMATOR, error)) << error;
    EXPECT_TRUE(lib.isOpen());
    // The stand-in returns width × 1000 + the green byte of the bottom-left pixel.
    Bitmap24 box = Flat(64, 5);
    box.setPixel(0, 63, 1, 77, 3);
    EXPECT_EQ(lib.estimate(box), 64077);
    lib.close();
    EXPECT_FALSE(lib.isOpen());
    EXPECT_EQ(lib.estimate(box), 0);
    ASSERT_TRUE(lib.open(CORVANE_TEST_ESTIMATOR, error)) << error;
    EXPECT_EQ(lib.estimate(Flat(32, 200)), 32200);
}

TEST(QualityEstimatorLibrary, MissingLibraryGivesTheSystemsErrorText) {
    EstimatorLibrary lib;
    std::string error;
    ASSERT_TRUE(lib.open(CORVANE_TEST_ESTIMATOR, error));
    EXPECT_FALSE(lib.open("/nonexistent/libquality.so", error));
    EXPECT_FALSE(lib.isOpen());
    EXPECT_NE(error.find("libquality.so"), std::string::npos) << error;
    EXPECT_EQ(lib.estimate(Flat(32, 1)), 0);
}

TEST(QualityEstimatorLibrary, LibraryWithoutTheExportGivesZero) {
    EstimatorLibrary lib;
    std::string error;
    ASSERT_TRUE(lib.open(CORVANE_TEST_NO_ESTIMATOR, error)) << error;
    EXPECT_EQ(lib.estimate(Flat(32, 1)), 0);
}

}  // namespace
}  // namespace corvane::quality
