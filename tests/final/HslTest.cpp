#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "final/Hsl.h"

namespace corvane {
namespace {

TEST(Hsl, NeutralOffsetsKeepTheColoursUpToTheWholeNumberRoundTrip) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sample(0, 65535);
    const HslAdjust neutral;
    EXPECT_TRUE(neutral.neutral());
    for (int k = 0; k < 20000; ++k) {
        const int r = sample(rng), g = sample(rng), b = sample(rng);
        // Value is rounded, hue to whole degrees (half a degree moves the middle channel
        // by up to 255 / 120 levels), and the back conversion truncates: a few levels.
        const Rgb8 out = AdjustHsl8(r / 256.0, g / 256.0, b / 256.0, neutral);
        ASSERT_LE(std::abs(out.r - r / 256), 4) << r << " " << g << " " << b;
        ASSERT_LE(std::abs(out.g - g / 256), 4) << r << " " << g << " " << b;
        ASSERT_LE(std::abs(out.b - b / 256), 4) << r << " " << g << " " << b;
        // The 16-bit variant keeps the fractions; value is limited to 255, so the brightest
        // channel tops out at 65280 and the others keep their ratio to it.
        const auto wide = AdjustHsl16(r / 256.0 + 0.01, g / 256.0, b / 256.0, neutral, 255, 256);
        const double scale = std::min(1.0, 65280.0 / std::max({r, g, b, 1}));
        ASSERT_LE(std::abs(wide[0] - r * scale), 4) << r << " " << g << " " << b;
        ASSERT_LE(std::abs(wide[1] - g * scale), 4) << r << " " << g << " " << b;
        ASSERT_LE(std::abs(wide[2] - b * scale), 4) << r << " " << g << " " << b;
    }
}

TEST(Hsl, OffsetsMoveHueSaturationAndValueWithinTheirRanges) {
    HslAdjust a;
    a.hue = 100;
    EXPECT_EQ(AdjustHsl8(128, 128, 128, a), (Rgb8{128, 128, 128}));  // grey has no hue to turn
    a = {};
    a.saturation = -50;
    EXPECT_EQ(AdjustHsl8(255, 0, 0, a), (Rgb8{255, 50, 50}));  // S 255 → 205
    a = {};
    a.lightness = 100;
    EXPECT_EQ(AdjustHsl8(200, 100, 100, a).r, 255);  // V 200 → 255
    a = {};
    a.hue = 100;
    const Rgb8 turned = AdjustHsl8(255, 0, 0, a);  // red turned to 100°: green
    EXPECT_EQ(turned.g, 255);
    EXPECT_LT(turned.r, 255);
    // A hue table adds twice its entry at the pixel's hue.
    a = {};
    a.saturationTable.assign(3601, 0.0f);
    a.saturationTable[0] = -25;
    EXPECT_EQ(AdjustHsl8(255, 0, 0, a), (Rgb8{255, 50, 50}));
    EXPECT_FALSE(a.neutral());
}

TEST(Hsl, OnlyPixelsBrighterThan100AreCountedInTheHueHistogram) {
    HueHistogram h{};
    AdjustHsl8(100, 0, 0, {}, &h);
    AdjustHsl8(100.5, 0, 0, {}, &h);
    AdjustHsl8(0, 200, 0, {}, &h);
    AdjustHsl8(0, 0, 250, {}, &h);
    EXPECT_EQ(h[0], 1u);
    EXPECT_EQ(h[120], 1u);
    EXPECT_EQ(h[240], 1u);
    uint32_t total = 0;
    for (uint32_t n : h) total += n;
    EXPECT_EQ(total, 3u);
    EXPECT_DOUBLE_EQ(HueOf(10, 10, 10), 0);
}

}  // namespace
}  // namespace corvane
