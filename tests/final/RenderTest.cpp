/*
 * Drives RenderRegion over small float result and stack planes and checks the 8-bit display
 * bitmap, the 16-bit result image and the histograms it fills. Scene bundles a linear tone curve,
 * the planes and the output buffers around one RenderInput that points at its own members. The
 * tests walk the monochrome, colour, LRGB, black-and-white and tone-masking paths. They confirm
 * that only the region is drawn and that one and two threads agree. They also cover the helper
 * arithmetic for automatic balance, histogram smoothing, sliders, mixer weights and reading
 * settings from the form.
 */
#include <gtest/gtest.h>

#include <random>

#include "final/Histograms.h"
#include "final/Render.h"
#include "state/Controls.h"
#include "state/Rounding.h"

namespace corvane {
namespace {

constexpr int kW = 8, kH = 7;  // an odd row count: runs of rows end with a single pixel

// A small image whose result planes cover it all (area at the origin), a linear tone
// curve and a stack range of 1000..3000.
struct Scene {
    // 65001 entries mapping k to k / 65000: tone index and output fraction rise together.
    std::vector<float> curve;
    // Both plane sets start at 1000, which is the stack minimum, so the default scene renders
    // black.
    std::array<T2d_Varray, 3> result;
    std::array<T2d_Varray, 3> stack;
    Bitmap24 display{kW, kH};
    Image48 result16{kW + 1, kH + 1};
    RenderHistograms histograms;
    // Holds raw pointers into this object's own result and stack arrays; a copied or moved Scene
    // would still point at the old arrays, so each test builds its Scene in place.
    RenderInput in;

    Scene() : curve(65001) {
        for (int k = 0; k <= 65000; ++k) curve[k] = static_cast<float>(k / 65000.0);
        for (int c = 0; c < 3; ++c) {
            result[c].resize(kW, kH);
            result[c].fill(1000.0f);
            stack[c].resize(kW, kH);
            stack[c].fill(1000.0f);
            in.result[c] = &result[c];
            in.stack[c] = &stack[c];
        }
        // The region bounds are inclusive, in the order left, right, top, bottom, so this covers
        // all 8 × 7 pixels.
        in.region = {0, kW - 1, 0, kH - 1};
        in.smin = 1000;
        in.smax = 3000;
        in.toneCurve = curve;
        in.width = kW;
        in.height = kH;
    }
    void render(const RenderSettings& s, ParallelColumns* parallel = nullptr) {
        RenderRegion(in, s, display, result16, histograms, parallel);
    }
    // Every result value equal to v.
    void resultAll(float v) {
        for (auto& r : result) r.fill(v);
    }
};

// Default settings are monochrome with a neutral contrast, brightness, stretch, offset and
// balance.
RenderSettings Mono() { return {}; }
RenderSettings Colour() {
    RenderSettings s;
    s.colour = true;
    return s;
}

TEST(RenderTest, ToneStretchOffsetAndBalanceReachTheLimitsInMonoAndColour) {
    // Each case sets one result value and one set of tone controls; out8 is the colour display
    // byte and out16 the 16-bit sample, both the same on all three channels.
    struct Case {
        const char* what;
        float r;
        double br, lo, hi;
        int offset;
        double balance;
        int out8, out16;
    };
    const Case cases[] = {
        {"Smin renders black", 1000, 0, 0, 255, 0, 1.0, 0, 0},
        // t = 64999 at most: the full scale of the 16-bit output is about 255 × 255.
        {"Smax renders white", 3000, 0, 0, 255, 0, 1.0, 255, 65024},
        {"negative brightness clamps", 1200, -100, 0, 255, 0, 1.0, 0, 0},
        {"offset 100 with balance 1.5 saturates", 3000, 0, 0, 255, 100, 1.5, 255, 65535},
        {"stretch with hi equal to lo keeps going", 3000, 0, 100, 100, 0, 1.0, 255, 65025},
        {"stretch below lo", 1000, 0, 100, 100, 0, 1.0, 0, 0},
    };
    for (const Case& c : cases) {
        for (bool colour : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (colour ? " colour" : " mono"));
            Scene sc;
            sc.resultAll(c.r);
            RenderSettings s = colour ? Colour() : Mono();
            s.brightness = c.br;
            s.lo = c.lo;
            s.hi = c.hi;
            s.oR = s.oG = s.oB = c.offset;
            s.bR = s.bG = s.bB = c.balance;
            sc.render(s);
            const uint8_t* d = sc.display.pixel(3, 2);
            const uint16_t* w = sc.result16.pixel(3, 2);
            // Monochrome shows round(out16 / 255), which never wraps past 255.
            const int shown = colour ? c.out8 : std::min(255, RoundInt(c.out16 / 255.0));
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_EQ(d[ch], shown);
                EXPECT_EQ(w[ch], c.out16);
            }
            // Every pixel carries the same value, so all 56 pixels land in one green bin, the one
            // holding the shown byte.
            EXPECT_EQ(sc.histograms.counts[RenderHistograms::Green][shown], kW * kH);
        }
    }
}

TEST(RenderTest, ColourKeepsTheDisplayBytesOfSwitchedOffChannelsAndCountsEveryChannel) {
    Scene sc;
    // Tone 0 everywhere, so each channel shows its offset.
    std::fill(sc.curve.begin(), sc.curve.end(), 0.0f);
    RenderSettings s = Colour();
    s.oR = 100;
    s.oG = 50;
    s.oB = 20;
    s.showRed = false;
    // Prefilling with 77 makes any byte the render did not write stand out.
    std::fill(sc.display.data(), sc.display.data() + sc.display.byteSize(), uint8_t{77});
    sc.render(s);
    // Display bytes are ordered blue, green, red, while the 16-bit samples run red, green, blue.
    const uint8_t* d = sc.display.pixel(5, 4);
    EXPECT_EQ(d[2], 77);  // red kept
    EXPECT_EQ(d[1], 50);
    EXPECT_EQ(d[0], 20);
    const uint16_t* w = sc.result16.pixel(5, 4);
    // The 16-bit samples are the offsets times 255: 100 gives 25500, 50 gives 12750 and 20 gives
    // 5100.
    EXPECT_EQ(w[0], 25500);  // red still written
    EXPECT_EQ(w[1], 12750);
    EXPECT_EQ(w[2], 5100);
    const auto& h = sc.histograms.counts;
    // The histograms count the switched-off red channel too.
    EXPECT_EQ(h[RenderHistograms::Red][100], kW * kH);
    EXPECT_EQ(h[RenderHistograms::Green][50], kW * kH);
    EXPECT_EQ(h[RenderHistograms::Blue][20], kW * kH);
    // round(0.29 × 100 + 0.59 × 50 + 0.11 × 20) = round(60.7)
    EXPECT_EQ(h[RenderHistograms::Luminance][61], kW * kH);
}

TEST(RenderTest, BlackAndWhiteMixesTheSwitchedOnChannelsAfterTheHistograms) {
    struct Case {
        bool redOn;
        int grey;
    };
    // Channels at 100, 50, 20: Y = 50 × 0.6 + 20 × 0.4 (+ 100 × 0.5 with red on).
    for (const Case& c : {Case{false, 38}, Case{true, 88}}) {
        Scene sc;
        std::fill(sc.curve.begin(), sc.curve.end(), 0.0f);
        RenderSettings s = Colour();
        s.oR = 100;
        s.oG = 50;
        s.oB = 20;
        s.createBW = true;
        s.showRed = c.redOn;
        s.wR = 0.5;
        s.wG = 0.6;
        s.wB = 0.4;
        sc.render(s);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(sc.display.pixel(0, 0)[ch], c.grey);
            // The 16-bit output carries the same grey times 255.
            EXPECT_EQ(sc.result16.pixel(0, 0)[ch], c.grey * 255);
        }
        // The red histogram still holds the raw offset of 100 in every pixel, so it is taken
        // before the channels are mixed.
        EXPECT_EQ(sc.histograms.counts[RenderHistograms::Red][100], kW * kH);
    }
}

TEST(RenderTest, LrgbSharesTheLuminanceOutByTheStackColour) {
    struct Case {
        const char* what;
        double br;
        int dxR;
        int x;
        int out8[3], out16[3];  // red, green, blue
    };
    // In each case the 16-bit sample is the uncapped display value times 170, two thirds of 255:
    // 60 gives 10200, 300 gives 51000 and 90 gives 15300.
    const Case cases[] = {
        // Neutral grey: the display equals I, the 16-bit samples two thirds of I × 255.
        {"grey", 60, 0, 2, {60, 60, 60}, {10200, 10200, 10200}},
        // The luminance is not capped at 255 before the colour is applied.
        {"bright grey", 300, 0, 2, {255, 255, 255}, {51000, 51000, 51000}},
        // Red read beyond the right edge counts 0: green and blue take half each.
        {"shifted red off the image", 60, 1, kW - 1, {0, 90, 90}, {0, 15300, 15300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene sc;
        std::fill(sc.curve.begin(), sc.curve.end(), 0.0f);
        // Only the green plane goes in as the luminance; red and blue colour come from the stack
        // planes alone.
        sc.in.result[0] = sc.in.result[2] = nullptr;  // only the luminance was processed
        sc.in.dxR = c.dxR;
        RenderSettings s = Colour();
        s.lrgb = true;
        s.brightness = c.br;
        s.showRed = false;  // LRGB writes every display byte
        sc.render(s);
        for (int y = 0; y < kH; ++y) {
            const uint8_t* d = sc.display.pixel(c.x, y);
            const uint16_t* w = sc.result16.pixel(c.x, y);
            for (int ch = 0; ch < 3; ++ch) {
                // Display bytes are ordered blue, green, red, so d[2 - ch] compares the byte of
                // the same colour as w[ch].
                EXPECT_EQ(d[2 - ch], c.out8[ch]) << ch << " row " << y;
                EXPECT_EQ(w[ch], c.out16[ch]) << ch << " row " << y;
            }
        }
    }
}

TEST(RenderTest, ToneMaskingBlendsTheCurveWithTheLinearTone) {
    // A dark curve: unmasked pixels (M = 0) keep the linear tone t / 255, masked ones the curve.
    Scene sc;
    std::fill(sc.curve.begin(), sc.curve.end(), 0.0f);
    sc.resultAll(3000);
    T2d_Varray mask(kW, kH);
    mask.at(1, 1) = 1.0f;
    mask.at(2, 1) = 0.25f;
    RenderSettings s = Mono();
    s.toneMasking = true;
    s.mask = &mask;
    sc.render(s);
    EXPECT_EQ(sc.display.pixel(0, 1)[1], 255);  // 64999 / 255 = 254.9
    EXPECT_EQ(sc.display.pixel(1, 1)[1], 0);
    EXPECT_EQ(sc.display.pixel(2, 1)[1], 191);  // three quarters of 254.9
    // 64999 × 0.75 = 48749.25, which truncates or rounds down to 48749.
    EXPECT_EQ(sc.result16.pixel(2, 1)[0], 48749);
}

TEST(RenderTest, OnlyTheRegionIsDrawnAndTwoThreadsGiveTheSameImage) {
    // The result planes start at (left, top) and are smaller than the stack, so the render must
    // map region coordinates into both.
    constexpr int W = 300, H = 220, left = 20, top = 10;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-100.0f, 5000.0f);
    std::array<T2d_Varray, 3> result, stack;
    for (int c = 0; c < 3; ++c) {
        result[c].resize(W - left, H - top);
        stack[c].resize(W, H);
        for (int x = 0; x < result[c].columns(); ++x)
            for (int y = 0; y < result[c].rows(); ++y) result[c][x][y] = dist(rng);
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y) stack[c][x][y] = dist(rng) + 200.0f;
    }
    std::vector<float> curve(65001);
    for (int k = 0; k <= 65000; ++k) curve[k] = static_cast<float>(std::sqrt(k / 65000.0));
    RenderInput in;
    for (int c = 0; c < 3; ++c) {
        in.result[c] = &result[c];
        in.stack[c] = &stack[c];
    }
    in.left = left;
    in.top = top;
    in.region = {25, 280, 15, 200};
    in.smin = 0;
    in.smax = 4000;
    in.toneCurve = curve;
    in.width = W;
    in.height = H;
    // The red and blue shifts make the colour paths read the stack at offsets different from
    // green's.
    in.dxR = 2;
    in.dyB = -3;

    T2d_Varray mask(W, H);
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y) mask[x][y] = static_cast<float>((x * 7 + y * 3) % 11) / 10.0f;

    // false renders on one thread and true on two; equal outputs show that splitting the columns
    // does not change the image.
    ParallelColumns one(false), two(true);
    // Monochrome, colour, LRGB and B/W, each without and with tone masking.
    for (int mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE(mode);
        RenderSettings s;
        s.colour = mode % 4 > 0;
        s.lrgb = mode % 4 == 2;
        s.createBW = mode % 4 == 3;
        s.toneMasking = mode >= 4;
        s.mask = &mask;
        s.contrast = 1.3;
        s.brightness = -12.25;
        s.lo = 10;
        s.hi = 230;
        s.oR = 8;
        s.oB = -6;
        s.bG = 1.1;
        s.showBlue = false;
        Bitmap24 d1(W, H), d2(W, H);
        // Samples left unwritten stay at the 0 the check outside the region expects.
        Image48 r1(W + 1, H + 1), r2(W + 1, H + 1);
        std::fill(d1.data(), d1.data() + d1.byteSize(), uint8_t{9});
        d2 = d1;
        RenderHistograms h1, h2;
        RenderRegion(in, s, d1, r1, h1, &one);
        RenderRegion(in, s, d2, r2, h2, &two);
        EXPECT_TRUE(d1 == d2);
        EXPECT_TRUE(r1 == r2);
        EXPECT_EQ(h1.counts, h2.counts);
        long total = 0;
        for (int k = 0; k < 257; ++k) total += h1.counts[RenderHistograms::Luminance][k];
        // The inclusive region spans 280 - 25 + 1 = 256 columns and 200 - 15 + 1 = 186 rows, and
        // each pixel adds one luminance count.
        EXPECT_EQ(total, 256L * 186);
        // Outside the region nothing changes.
        for (auto [x, y] : {std::pair{24, 100}, std::pair{281, 100}, std::pair{100, 14}, std::pair{100, 201}}) {
            EXPECT_EQ(d1.pixel(x, y)[1], 9);
            EXPECT_EQ(r1.pixel(x, y)[1], 0);
        }
        // A nonzero sum shows that at least one region corner was drawn, which an empty region
        // would not do.
        EXPECT_NE(r1.pixel(25, 15)[1] + r1.pixel(280, 200)[1], 0);
    }
}

TEST(RenderTest, AutomaticBalanceMovesRedAndBlueOntoGreenWithinTheSliderRange) {
    struct Case {
        const char* what;
        int red, green, blue;  // bin holding every count of the channel
        int oR, oB;
        BalanceOffsets want;
    };
    // Red and blue each move by green's bin minus their own, added to their current offset; "plain
    // difference" gives 5 + 30 = 35 and 0 - 20 = -20. Red at 180 is past 100, so all three drop by
    // 80. With blue at -150, below -100, all rise by 50 after that, leaving red at 230. A red bin
    // of 250 is ignored, so red is treated as 0 and gets 50.
    const Case cases[] = {
        {"equal means keep red and blue", 120, 120, 120, 10, -20, {10, 0, -20}},
        {"plain difference", 100, 130, 150, 5, 0, {35, 0, -20}},
        {"red too high shifts all", 20, 200, 200, 0, 0, {100, -80, -80}},
        {"then blue too low shifts back", 20, 200, 200, 0, -150, {230, 50, -100}},
        {"bins outside 15..240 do not count", 250, 50, 50, 0, 0, {50, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderHistograms h;
        h.counts[0][c.red] = 40;
        h.counts[1][c.green] = 40;
        h.counts[2][c.blue] = 40;
        const BalanceOffsets got = AutomaticBalance(h, c.oR, c.oB);
        EXPECT_EQ(got.red, c.want.red);
        EXPECT_EQ(got.green, c.want.green);
        EXPECT_EQ(got.blue, c.want.blue);
    }
}

TEST(RenderTest, SmoothedHistogramAveragesOnlyTheBinsInsideTheChart) {
    std::array<int, 257> counts{};
    for (int k = 0; k < 257; ++k) counts[k] = k;
    counts[0] = counts[256] = 1000000;  // never part of a point
    // Radius 2 averages up to five bins, and each window is cut to bins 1..255, so the end bins 0
    // and 256 never enter a point.
    const std::vector<double> p = SmoothedHistogram(counts, 2);
    ASSERT_EQ(p.size(), 255u);
    EXPECT_DOUBLE_EQ(p[0], 2.0);      // j = 1: bins 1..3
    EXPECT_DOUBLE_EQ(p[1], 2.5);      // j = 2: bins 1..4
    EXPECT_DOUBLE_EQ(p[99], 100.0);   // j = 100: bins 98..102
    EXPECT_DOUBLE_EQ(p[254], 254.0);  // j = 255: bins 253..255

    Controls c;
    RenderHistograms h;
    h.counts[RenderHistograms::Luminance] = counts;
    // The true flag gives four series and the false flag only the luminance one; the balance chart
    // gets three series either way.
    FillHistogramCharts(c, h, true);
    EXPECT_EQ(c.Histogramchart.series.size(), 4u);
    FillHistogramCharts(c, h, false);
    ASSERT_EQ(c.Histogramchart.series.size(), 1u);
    EXPECT_EQ(c.Histogramchart.series[0].name, "luminance");
    EXPECT_DOUBLE_EQ(c.Histogramchart.series[0].values[0], 3.5);  // the default smoother of 5: bins 1..6
    EXPECT_EQ(c.RGBbalancechart.series.size(), 3u);
}

TEST(RenderTest, SliderArithmetic) {
    // Contrast is the slider over 250 and brightness the slider over 4; the level forms scale
    // these by 100 and by 1 and round: 3 × 100 / 250 = 1.2 gives 1, and 6 / 4 = 1.5 gives 2.
    EXPECT_DOUBLE_EQ(ContrastFromSlider(250), 1.0);
    EXPECT_DOUBLE_EQ(BrightnessFromSlider(-3), -0.75);
    struct IntCase {
        int got, want;
    };
    const IntCase ints[] = {
        {ContrastLevelFromSlider(250), 100}, {ContrastLevelFromSlider(3), 1},
        {SliderFromContrastLevel(1), 2},      // 2.5 rounds to even
        {SliderFromContrastLevel(3), 8},      // 7.5 rounds to even
        {SliderFromContrastLevel(400), 1000}, {BrightnessLevelFromSlider(2), 0},
        {BrightnessLevelFromSlider(6), 2},    {BrightnessLevelFromSlider(-6), -2},
        {SliderFromBrightnessLevel(-127), -508},
    };
    for (size_t i = 0; i < std::size(ints); ++i) EXPECT_EQ(ints[i].got, ints[i].want) << i;

    struct StretchCase {
        int minPos, maxPos;
        double rlo, rhi, lo, hi;
    };
    // Slider positions 0..1024 map linearly onto rlo..rhi. For example 256 / 1024 × 255 = 63.75,
    // and 100 + 512 / 1024 × 100 = 150. The result is then held inside 0..255.
    const StretchCase stretches[] = {
        {0, 1024, 0, 255, 0, 255},
        {256, 768, 0, 255, 63.75, 191.25},
        {512, 1024, 100, 200, 150, 200},
        {0, 1024, -50, 300, 0, 255},  // lo raised to 0, hi lowered to 255
    };
    for (const StretchCase& c : stretches) {
        const Stretch s = StretchFromRangeSlider(c.minPos, c.maxPos, c.rlo, c.rhi);
        EXPECT_DOUBLE_EQ(s.lo, c.lo);
        EXPECT_DOUBLE_EQ(s.hi, c.hi);
    }
}

TEST(RenderTest, MixerWeightsDivideByTheSwitchedOnPositions) {
    struct Case {
        bool r, g, b;
        const char *red, *green, *blue;
    };
    // S is the sum of the switched-on weights, or 1 if none is on, and each caption shows weight ×
    // 100 / S rounded. With all on, 299 / 1000 gives 30%; with red off, 587 / 701 gives 84%.
    const Case cases[] = {
        {true, true, true, "Red   30%", "Green 59%", "Blue  11%"},
        {false, true, true, "Red   43%", "Green 84%", "Blue  16%"},  // S = 701
        {false, false, false, "Red   29900%", "Green 58700%", "Blue  11400%"},  // S = 1
    };
    for (const Case& c : cases) {
        const MixerResult m = MixerWeights(299, 587, 114, c.r, c.g, c.b);
        EXPECT_EQ(m.redCaption, c.red);
        EXPECT_EQ(m.greenCaption, c.green);
        EXPECT_EQ(m.blueCaption, c.blue);
    }
    EXPECT_DOUBLE_EQ(MixerWeights(299, 587, 114, false, true, true).wR, 299.0 / 701);
}

TEST(RenderTest, SettingsFromTheForm) {
    Controls c;
    RenderSettings s = RenderSettingsFromControls(c);
    EXPECT_DOUBLE_EQ(s.contrast, 1.0);
    EXPECT_DOUBLE_EQ(s.hi, 255);
    EXPECT_NEAR(s.wG, 0.587, 1e-12);
    EXPECT_FALSE(s.colour);
    c.LRGB2.checked = true;
    // LRGB stays off until Colourstack is checked too.
    EXPECT_FALSE(RenderSettingsFromControls(c).lrgb);  // LRGB needs a colour stack
    c.Colourstack.checked = true;
    c.Brightnessslider.position = -10;
    c.blueslider.position = -40;
    c.Bbalance.value = 0.5;
    s = RenderSettingsFromControls(c);
    EXPECT_TRUE(s.lrgb);
    // Brightness slider -10 divided by 4 gives -2.5.
    EXPECT_DOUBLE_EQ(s.brightness, -2.5);
    EXPECT_EQ(s.oB, -40);
    EXPECT_DOUBLE_EQ(s.bB, 0.5);
}

}  // namespace
}  // namespace corvane
