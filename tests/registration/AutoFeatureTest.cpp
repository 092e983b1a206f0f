#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "input/PngFile.h"
#include "make-sample/Synth.h"
#include "registration/Alignment.h"
#include "registration/AutoFeature.h"
#include "registration/FeatureSearch.h"
#include "registration/FftWorkspace.h"
#include "state/ParallelColumns.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

Bitmap24 GreyFrame(int w, int h, const std::vector<float>& level) {
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<uint8_t>(std::clamp(std::lround(level[static_cast<size_t>(y) * w + x]), 0L, 255L));
            b.setPixel(x, y, v, v, v);
        }
    return b;
}

// A 640 × 480 piece of the Moon: the night side left of x = 120 with the terminator
// rising to full light at x = 180, black sky beyond a bright limb in the top right
// corner, faint craters everywhere, a field of strong ones around `field` and deep ones
// on the terminator and the limb.
struct LunarFrame {
    static constexpr int kW = 640, kH = 480;
    static constexpr double kLimbX = 100, kLimbY = 760, kLimbR = 820;
    Bitmap24 frame;
    std::vector<float> light;  // 0 on the sky and the night side, 1 in full light
    int fieldX = 430, fieldY = 320;

    explicit LunarFrame(double shift = 0) {
        std::vector<float> level(static_cast<size_t>(kW) * kH);
        light.assign(level.size(), 0);
        struct Crater {
            double x, y, r, depth;
        };
        std::vector<Crater> craters;
        unsigned seed = 11;
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) / 65536 % 32768 / 32768.0; };
        for (int i = 0; i < 160; ++i) craters.push_back({next() * kW, next() * kH, 4 + 10 * next(), 12});
        for (int i = 0; i < 14; ++i)
            craters.push_back({fieldX - 50 + 100 * next(), fieldY - 50 + 100 * next(), 5 + 8 * next(), 70});
        // Deeper relief where the light is low and on the limb: it must not lure the box
        // onto the terminator or the sky.
        for (int i = 0; i < 20; ++i) craters.push_back({90 + 50 * next(), 100 + 300 * next(), 5 + 8 * next(), 250});
        for (int i = 0; i < 12; ++i) {
            const double a = -0.95 + 0.35 * next();  // on the limb, half in the sky
            craters.push_back({kLimbX + kLimbR * std::cos(a), kLimbY + kLimbR * std::sin(a), 5 + 8 * next(), 200});
        }
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                level[static_cast<size_t>(y) * kW + x] =
                    static_cast<float>(150 + 10 * std::sin((x - shift) / 37.0) * std::cos(y / 29.0));
        for (const Crater& c : craters) {
            const double cx = c.x + shift, reach = 1.3 * c.r;
            for (int y = std::max(0, static_cast<int>(c.y - reach)); y <= std::min(kH - 1, static_cast<int>(c.y + reach)); ++y)
                for (int x = std::max(0, static_cast<int>(cx - reach)); x <= std::min(kW - 1, static_cast<int>(cx + reach)); ++x) {
                    const double dx = x - cx, d = std::hypot(dx, y - c.y);
                    float& v = level[static_cast<size_t>(y) * kW + x];
                    if (d < c.r) v += static_cast<float>(c.depth * dx / c.r);  // the bowl: lit on one side, in shadow on the other
                    else if (d < reach) v += static_cast<float>(0.5 * c.depth);  // the rim
                }
        }
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double sun = std::clamp((x - shift - 120) / 60, 0.0, 1.0);
                const bool sky = std::hypot(x - shift - kLimbX, y - kLimbY) > kLimbR;
                const size_t i = static_cast<size_t>(y) * kW + x;
                light[i] = sky ? 0.0f : static_cast<float>(sun);
                level[i] *= light[i];
            }
        frame = GreyFrame(kW, kH, level);
    }
    // The share of the square of side `side` centred at (x, y) that is sky or less than
    // half lit; 1 where it leaves the frame.
    double darkShare(int x, int y, int side) const {
        long dark = 0;
        for (int v = y - side / 2; v < y + side / 2; ++v)
            for (int u = x - side / 2; u < x + side / 2; ++u) {
                if (u < 0 || v < 0 || u >= kW || v >= kH) return 1;
                dark += light[static_cast<size_t>(v) * kW + u] < 0.5f;
            }
        return static_cast<double>(dark) / (static_cast<double>(side) * side);
    }
};

TEST(AutoFeature, SurfaceBoxKeepsClearOfSkyAndNightSideAndLiesOnTheCraters) {
    const LunarFrame moon;
    const std::vector<Bitmap24> frames{moon.frame, LunarFrame(3).frame};
    struct Case {
        int box, expected;
    };
    for (const Case c : {Case{0, 256}, Case{128, 128}, Case{64, 64}}) {
        const AutoFeatureChoice choice = PickAutoFeature(frames, c.box);
        SCOPED_TRACE(choice.description);
        EXPECT_EQ(choice.kind, AutoFeatureKind::Detail);
        EXPECT_EQ(choice.box, c.expected);
        // The box with a margin of 16 for the movement sees neither sky nor limb nor the
        // dark side, and it holds the strong craters' centre.
        EXPECT_EQ(moon.darkShare(choice.x, choice.y, choice.box + 32), 0.0);
        EXPECT_LE(std::abs(choice.x - moon.fieldX), choice.box / 2);
        EXPECT_LE(std::abs(choice.y - moon.fieldY), choice.box / 2);
        EXPECT_EQ(choice.description, "surface detail at (" + std::to_string(choice.x) + "," +
                                          std::to_string(choice.y) + "), box " + std::to_string(choice.box));
    }
}

TEST(AutoFeature, TheChoiceOnTheLunarFramesStaysPutWithOneOrTwoThreads) {
    // The positions the whole-plane passes chose before the row-band passes took over.
    const std::vector<Bitmap24> frames{LunarFrame().frame, LunarFrame(3).frame, LunarFrame(-2).frame};
    struct Case {
        int box, x, y, n;
    };
    ParallelColumns two(true);
    for (ParallelColumns* parallel : {static_cast<ParallelColumns*>(nullptr), &two})
        for (const Case c : {Case{0, 336, 240, 256}, Case{32, 424, 284, 32}, Case{64, 408, 296, 64},
                             Case{128, 392, 320, 128}, Case{512, 336, 240, 256}}) {
            const AutoFeatureChoice choice = PickAutoFeature(frames, c.box, parallel);
            SCOPED_TRACE(choice.description + (parallel ? ", two threads" : ", one thread"));
            EXPECT_EQ(choice.x, c.x);
            EXPECT_EQ(choice.y, c.y);
            EXPECT_EQ(choice.box, c.n);
        }
}

// The corner strength as defined, pass by pass over whole planes.
featuresearch::Plane PlainCornerStrength(const featuresearch::Plane& l) {
    const int w = l.width, h = l.height;
    featuresearch::Plane out{w, h, featuresearch::Plane::Values(l.v.size())};
    if (w < 3 || h < 3) return out;
    auto at = [&](const auto& p, int x, int y) {
        return p[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)];
    };
    std::vector<float> along(l.v.size()), s(l.v.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            along[static_cast<size_t>(y) * w + x] = (at(l.v, x - 2, y) + 4 * at(l.v, x - 1, y) + 6 * at(l.v, x, y) +
                                                     4 * at(l.v, x + 1, y) + at(l.v, x + 2, y)) / 16;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s[static_cast<size_t>(y) * w + x] = (at(along, x, y - 2) + 4 * at(along, x, y - 1) + 6 * at(along, x, y) +
                                                 4 * at(along, x, y + 1) + at(along, x, y + 2)) / 16;
    std::array<std::vector<float>, 3> t;
    for (auto& p : t) p.assign(l.v.size(), 0.0f);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const float gx = 0.5f * (at(s, x + 1, y) - at(s, x - 1, y)), gy = 0.5f * (at(s, x, y + 1) - at(s, x, y - 1));
            const size_t i = static_cast<size_t>(y) * w + x;
            t[0][i] = gx * gx;
            t[1][i] = gy * gy;
            t[2][i] = gx * gy;
        }
    for (auto& p : t) {  // sums over the 5 × 5 window, outside cells 0: rows, then columns
        std::vector<float> tmp(p.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                for (int k = std::max(0, x - 2); k <= std::min(w - 1, x + 2); ++k) sum += p[static_cast<size_t>(y) * w + k];
                tmp[static_cast<size_t>(y) * w + x] = sum;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                for (int k = std::max(0, y - 2); k <= std::min(h - 1, y + 2); ++k) sum += tmp[static_cast<size_t>(k) * w + x];
                p[static_cast<size_t>(y) * w + x] = sum;
            }
    }
    for (size_t i = 0; i < out.v.size(); ++i) {
        const float half = 0.5f * (t[0][i] - t[1][i]);
        out.v[i] = std::max(0.0f, 0.5f * (t[0][i] + t[1][i]) - std::sqrt(half * half + t[2][i] * t[2][i]));
    }
    return out;
}

TEST(AutoFeature, RowBandStrengthEqualsTheWholePlaneDefinitionBitForBit) {
    // Sizes around the 5-row and 5-column reach of the passes, a band split at 64 rows
    // and a real frame; values of every sign of gradient.
    ParallelColumns two(true);
    uint32_t seed = 3;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {2, 9}, {3, 3}, {4, 6}, {5, 5}, {6, 4}, {9, 130}, {131, 67}}) {
        featuresearch::Plane l{w, h, featuresearch::Plane::Values(static_cast<size_t>(w) * h)};
        for (float& v : l.v) v = static_cast<float>(next() % 25600) / 100.0f;
        const featuresearch::Plane plain = PlainCornerStrength(l);
        for (ParallelColumns* parallel : {static_cast<ParallelColumns*>(nullptr), &two}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (parallel ? ", two threads" : ""));
            const featuresearch::Plane fast = featuresearch::CornerStrength(l, parallel);
            ASSERT_EQ(fast.v.size(), plain.v.size());
            EXPECT_EQ(std::memcmp(fast.v.data(), plain.v.data(), plain.v.size() * sizeof(float)), 0);
        }
    }
    const featuresearch::Plane moon = featuresearch::LuminanceOf(LunarFrame().frame);
    EXPECT_EQ(featuresearch::CornerStrength(moon, &two).v, PlainCornerStrength(moon).v);
}

TEST(AutoFeature, StripesDoNotCountButASmallTwoWayPatchDoes) {
    // Strong horizontal stripes register only up and down; a faint 48 × 48 patch of
    // texture registers both ways and must be inside the box.
    constexpr int w = 640, h = 480, px = 470, py = 330;
    std::vector<float> level(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v = 128 + 70 * static_cast<float>(std::sin(2 * M_PI * y / 10.0));
            if (std::abs(x - px) < 24 && std::abs(y - py) < 24) v += ((x * 7919 + y * 104729) % 61) - 30;
            level[static_cast<size_t>(y) * w + x] = v;
        }
    const AutoFeatureChoice choice = PickAutoFeature({GreyFrame(w, h, level)});
    EXPECT_EQ(choice.kind, AutoFeatureKind::Detail);
    EXPECT_EQ(choice.box, 256);
    EXPECT_LE(std::abs(choice.x - px), choice.box / 2 - 24) << choice.description;
    EXPECT_LE(std::abs(choice.y - py), choice.box / 2 - 24) << choice.description;
}

Bitmap24 PlanetFrame(const sample::SampleSequence& seq, int k) {
    sample::RgbImage img;
    seq.MakeFrame(k, img);
    Bitmap24 b;
    sample::ToBitmap24(img, b);
    return b;
}

TEST(AutoFeature, PlanetBoxHoldsTheWholeDiscOrTheLargestOnItsCentre) {
    // 400 × 280: a disc of diameter 202 fits a 256 box with its margin.
    sample::SampleOptions o;
    o.width = 400;
    o.height = 280;
    o.seed = 5;
    const sample::SampleSequence small(o, 3);
    const Bitmap24 first = PlanetFrame(small, 0);
    const AutoFeatureChoice whole = PickAutoFeature({first, PlanetFrame(small, 1)});
    SCOPED_TRACE(whole.description);
    EXPECT_EQ(whole.kind, AutoFeatureKind::Disc);
    EXPECT_EQ(whole.box, 256);
    EXPECT_EQ(whole.description.rfind("planet disc at (", 0), 0u);
    // Every pixel of the disc (above the sky's level) lies inside the box.
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            if (first.pixel(x, y)[1] > 20) {
                ASSERT_LT(std::abs(x - whole.x), whole.box / 2) << x << "," << y;
                ASSERT_LT(std::abs(y - whole.y), whole.box / 2) << x << "," << y;
            }

    // A 640 × 480 frame takes no box that holds a disc of radius 173: the largest box
    // that fits, on the disc's centre.
    o.width = 640;
    o.height = 480;
    const sample::SampleSequence large(o, 1);
    const AutoFeatureChoice middle = PickAutoFeature({PlanetFrame(large, 0)});
    EXPECT_EQ(middle.kind, AutoFeatureKind::Disc);
    EXPECT_EQ(middle.box, 256);
    EXPECT_NEAR(middle.x, 319.5, 2) << middle.description;
    EXPECT_NEAR(middle.y, 239.5, 2) << middle.description;
}

TEST(AutoFeature, BadInputGivesAChoiceWithoutCrashing) {
    EXPECT_EQ(PickAutoFeature({}).kind, AutoFeatureKind::Detail);
    const AutoFeatureChoice tiny = PickAutoFeature({Bitmap24(40, 30), Bitmap24(50, 50)}, 512);
    EXPECT_EQ(tiny.box, 32);
    EXPECT_GE(tiny.x, 0);
    EXPECT_GE(tiny.y, 0);
}

class AutoFeatureEngineTest : public test::EngineFixture {};

TEST_F(AutoFeatureEngineTest, ChoosesTheBoxSizeAndFeatureOnTheLoadedSource) {
    sample::SampleOptions o;
    o.seed = 5;
    const sample::SampleSequence seq(o, 3);
    selectFrames({PlanetFrame(seq, 0), PlanetFrame(seq, 1), PlanetFrame(seq, 2)});
    Change_FFTGroup(ctx(), 0);  // a 32 box before: the choice brings its own size
    AutoFeatureChoice choice;
    ASSERT_TRUE(ChooseAutoFeature(ctx(), choice));
    EXPECT_EQ(choice.kind, AutoFeatureKind::Disc);
    EXPECT_EQ(ctx().fft->N, choice.box);
    EXPECT_EQ(state().alignBox.feature.x, choice.x);
    EXPECT_EQ(state().alignBox.feature.y, choice.y);
    EXPECT_EQ(state().referenceFrame, 0);
    EXPECT_EQ(state().WorkflowStage, 4);

    // The centre of gravity stays a choice of its own.
    AutoFeatureChoice gravity;
    ASSERT_TRUE(ChooseGravityFeature(ctx(), gravity));
    EXPECT_EQ(gravity.kind, AutoFeatureKind::Gravity);
    EXPECT_NEAR(gravity.x, 160, 2);
    EXPECT_NEAR(gravity.y, 120, 2);
    EXPECT_EQ(gravity.description.rfind("centre of gravity at (", 0), 0u);
    // A new automatic choice turns it off again.
    ASSERT_TRUE(ChooseAutoFeature(ctx(), choice));
    EXPECT_FALSE(controls().GravityCentre.checked);
}

}  // namespace
}  // namespace corvane
