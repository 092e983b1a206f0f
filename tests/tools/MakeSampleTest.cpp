/*
 * Checks the synthetic sample generator and its make-sample command-line tool. Library tests build
 * a SampleSequence from SampleOptions and compare its frames with the per-frame truth it reports
 * (dx, dy, seeing): frames must be reproducible, shifts, blur and noise must have the requested
 * sizes, and conversions to 8- and 16-bit images must round and clamp. MoonScene tests check
 * whole- and sub-pixel moves, the sky corner and the light on either side of the terminator. Tool
 * tests run the built program through the shell, read its files back with the project's PNG, BMP
 * and video readers, and compare them with a SampleSequence built from the same settings.
 * Centroid, DetailEnergy and CubicAlongRow supply the measurements the assertions rest on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "make-sample/MoonScene.h"
#include "make-sample/Synth.h"
#include "input/BmpFile.h"
#include "input/PngFile.h"
#include "input/VideoSource.h"
#include "state/AtomicFile.h"
#include "support/TempDir.h"

namespace corvane::sample {
namespace {

// Small frames keep each test quick. A jitter of 4 pixels is small against 96×72.
SampleOptions SmallOptions() {
    SampleOptions o;
    o.width = 96;
    o.height = 72;
    o.jitter = 4.0;
    return o;
}

// Brightness-weighted centre of the picture above the sky level, in one channel.
struct Moments {
    double flux = 0.0;
    double x = 0.0;
    double y = 0.0;
};

// Subtracting the sky first keeps a flat background from pulling the centre towards the middle of
// the frame. Pixels below sky count with negative weight and are not clipped, and a frame with
// zero total flux gives a division by zero.
Moments Centroid(const RgbImage& img, int channel, double sky) {
    Moments m;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const double v = img.pixel(x, y)[channel] - sky;
            m.flux += v;
            m.x += v * x;
            m.y += v * y;
        }
    }
    m.x /= m.flux;
    m.y /= m.flux;
    return m;
}

// Sum of the squared Laplacian of the green channel: the energy of fine detail.
double DetailEnergy(const RgbImage& img) {
    double e = 0.0;
    // The outermost rows and columns are skipped so that every pixel used has all four neighbours.
    for (int y = 1; y + 1 < img.height(); ++y) {
        for (int x = 1; x + 1 < img.width(); ++x) {
            // Example: a centre of 10 with four neighbours of 8 gives l = 40 − 32 = 8, which adds
            // 64. A flat area adds 0, so blur lowers the total.
            const double l = 4.0 * img.pixel(x, y)[1] - img.pixel(x - 1, y)[1] - img.pixel(x + 1, y)[1] -
                             img.pixel(x, y - 1)[1] - img.pixel(x, y + 1)[1];
            e += l * l;
        }
    }
    return e;
}

// ------------------------------------------------------------ determinism

TEST(SampleSequence, SameSeed_SameFramesInAnyOrderAndForAnyLength) {
    // The planet and the moon scene must both pass every check below.
    for (SceneKind kind : {SceneKind::Planet, SceneKind::Moon}) {
        SampleOptions o = SmallOptions();
        o.scene = kind;
        // Same options, lengths 6 and 40. Frames are made from the last to the first, so equal
        // results show that a frame depends only on the options and its index, not on the length
        // or on which frames came before.
        const SampleSequence a(o, 6);
        const SampleSequence b(o, 40);
        RgbImage fa, fb;
        for (int k = 5; k >= 0; --k) {
            a.MakeFrame(k, fa);
            b.MakeFrame(k, fb);
            EXPECT_TRUE(fa == fb) << "frame " << k;
            EXPECT_EQ(a.truth(k).dx, b.truth(k).dx);
            EXPECT_EQ(a.truth(k).dy, b.truth(k).dy);
            EXPECT_EQ(a.truth(k).seeing, b.truth(k).seeing);
        }
        // Frames made at the same time on two threads.
        RgbImage again;
        // Frame 3 is made by a on a second thread while b makes it on this one. Equal results show
        // that making frames at the same time does not change them.
        std::thread other([&] { a.MakeFrame(3, again); });
        b.MakeFrame(3, fb);
        other.join();
        EXPECT_TRUE(again == fb);

        // Another seed is another surface.
        o.seed = 2;
        RgbImage sa, sb;
        a.scene().Render(0.0, 0.0, sa);
        SampleSequence(o, 1).scene().Render(0.0, 0.0, sb);
        EXPECT_FALSE(sa == sb);
    }
}

TEST(SampleSequence, OtherSeed_OtherSceneShiftsSeeingAndNoise) {
    SampleOptions other = SmallOptions();
    other.seed = 2;
    const SampleSequence a(SmallOptions(), 4);
    const SampleSequence b(other, 4);
    // Frame 1 is used for dx because frame 0 is unshifted for every seed (tested below), so it
    // cannot tell seeds apart.
    EXPECT_NE(a.truth(1).dx, b.truth(1).dx);
    EXPECT_NE(a.truth(0).seeing, b.truth(0).seeing);

    // The sharp scenes themselves differ, not only their placement.
    RgbImage sa, sb;
    a.scene().Render(0.0, 0.0, sa);
    b.scene().Render(0.0, 0.0, sb);
    EXPECT_FALSE(sa == sb);

    // So does the noise: two noisy versions of the same clean frame differ by noise.
    SampleOptions quietA = SmallOptions(), quietB = other;
    // With no seeing, frame 0 of a one-frame sequence has no shift and no blur. Whatever separates
    // na from the clean render of the same options is therefore noise.
    quietA.seeingMin = quietA.seeingMax = quietB.seeingMin = quietB.seeingMax = 0.0;
    RgbImage na, nb;
    SampleSequence(quietA, 1).MakeFrame(0, na);
    SampleSequence(quietB, 1).MakeFrame(0, nb);
    RgbImage clean;
    SampleSequence(quietA, 1).scene().Render(0.0, 0.0, clean);
    EXPECT_FALSE(na == clean);
    EXPECT_FALSE(nb == clean);
}

TEST(SampleSequence, NoiseAndSeeingSettings_DoNotChangeShifts) {
    // A second set of options with no noise and no seeing, so only the shift stream is left to
    // compare.
    SampleOptions clean = SmallOptions();
    clean.noise = 0.0;
    clean.seeingMin = clean.seeingMax = 0.0;
    const SampleSequence noisy(SmallOptions(), 20);
    const SampleSequence quiet(clean, 20);
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(noisy.truth(k).dx, quiet.truth(k).dx);
        EXPECT_EQ(noisy.truth(k).dy, quiet.truth(k).dy);
        // A seeing range of zero width yields exactly 0, not merely a small value.
        EXPECT_EQ(quiet.truth(k).seeing, 0.0);
    }
}

// ------------------------------------------------------------ shifts

TEST(SampleSequence, Shifts_StartAtZeroStayBoundedAndMove) {
    // Four seeds, each with fractional and with whole-pixel shifts.
    for (uint64_t seed : {1u, 2u, 3u, 99u}) {
        for (bool whole : {false, true}) {
            SampleOptions o = SmallOptions();
            o.seed = seed;
            o.jitter = 3.5;
            o.wholePixelShifts = whole;
            const SampleSequence s(o, 200);
            // Frame 0 is the unshifted reference in every case.
            EXPECT_EQ(s.truth(0).dx, 0.0);
            EXPECT_EQ(s.truth(0).dy, 0.0);
            double spread = 0.0;
            for (const FrameTruth& t : s.truths()) {
                EXPECT_LE(std::abs(t.dx), o.jitter);
                EXPECT_LE(std::abs(t.dy), o.jitter);
                if (whole) {
                    EXPECT_EQ(t.dx, std::round(t.dx));
                    EXPECT_EQ(t.dy, std::round(t.dy));
                }
                spread += t.dx * t.dx + t.dy * t.dy;
            }
            // The RMS shift over 200 frames must exceed 0.3 × jitter. With jitter 3.5 that is 1.05
            // pixels, which rules out sequences that stay near zero while still inside the bound.
            EXPECT_GT(std::sqrt(spread / 200.0), 0.3 * o.jitter) << "seed " << seed;
        }
    }
}

TEST(SampleSequence, WholePixelShift_MovesTheSharpSceneExactly) {
    SampleOptions o = SmallOptions();
    o.wholePixelShifts = true;
    // With no noise and no blur, a whole-pixel shift must produce an exact copy of frame 0, moved.
    o.noise = 0.0;
    o.seeingMin = o.seeingMax = 0.0;
    const SampleSequence s(o, 12);
    RgbImage first, frame;
    s.MakeFrame(0, first);
    int moved = 0;
    for (int k = 1; k < 12; ++k) {
        s.MakeFrame(k, frame);
        // These casts are exact because whole-pixel mode yields whole numbers.
        const int dx = static_cast<int>(s.truth(k).dx), dy = static_cast<int>(s.truth(k).dy);
        moved += dx != 0 || dy != 0;
        int differing = 0;
        // The ranges keep both x and x + dx inside the frame. For example, dx = −2 starts x at 2
        // and dx = 3 stops x at width − 3.
        for (int y = std::max(0, -dy); y < std::min(o.height, o.height - dy); ++y)
            for (int x = std::max(0, -dx); x < std::min(o.width, o.width - dx); ++x)
                for (int c = 0; c < 3; ++c)
                    differing += frame.pixel(x + dx, y + dy)[c] != first.pixel(x, y)[c];
        EXPECT_EQ(differing, 0) << "frame " << k << " shift " << dx << "," << dy;
    }
    // At least 8 of the 11 shifted frames must actually move, or the pixel check above could pass
    // on unmoved frames.
    EXPECT_GE(moved, 8);
}

// The content's centre of light moves by the reported sub-pixel shift, through blur
// and noise, and blur keeps the total light.
TEST(SampleSequence, SubPixelShift_MovesCentroidByTruth) {
    struct Case {
        double seeingMin, seeingMax, noise, tolerance;
    };
    // Sampling the smooth scene costs a few thousandths of a pixel; noise over the whole
    // frame moves the centre of light by up to about 0.03 pixel.
    const Case cases[] = {{0.0, 0.0, 0.0, 0.01}, {0.6, 2.5, 0.0, 0.01}, {0.6, 2.5, 3.0, 0.06}};
    for (const Case& c : cases) {
        SampleOptions o = SmallOptions();
        o.width = 128;
        o.height = 96;
        o.seeingMin = c.seeingMin;
        o.seeingMax = c.seeingMax;
        o.noise = c.noise;
        const SampleSequence s(o, 10);
        RgbImage frame;
        s.scene().Render(0.0, 0.0, frame);
        // The reference centre comes from the sharp, unshifted render of the green channel, with 4
        // subtracted as sky.
        const Moments reference = Centroid(frame, 1, 4.0);
        for (int k = 0; k < 10; ++k) {
            s.MakeFrame(k, frame);
            const Moments m = Centroid(frame, 1, 4.0);
            SCOPED_TRACE("frame " + std::to_string(k) + " noise " + std::to_string(c.noise));
            EXPECT_NEAR(m.x - reference.x, s.truth(k).dx, c.tolerance);
            EXPECT_NEAR(m.y - reference.y, s.truth(k).dy, c.tolerance);
            // The flux ratio must stay within 0.3 %, so blur and shifts keep the total light even
            // while its centre moves.
            EXPECT_NEAR(m.flux / reference.flux, 1.0, 0.003);
        }
    }
}

// ------------------------------------------------------------ seeing

TEST(SampleSequence, Seeing_StaysInRangeWithSharpAndBadFrames) {
    // Four seeds, one of them large, each over 100 frames.
    for (uint64_t seed : {1u, 5u, 17u, 123456789u}) {
        SampleOptions o = SmallOptions();
        o.seed = seed;
        const SampleSequence s(o, 100);
        double best = 1e9, worst = 0.0;
        for (const FrameTruth& t : s.truths()) {
            EXPECT_GE(t.seeing, o.seeingMin);
            EXPECT_LE(t.seeing, o.seeingMax);
            best = std::min(best, t.seeing);
            worst = std::max(worst, t.seeing);
        }
        const double range = o.seeingMax - o.seeingMin;
        // The sharpest and the worst frame must each lie within a fifth of the range from its end,
        // so one sequence holds both good and bad frames.
        EXPECT_LT(best, o.seeingMin + 0.2 * range) << "seed " << seed;
        EXPECT_GT(worst, o.seeingMax - 0.2 * range) << "seed " << seed;
    }
}

TEST(SampleSequence, LargerSeeing_LessFineDetail) {
    SampleOptions o = SmallOptions();
    // Without noise, detail energy measures blur alone.
    o.noise = 0.0;
    const SampleSequence clean(o, 30);
    std::vector<std::pair<double, double>> seeingEnergy;
    RgbImage frame;
    for (int k = 0; k < 30; ++k) {
        clean.MakeFrame(k, frame);
        seeingEnergy.emplace_back(clean.truth(k).seeing, DetailEnergy(frame));
    }
    int pairs = 0;
    for (const auto& [s1, e1] : seeingEnergy) {
        for (const auto& [s2, e2] : seeingEnergy) {
            // Every ordered pair whose seeing differs by more than 0.15 must rank correctly.
            // Closer pairs are skipped because sampling could flip them.
            if (s2 > s1 + 0.15) {
                EXPECT_LT(e2, e1) << "seeing " << s1 << " vs " << s2;
                ++pairs;
            }
        }
    }
    // More than 200 of the 900 ordered pairs must qualify, which requires the 30 frames to spread
    // across the seeing range.
    EXPECT_GT(pairs, 200);

    // With the default noise the sharpest frame still has clearly more detail than the
    // most blurred one, so a ranking has something to find.
    const SampleSequence noisy(SmallOptions(), 30);
    const auto& t = noisy.truths();
    const auto cmp = [](const FrameTruth& a, const FrameTruth& b) { return a.seeing < b.seeing; };
    // Indices of the frames with the least and the most seeing.
    const int sharp = static_cast<int>(std::min_element(t.begin(), t.end(), cmp) - t.begin());
    const int blurred = static_cast<int>(std::max_element(t.begin(), t.end(), cmp) - t.begin());
    RgbImage a, b;
    noisy.MakeFrame(sharp, a);
    noisy.MakeFrame(blurred, b);
    EXPECT_GT(DetailEnergy(a), 2.0 * DetailEnergy(b));
}

TEST(GaussianBlur, SpreadsAPointWithTheGivenSigma) {
    for (double sigma : {0.6, 1.5, 3.0}) {
        RgbImage img(41, 41);
        // A single point of light, 1000 in red and 500 in blue, in the middle of a 41×41 image.
        // Green stays at zero to show the channels stay apart.
        img.pixel(20, 20)[0] = 1000.0f;
        img.pixel(20, 20)[2] = 500.0f;
        GaussianBlur(img, sigma);
        double sum = 0.0, mx = 0.0, my = 0.0, vx = 0.0, vy = 0.0, blue = 0.0;
        for (int y = 0; y < 41; ++y) {
            for (int x = 0; x < 41; ++x) {
                const double v = img.pixel(x, y)[0];
                sum += v;
                mx += v * (x - 20);
                my += v * (y - 20);
                vx += v * (x - 20) * (x - 20);
                vy += v * (y - 20) * (y - 20);
                blue += img.pixel(x, y)[2];
                EXPECT_FLOAT_EQ(img.pixel(x, y)[1], 0.0f);
                // Mirror and transpose checks: the result must be symmetric about the centre
                // column and about the diagonal.
                EXPECT_NEAR(img.pixel(x, y)[0], img.pixel(40 - x, y)[0], 1e-3);
                EXPECT_NEAR(img.pixel(x, y)[0], img.pixel(y, x)[0], 1e-3);
            }
        }
        // The point lies 20 pixels from every edge, more than six sigma even at 3.0, so no light
        // may be lost at the borders.
        EXPECT_NEAR(sum, 1000.0, 0.01) << sigma;
        EXPECT_NEAR(blue, 500.0, 0.01) << sigma;
        EXPECT_NEAR(mx / sum, 0.0, 1e-4);
        EXPECT_NEAR(my / sum, 0.0, 1e-4);
        // A sampled Gaussian's variance is close to sigma² (within 3 % at 0.6).
        EXPECT_NEAR(vx / sum, sigma * sigma, 0.03 * sigma * sigma) << sigma;
        EXPECT_NEAR(vy / sum, sigma * sigma, 0.03 * sigma * sigma) << sigma;
    }
    // At sigma 0.1 the blur must leave a small image unchanged to the bit.
    RgbImage tiny(5, 5);
    tiny.pixel(2, 2)[1] = 7.0f;
    const RgbImage before = tiny;
    GaussianBlur(tiny, 0.1);
    EXPECT_TRUE(tiny == before);
}

// ------------------------------------------------------------ noise and colour

TEST(SampleSequence, Noise_HasTheRequestedLevelAndGrowsWithSignal) {
    for (bool colour : {true, false}) {
        SampleOptions o = SmallOptions();
        o.width = 160;
        o.height = 120;
        o.colour = colour;
        o.noise = 4.0;
        // Same options without noise. The shifts and the seeing are the same (shown above), so
        // noisy minus clean is pure noise.
        SampleOptions quiet = o;
        quiet.noise = 0.0;
        RgbImage noisy, clean, otherNoisy, otherClean;
        SampleSequence(o, 3).MakeFrame(2, noisy);
        SampleSequence(quiet, 3).MakeFrame(2, clean);
        // Frame 1's residual is compared with frame 2's to test that frames draw independent
        // noise.
        SampleSequence(o, 3).MakeFrame(1, otherNoisy);
        SampleSequence(quiet, 3).MakeFrame(1, otherClean);

        // Residuals in the sky and at bright levels, per channel, against the model
        // sigma² = noise² (0.2 + 0.8 level / 128).
        double skySum = 0.0, brightSum = 0.0, brightModel = 0.0, crossRG = 0.0;
        double crossFrames = 0.0, allSum = 0.0;
        int sky = 0, bright = 0;
        // samples() is interleaved RGB, so i steps a whole pixel and i + 1 is green.
        for (size_t i = 0; i < clean.samples().size(); i += 3) {
            const double level = clean.samples()[i + 1];
            const double r = noisy.samples()[i] - clean.samples()[i];
            const double g = noisy.samples()[i + 1] - clean.samples()[i + 1];
            crossFrames += g * (otherNoisy.samples()[i + 1] - otherClean.samples()[i + 1]);
            allSum += g * g;
            // Green below 5 counts as sky and above 120 as bright. Levels in between are left out.
            if (level < 5.0) {
                skySum += g * g;
                ++sky;
            } else if (level > 120.0) {
                brightSum += g * g;
                // The model's variance: 16 is noise² (4²) times the level term. For example, level
                // 128 gives 16 × 1.0 = 16.
                brightModel += 16.0 * (0.2 + 0.8 * level / 128.0);
                crossRG += r * g;
                ++bright;
            }
        }
        ASSERT_GT(sky, 2000);
        ASSERT_GT(bright, 2000);
        // At level 4 the expected sigma is 4 × √(0.2 + 0.025) ≈ 1.90, checked to within 0.1.
        EXPECT_NEAR(std::sqrt(skySum / sky), 4.0 * std::sqrt(0.2 + 0.8 * 4.0 / 128.0), 0.1);
        EXPECT_NEAR(brightSum / brightModel, 1.0, 0.08);
        // Every frame has its own noise, or stacking could not reduce it.
        EXPECT_LT(std::abs(crossFrames) / allSum, 0.05);
        // Colour frames draw noise per channel; grey frames share it.
        const double correlation = crossRG / brightSum;
        if (colour) {
            EXPECT_LT(std::abs(correlation), 0.1);
        } else {
            EXPECT_GT(correlation, 0.9);
        }
    }
}

// Grey mode must give equal channels at every stage: float, 8-bit and 16-bit.
TEST(SampleSequence, GreyMode_EqualChannels_ColourModeHasJupiterTints) {
    SampleOptions o = SmallOptions();
    o.colour = false;
    RgbImage grey;
    SampleSequence(o, 2).MakeFrame(1, grey);
    Bitmap24 bitmap;
    Image48 wide;
    ToBitmap24(grey, bitmap);
    ToImage48(grey, wide);
    int unequal = 0;
    for (int y = 0; y < o.height; ++y) {
        for (int x = 0; x < o.width; ++x) {
            const float* p = grey.pixel(x, y);
            const uint8_t* b = bitmap.pixel(x, y);
            const uint16_t* w = wide.pixel(x, y);
            unequal += p[0] != p[1] || p[1] != p[2] || b[0] != b[1] || b[1] != b[2] ||
                       w[0] != w[1] || w[1] != w[2];
        }
    }
    EXPECT_EQ(unequal, 0);

    // On the disc, colour frames are warm: red above green above blue.
    o.colour = true;
    RgbImage colour;
    SampleSequence(o, 2).MakeFrame(1, colour);
    double sum[3] = {0, 0, 0};
    // Only pixels with green above 60 are summed, which keeps the dark sky out of the colour
    // ratios.
    for (size_t i = 0; i < colour.samples().size(); i += 3)
        if (colour.samples()[i + 1] > 60.0f)
            for (int c = 0; c < 3; ++c) sum[c] += colour.samples()[i + c];
    EXPECT_GT(sum[0], 1.05 * sum[1]);
    EXPECT_GT(sum[1], 1.05 * sum[2]);
}

// The cases show that bytes round to nearest and words round value × 257, both clamped. For
// example, 100.4 × 257 = 25802.8 gives 25803, and 127.5 × 257 = 32767.5 gives 32768.
TEST(SampleConversion, RoundsClampsAndOrdersChannels) {
    struct Case {
        float value;
        uint8_t byte;
        uint16_t word;
    };
    const Case cases[] = {{-3.0f, 0, 0},          {0.0f, 0, 0},           {0.49f, 0, 126},
                          {100.4f, 100, 25803},   {127.5f, 128, 32768},   {254.6f, 255, 65432},
                          {255.0f, 255, 65535},   {300.0f, 255, 65535}};
    for (const Case& c : cases) {
        RgbImage img(2, 1);
        // Only pixel 1's red is set, so a misplaced channel or pixel shows up as a nonzero value
        // elsewhere.
        img.pixel(1, 0)[0] = c.value;  // red only
        Bitmap24 bitmap;
        Image48 wide;
        ToBitmap24(img, bitmap);
        ToImage48(img, wide);
        EXPECT_EQ(bitmap.pixel(1, 0)[2], c.byte) << c.value;  // BGR order
        EXPECT_EQ(bitmap.pixel(1, 0)[0], 0);
        EXPECT_EQ(wide.pixel(1, 0)[0], c.word) << c.value;    // RGB order
        EXPECT_EQ(wide.pixel(1, 0)[2], 0);
        EXPECT_EQ(bitmap.pixel(0, 0)[2], 0);
    }
}

// ------------------------------------------------------------ the lunar scene

// Catmull–Rom interpolation along a row of the green channel.
double CubicAlongRow(const RgbImage& img, double x, int y) {
    // floor, not truncation, so negative positions fall to the left pixel. The clamp repeats the
    // edge pixel at both ends of the row.
    const int i = static_cast<int>(std::floor(x));
    const double t = x - i;
    auto at = [&](int k) { return static_cast<double>(img.pixel(std::clamp(k, 0, img.width() - 1), y)[1]); };
    const double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    // Catmull–Rom in nested form. It gives p1 at t = 0 and p2 at t = 1.
    return p1 + 0.5 * t * (p2 - p0 + t * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + t * (3.0 * (p1 - p2) + p3 - p0)));
}

TEST(MoonScene, Moves_WholePixelsExactly_SubPixelsSmoothly) {
    const MoonScene scene(128, 96, false, 4, 6.0);
    RgbImage base, moved;
    scene.Render(0.0, 0.0, base);
    // Right and up by whole pixels: the same picture, to rounding.
    scene.Render(3.0, -2.0, moved);
    double worst = 0.0;
    for (int y = 2; y < 96; ++y)
        for (int x = 0; x + 3 < 128; ++x)
            worst = std::max(worst, std::abs(static_cast<double>(moved.pixel(x + 3, y - 2)[1]) - base.pixel(x, y)[1]));
    EXPECT_LT(worst, 1e-3);

    // Half a pixel: the picture is smooth at the pixel scale, so the moved one matches an
    // interpolation of the unmoved one far better than neighbouring pixels match.
    scene.Render(0.5, 0.0, moved);
    double error = 0.0, step = 0.0;
    for (int y = 4; y < 92; ++y) {
        for (int x = 4; x < 124; ++x) {
            // Interpolating base at x − 0.5 estimates what a half-pixel move to the right should
            // show. The step sum gives the scale of change between neighbouring pixels.
            error += std::abs(moved.pixel(x, y)[1] - CubicAlongRow(base, x - 0.5, y));
            step += std::abs(static_cast<double>(base.pixel(x, y)[1]) - base.pixel(x - 1, y)[1]);
        }
    }
    // The interpolation error must stay below a quarter of the neighbour step.
    EXPECT_LT(error, 0.25 * step);
}

TEST(MoonScene, LimbInOneCorner_NightBeyondTheTerminator_LongerShadowsNearIt) {
    constexpr int kWidth = 192, kHeight = 144;
    const MoonScene scene(kWidth, kHeight, false, 1, 6.0);
    RgbImage img;
    scene.Render(0.0, 0.0, img);
    int skyCorners = 0;
    for (int corner = 0; corner < 4; ++corner)
        skyCorners += scene.IsSky(corner & 1 ? kWidth - 1 : 0, corner & 2 ? kHeight - 1 : 0);
    EXPECT_EQ(skyCorners, 1);

    int deepSky = 0;
    double skyWorst = 0.0, day = 0.0, night = 0.0;
    int dayCount = 0, nightCount = 0, lowCount = 0, lowDark = 0, highCount = 0, highDark = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double v = img.pixel(x, y)[1];
            // A pixel counts as deep sky only when sky also lies 8 pixels away in all four
            // directions, which keeps the limb's blur out of the black-sky check.
            if (scene.IsSky(x - 8, y) && scene.IsSky(x + 8, y) && scene.IsSky(x, y - 8) && scene.IsSky(x, y + 8)) {
                ++deepSky;
                skyWorst = std::max(skyWorst, std::abs(v));
                continue;
            }
            // Sky pixels near the limb are skipped. Disc pixels near the limb still count.
            if (scene.IsSky(x, y)) continue;
            const double elevation = scene.SunElevation(x, y);
            // Pixels with the sun slightly above or below the horizon fall into neither group, so
            // the terminator's soft edge does not blur the day and night means.
            if (elevation > 0.3) {
                day += v;
                ++dayCount;
            } else if (elevation < -0.1) {
                night += v;
                ++nightCount;
            }
            // Shadow pixels where the sun is low and where it is high.
            if (elevation > 0.02 && elevation < 0.15) {
                ++lowCount;
                lowDark += v < 15.0;
            } else if (elevation > 0.45) {
                ++highCount;
                highDark += v < 15.0;
            }
        }
    }
    EXPECT_GT(deepSky, 20);
    EXPECT_LT(skyWorst, 1.0);  // black but for the band limit's faint ripple
    ASSERT_GT(dayCount, 500);
    ASSERT_GT(nightCount, 500);
    ASSERT_GT(lowCount, 500);
    ASSERT_GT(highCount, 500);
    EXPECT_GT(day / dayCount, 60.0);
    EXPECT_LT(night / nightCount, 3.0);
    // Shadow must be more than twice as common where the sun is low.
    EXPECT_GT(static_cast<double>(lowDark) / lowCount, 2.0 * highDark / highCount)
        << lowDark << " of " << lowCount << " vs " << highDark << " of " << highCount;
    EXPECT_GT(scene.craterCount(), 100u);
}

// ------------------------------------------------------------ the command-line tool

int RunTool(const std::string& arguments) {
    // The path is quoted for the shell and all output is discarded.
    const std::string command =
        std::string("'") + CORVANE_BINARY_DIR + "/tools/make-sample' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // The status from std::system is decoded with the POSIX wait macros, giving the exit code, or
    // −1 when the program did not exit normally (for example, killed by a signal).
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first line goes to header and every later line becomes one row of doubles split at commas.
// std::stod throws on a cell that is not a number, and an empty line becomes an empty row.
std::vector<std::vector<double>> ReadCsvNumbers(const std::string& text, std::string& header) {
    std::istringstream in(text);
    std::getline(in, header);
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<double> row;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) row.push_back(std::stod(cell));
        rows.push_back(row);
    }
    return rows;
}

TEST(MakeSampleTool, WritesFramesAndTruthMatchingTheLibrary) {
    struct Case {
        std::string arguments;
        std::string extension;
        bool colour;
        bool wide;
        SceneKind scene;
        double distortion = 0.0;
        double distortionScale = 40.0;
    };
    // The fields left out default to no distortion with scale 40. Only the last case sets a
    // distortion.
    const Case cases[] = {
        {"--format png", ".png", true, false, SceneKind::Planet},
        {"--format png --grey", ".png", false, false, SceneKind::Planet},
        {"--format png16", ".png", true, true, SceneKind::Planet},
        {"--format bmp --grey", ".bmp", false, false, SceneKind::Planet},
        {"--format png --scene moon", ".png", false, false, SceneKind::Moon},  // grey unless asked
        {"--format png16 --scene moon --colour", ".png", true, true, SceneKind::Moon},
        {"--format png --scene moon --distortion 0.8 --distortion-scale 16", ".png", false, false, SceneKind::Moon,
         0.8, 16.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        test::TempDir dir;
        // The output folder lies two levels below a folder that does not exist yet, so the tool
        // has to create both.
        const std::filesystem::path out = dir.path() / "new" / "seq";
        ASSERT_EQ(RunTool("--out '" + out.string() + "' --frames 3 --width 64 --height 48 --seed 5 " +
                          "--jitter 3 --seeing-max 2 --prefix jup " + c.arguments),
                  0);

        SampleOptions o;
        o.width = 64;
        o.height = 48;
        o.seed = 5;
        o.jitter = 3.0;
        o.seeingMax = 2.0;
        o.colour = c.colour;
        o.scene = c.scene;
        o.distortion = c.distortion;
        o.distortionScale = c.distortionScale;
        // Built from the same settings as the command line, so its truth and frames are what the
        // files should contain. Truth values are compared to 1e-6 because the CSV holds them as
        // text.
        const SampleSequence expected(o, 3);

        std::string header;
        const auto rows = ReadCsvNumbers(ReadWholeFile(out / "truth.csv"), header);
        EXPECT_EQ(header, "frame,dx,dy,seeing");
        ASSERT_EQ(rows.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(rows[k].size(), 4u);
            EXPECT_EQ(rows[k][0], k);
            EXPECT_NEAR(rows[k][1], expected.truth(k).dx, 1e-6);
            EXPECT_NEAR(rows[k][2], expected.truth(k).dy, 1e-6);
            EXPECT_NEAR(rows[k][3], expected.truth(k).seeing, 1e-6);
        }
        // truth-field.csv: the total shift every 32 pixels, only with a distortion.
        const bool field = c.distortion > 0.0;
        EXPECT_EQ(std::filesystem::exists(out / "truth-field.csv"), field);
        if (field) {
            const auto points = ReadCsvNumbers(ReadWholeFile(out / "truth-field.csv"), header);
            EXPECT_EQ(header, "frame,x,y,dx,dy");
            // A 64×48 frame sampled every 32 pixels gives x and y each in {0, 32}: 2 × 2 points
            // for each of the 3 frames.
            ASSERT_EQ(points.size(), 3u * 2u * 2u);
            for (const auto& p : points) {
                ASSERT_EQ(p.size(), 5u);
                EXPECT_EQ(static_cast<int>(p[1]) % 32, 0);
                EXPECT_EQ(static_cast<int>(p[2]) % 32, 0);
                const Displacement want = expected.TrueLocalShift(static_cast<int>(p[0]), p[1], p[2]);
                EXPECT_NEAR(p[3], want.dx, 1e-6);
                EXPECT_NEAR(p[4], want.dy, 1e-6);
            }
            EXPECT_NE(points[5][3], points[4][3]);  // frame 1's shift varies over the frame
        }

        RgbImage frame;
        for (int k = 0; k < 3; ++k) {
            // Names join the prefix and a four-digit index, for example jup_0002.png.
            const auto file = out / ("jup_000" + std::to_string(k) + c.extension);
            ASSERT_TRUE(std::filesystem::exists(file)) << file;
            expected.MakeFrame(k, frame);
            Bitmap24 want, got;
            ToBitmap24(frame, want);
            if (c.extension == ".bmp") {
                ReadBmp(file, got);
                // BMP holds 8 bits, so it must match the conversion exactly.
                EXPECT_TRUE(got == want) << file;
            } else if (c.wide) {
                Image48 wantWide, gotWide;
                ToImage48(frame, wantWide);
                const PngInfo info = ReadPng(file, got, &gotWide);
                EXPECT_EQ(info.bitDepth, 16);
                int differing = 0;
                // The reader maps a 16-bit sample to high byte × 255 + low byte.
                for (int y = 0; y < o.height; ++y) {
                    for (int x = 0; x < o.width; ++x) {
                        for (int i = 0; i < 3; ++i) {
                            const int w = wantWide.pixel(x, y)[i];
                            // Example: w = 4660 has high byte 18 and low byte 52, so the reader
                            // should give 18 × 255 + 52 = 4642.
                            differing += gotWide.pixel(x, y)[i] != (w >> 8) * 255 + (w & 255);
                        }
                    }
                }
                EXPECT_EQ(differing, 0) << file;
            } else {
                const PngInfo info = ReadPng(file, got, nullptr);
                // The 8-bit PNG must be stored as colour exactly when the case asks for colour.
                EXPECT_EQ(info.colour, c.colour);
                EXPECT_TRUE(got == want) << file;
            }
        }
        // truth.png: the sharp, noise-free scene where frame 0 shows it, in 16 bits.
        Image48 wantTruth, gotTruth;
        // Rendered at frame 0's shift, which is zero, with no blur or noise, then compared in 16
        // bits the same way as the frames.
        expected.scene().Render(expected.truth(0).dx, expected.truth(0).dy, frame);
        ToImage48(frame, wantTruth);
        Bitmap24 unused;
        const PngInfo truthInfo = ReadPng(out / "truth.png", unused, &gotTruth);
        EXPECT_EQ(truthInfo.bitDepth, 16);
        ASSERT_EQ(truthInfo.width, o.width);
        ASSERT_EQ(truthInfo.height, o.height);
        int differing = 0;
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x)
                for (int i = 0; i < 3; ++i) {
                    const int w = wantTruth.pixel(x, y)[i];
                    differing += gotTruth.pixel(x, y)[i] != (w >> 8) * 255 + (w & 255);
                }
        EXPECT_EQ(differing, 0);

        int files = 0;
        // Counting every entry in the folder catches files left behind as well as missing ones.
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out)) ++files;
        EXPECT_EQ(files, field ? 6 : 5) << "three frames, truth.csv, truth.png (and truth-field.csv), no temporary files";
    }
}

// An MPEG-4 "DIVX" AVI that our reader decodes frame by frame, intra and predicted frames
// alike, close to the frames it was made from.
TEST(MakeSampleTool, DivxVideo_ReadsBackCloseToTheFrames) {
    test::TempDir dir;
    const std::filesystem::path out = dir.path() / "divx";
    // No noise and the finest quantiser leave compression as the only source of difference.
    ASSERT_EQ(RunTool("--out '" + out.string() + "' --scene moon --format divx --frames 14 --width 128 --height 96 " +
                      "--seed 5 --jitter 3 --seeing-max 2 --noise 0 --video-quality 2"),
              0);
    SampleOptions o;
    o.scene = SceneKind::Moon;
    o.colour = false;
    o.width = 128;
    o.height = 96;
    o.seed = 5;
    o.jitter = 3.0;
    o.seeingMax = 2.0;
    o.noise = 0.0;
    const SampleSequence expected(o, 14);

    VideoSource video;
    video.open(out / "frame.avi");
    EXPECT_EQ(video.info().frameCount, 14);
    EXPECT_EQ(video.info().width, 128);
    EXPECT_EQ(video.info().height, 96);
    // Only the first four characters of the codec text are compared.
    EXPECT_EQ(video.info().codecText.substr(0, 4), "DIVX");
    Bitmap24 decoded, want;
    RgbImage frame;
    for (int k = 0; k < 14; ++k) {
        // Every frame must decode in order, because predicted frames depend on the frames before
        // them. Only the first and the last are compared with the expected frames.
        ASSERT_EQ(video.read(k, decoded, nullptr), VideoFrame::Read) << "frame " << k;
        // The first frame is an intra frame, the last a predicted one.
        if (k != 0 && k != 13) continue;
        expected.MakeFrame(k, frame);
        ToBitmap24(frame, want);
        double difference = 0.0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 128; ++x) difference += std::abs(decoded.pixel(x, y)[1] - want.pixel(x, y)[1]);
        // The finest quantiser loses about a level (the luma range is 219 steps).
        EXPECT_LT(difference / (128 * 96), 2.0) << "frame " << k;
    }
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out)) ++files;
    // Three entries: the video and the two truth files.
    EXPECT_EQ(files, 3) << "frame.avi, truth.csv and truth.png, no temporary files";
}

TEST(MakeSampleTool, BadArguments_ExitTwoAndWriteNothing) {
    const char* bad[] = {
        "",                                   // no --out
        "--frames 3",                         // still no --out
        "--out OUT --bogus",
        "--out OUT --frames",                 // missing value
        "--out OUT --frames 0",
        "--out OUT --frames 12x",
        "--out OUT --width 8",
        "--out OUT --height -5",
        "--out OUT --format tiff",
        "--out OUT --seed -1",
        "--out OUT --seeing-min 2 --seeing-max 1",
        "--out OUT --noise nan",
        "--out OUT --width 64 --height 48 --jitter 13",
        "--out OUT --prefix a/b",
        "--out OUT --grey=1",
        "--out OUT --scene mars",
        "--out OUT --video-quality 8",                 // only for divx
        "--out OUT --format divx --video-quality 1",
        "--out OUT --format divx --video-quality 32",
        "--out OUT --format divx --width 65",          // MPEG-4 needs even sizes
        "--out OUT --distortion 5",                    // more than a tenth of the scale (40)
        "--out OUT --distortion-scale 2",
    };
    test::TempDir dir;
    const std::string out = "'" + (dir.path() / "out").string() + "'";
    // The first OUT is replaced with the quoted path. The first two entries have no OUT and run as
    // written.
    for (std::string arguments : bad) {
        if (const auto at = arguments.find("OUT"); at != std::string::npos)
            arguments.replace(at, 3, out);
        // Every bad set of arguments must exit with 2.
        EXPECT_EQ(RunTool(arguments), 2) << arguments;
        // The output folder must not exist after any bad run, which shows the tool checks its
        // arguments before creating anything.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out")) << arguments;
    }
    // --help is the one case here that must succeed.
    EXPECT_EQ(RunTool("--help"), 0);
}

}  // namespace
}  // namespace corvane::sample
