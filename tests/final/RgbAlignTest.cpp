// RGB channel alignment: the search on small textured planes, its area limits, the panel's
// operations over the engine, and the sub-pixel estimate on a planet whose red and blue
// channels were dispersed by known amounts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "make-sample/Synth.h"
#include "final/Render.h"
#include "final/RgbAlign.h"
#include "input/PngFile.h"
#include "support/EngineFixture.h"
#include "wavelets/WaveletStage.h"

namespace corvane::test {
namespace {

// A texture without repeats, so that every shift but the true one differs clearly.
double Texture(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return 1000.0 + (h % 4096) + 300.0 * std::sin(x * 0.2) * std::cos(y * 0.15);
}

T2d_Varray Plane(int w, int h, const std::function<double(int, int)>& value) {
    T2d_Varray p(w, h);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) p[x][y] = static_cast<float>(value(x, y));
    return p;
}

// Red and blue displaced by whole pixels: channel(x + dx, y + dy) = green(x, y).
std::array<T2d_Varray, 3> ShiftedPlanes(int w, int h, int rdx, int rdy, int bdx, int bdy) {
    return {Plane(w, h, [=](int x, int y) { return Texture(x - rdx, y - rdy); }),
            Plane(w, h, [](int x, int y) { return Texture(x, y); }),
            Plane(w, h, [=](int x, int y) { return Texture(x - bdx, y - bdy); })};
}

TEST(RgbAlignSearch, FindsTheWholePixelShiftsOrStaysAtZero) {
    constexpr int W = 120, H = 100;
    struct Case {
        const char* name;
        int rdx, rdy, bdx, bdy;  // true displacement of red and blue
        RgbSearchArea area;
        ChannelShift red, blue;  // expected result
    };
    const Case cases[] = {
        {"red (3, -2), blue (-4, 1)", 3, -2, -4, 1, {60, 50, 12, 10}, {3, -2}, {-4, 1}},
        {"identical planes", 0, 0, 0, 0, {60, 50, 12, 10}, {0, 0}, {0, 0}},
        {"shifts at the range's end", 30, -30, -30, 30, {60, 50, 5, 5}, {30, -30}, {-30, 30}},
        // 20 pixels from the left edge: hx = -10, the area is empty, the estimate (0, 0).
        {"click near the left edge", 3, -2, -4, 1, {20, 50, 12, 10}, {0, 0}, {0, 0}},
        {"click near the bottom edge", 3, -2, -4, 1, {60, H - 15, 12, 10}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stack = ShiftedPlanes(W, H, c.rdx, c.rdy, c.bdx, c.bdy);
        for (bool subPixel : {false, true}) {
            const RgbShifts s = EstimateRgbShifts(stack, W, H, c.area, subPixel);
            EXPECT_EQ(s.red.dx, c.red.dx);
            EXPECT_EQ(s.red.dy, c.red.dy);
            EXPECT_EQ(s.blue.dx, c.blue.dx);
            EXPECT_EQ(s.blue.dy, c.blue.dy);
            if (!subPixel) {
                EXPECT_TRUE(s.red.whole() && s.blue.whole());
            } else {
                // An exact whole-pixel shift leaves (almost) no remainder.
                EXPECT_NEAR(s.red.fx, 0.0, 0.02);
                EXPECT_NEAR(s.red.fy, 0.0, 0.02);
                EXPECT_NEAR(s.blue.fx, 0.0, 0.02);
                EXPECT_NEAR(s.blue.fy, 0.0, 0.02);
            }
        }
    }
}

TEST(RgbAlignSearch, ZeroWinsTiesAndOtherwiseTheFirstInScanOrder) {
    constexpr int W = 100, H = 90;
    const RgbSearchArea area{50, 45, 8, 8};
    // A flat channel: every shift's sum is the same, so (0, 0) stays.
    const T2d_Varray flat = Plane(W, H, [](int, int) { return 500.0; });
    const ChannelShift still = SearchChannelShift(flat, flat, W, H, area, false);
    EXPECT_EQ(still, ChannelShift{});
    // Columns that repeat every 7 pixels: x shifts of 7 and -7 match as well as 0 ... but
    // with green displaced by 2, the matches are at dx = 2 + 7k; the first scanned is -26.
    const T2d_Varray stripes = Plane(W, H, [](int x, int) { return 100.0 * ((x % 7 + 7) % 7); });
    const T2d_Varray moved = Plane(W, H, [](int x, int) { return 100.0 * (((x - 2) % 7 + 7) % 7); });
    const ChannelShift first = SearchChannelShift(stripes, moved, W, H, area, false);
    EXPECT_EQ(first.dx, -26);
    EXPECT_EQ(first.dy, -30);  // every dy ties in a column picture: the first one scanned
}

TEST(RgbAlignArea, LimitsKeepTheSearchOnTheImage) {
    constexpr int W = 200, H = 150;
    struct Case {
        RgbSearchArea in, out;
    };
    const Case cases[] = {
        {{100, 75, 20, 20}, {100, 75, 20, 20}},    // far from the edges
        {{160, 75, 20, 20}, {160, 75, 10, 20}},    // 160 + 20 + 30 >= 200: hx = 200 - 30 - 160
        {{100, 110, 20, 20}, {100, 110, 20, 10}},  // likewise at the bottom
        {{20, 75, 20, 20}, {20, 75, -10, 20}},     // 20 - 20 <= 30: hx = 20 - 30, empty
        {{100, 45, 20, 20}, {100, 45, 20, 15}},    // 45 - 20 <= 30: hy = 45 - 30
        {{100, 75, 80, 60}, {100, 75, 70, 45}},    // both sides: right edge first, then left
    };
    for (const Case& c : cases) EXPECT_EQ(LimitSearchArea(c.in, W, H), c.out) << c.in.cx << "," << c.in.cy;
}

TEST(RgbAlignArea, ShownOutlinesFollowTheLimits) {
    constexpr int W = 200, H = 150;
    const RgbAreaOutlines inside = ShownSearchArea({100, 75, 20, 10}, W, H);
    EXPECT_EQ(inside.area, (RgbAreaOutline{80, 65, 120, 85}));
    EXPECT_EQ(inside.reach, (RgbAreaOutline{50, 35, 150, 115}));
    // Near the right edge the area shrinks until cx + hx + 30 = W: its reach ends one
    // column past the image (the search counts only pixels inside; a drawing clips it).
    const RgbAreaOutlines right = ShownSearchArea({160, 75, 20, 20}, W, H);
    EXPECT_EQ(right.area, (RgbAreaOutline{150, 55, 170, 95}));
    EXPECT_EQ(right.reach.right, W);
    // An empty area shows nothing.
    const RgbAreaOutlines none = ShownSearchArea({20, 75, 20, 20}, W, H);
    EXPECT_EQ(none.area, RgbAreaOutline{});
    EXPECT_EQ(none.reach, RgbAreaOutline{});
}

TEST(RgbAlignArea, FromTheClickAndFromTheCorners) {
    struct Case {
        int x, y, box, resample;
        bool drizzle;
        RgbSearchArea out;
    };
    const Case cases[] = {
        {50, 40, 64, 1, false, {50, 40, 32, 32}},
        {50, 40, 64, 3, false, {150, 120, 96, 96}},   // resampled: click and box times 3
        {50, 40, 64, 1, true, {100, 80, 64, 64}},     // drizzle: click times 2, the whole box
        {50, 40, 400, 1, false, {50, 40, 128, 128}},  // never more than 128
        {50, 40, 400, 1, true, {100, 80, 128, 128}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchAreaFromClick(c.x, c.y, c.box, c.resample, c.drizzle), c.out) << c.box << " " << c.resample;
    EXPECT_EQ(SearchAreaFromCorners(90, 20, 30, 60), (RgbSearchArea{60, 40, 30, 20}));
}

TEST(RgbAlignSample, WholeShiftsReadOnePixelAndRemaindersInterpolate) {
    constexpr int W = 10, H = 8;
    const T2d_Varray ramp = Plane(W, H, [](int x, int y) { return 10.0 * x + 100.0 * y; });
    struct Case {
        int x, y;
        ChannelShift s;
        bool inside;
        float value;
    };
    const Case cases[] = {
        {2, 3, {1, -1}, true, 30 + 200},
        {2, 3, {1, -1, 0.25, 0.5}, true, 32.5f + 250},
        {2, 3, {1, -1, -0.25, -0.5}, true, 27.5f + 150},
        {8, 3, {1, 0}, true, 90 + 300},
        {8, 3, {1, 0, 0.25, 0}, false, -1},  // needs column 10
        {9, 3, {-1, 0, 0, 0.5}, true, 80 + 350},
        {0, 0, {0, 0, -0.25, 0}, false, -1},  // needs column -1
        {3, 7, {0, 0, 0.5, 0}, true, 35 + 700},  // row 7 exactly: no row 8 read
    };
    for (const Case& c : cases) {
        float v = -1;
        EXPECT_EQ(ShiftedSample(ramp, c.x, c.y, c.s, W, H, v), c.inside) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(v, c.value) << c.x << "," << c.y;
    }
}

// The LRGB colour taken through a half-pixel red shift is the colour of a stack whose red
// plane was interpolated by hand and is read unshifted.
TEST(RgbAlignRender, LrgbColourReadsTheRemainderBilinearly) {
    constexpr int W = 24, H = 12;
    const T2d_Varray luminance = Plane(W, H, [](int x, int y) { return 1000.0 + 50.0 * x + 20.0 * y; });
    const T2d_Varray red = Plane(W, H, [](int x, int y) { return Texture(x, y); });
    const T2d_Varray redHalfOn = Plane(W, H, [&](int x, int y) {
        return x + 1 < W && y + 1 < H ? 0.25 * (red[x][y] + red[x + 1][y] + red[x][y + 1] + red[x + 1][y + 1]) : 0.0;
    });
    const T2d_Varray green = Plane(W, H, [](int x, int y) { return Texture(x + 40, y); });
    const T2d_Varray blue = Plane(W, H, [](int x, int y) { return Texture(x, y + 40); });
    std::vector<float> curve(65001);
    for (int k = 0; k <= 65000; ++k) curve[k] = static_cast<float>(k / 65000.0);
    const auto render = [&](const T2d_Varray& redPlane, const ChannelShift& shift, Image48& out) {
        RenderInput in;
        in.result[1] = &luminance;
        in.stack = {&redPlane, &green, &blue};
        in.region = {0, W - 1, 0, H - 1};
        in.smin = 0;
        in.smax = 3000;
        in.toneCurve = curve;
        in.width = W;
        in.height = H;
        in.dxR = shift.dx;
        in.dyR = shift.dy;
        in.fxR = shift.fx;
        in.fyR = shift.fy;
        RenderSettings settings;
        settings.colour = settings.lrgb = true;
        Bitmap24 display(W, H);
        RenderHistograms histograms;
        out.resize(W, H);
        RenderRegion(in, settings, display, out, histograms, nullptr);
    };
    Image48 shifted, byHand;
    render(red, {0, 0, 0.5, 0.5}, shifted);
    render(redHalfOn, {}, byHand);
    EXPECT_EQ(shifted, byHand);
    // The last column and row have no right or lower neighbour: red counts 0 there.
    EXPECT_EQ(shifted.pixel(W - 1, 3)[0], 0);
    EXPECT_NE(shifted.pixel(W - 2, 3)[0], 0);
}

// ---- over the engine ------------------------------------------------------------------------

class RgbAlignTest : public EngineFixture {
protected:
    // Loads a 16-bit colour picture (channel values 0..65535) as the stack.
    void LoadStack(int width, int height, const std::function<double(int, int, int)>& value) {
        Image48 img(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    img.row(y)[x * 3 + c] = static_cast<uint16_t>(std::clamp(std::lround(value(x, y, c)), 0L, 65535L));
        const auto file = dir / "stack.png";
        WritePng16(file, img, width, height, "test");
        state().batchMode = true;
        controls().Colourstack.checked = true;
        ASSERT_EQ(engine->Select({file.string()}), SelectionOutcome::SingleImage);
        ASSERT_EQ(StackWidth(state()), width);
    }
    WaveletWork& work() { return engine->wavelet(); }
};

TEST_F(RgbAlignTest, EstimateSetsTheSpinEditsAndResetTakesThemBack) {
    // red(x + 3, y - 2) = green(x, y); blue(x - 1, y + 4) = green(x, y).
    LoadStack(140, 110, [](int x, int y, int c) {
        return 10 * (c == 0 ? Texture(x - 3, y + 2) : c == 1 ? Texture(x, y) : Texture(x + 1, y - 4));
    });
    TabSheet4Enter(ctx());
    controls().RGBSHIFT.checked = true;
    RGBShifterClick(ctx(), {70, 55, 16, 16});
    EXPECT_EQ(work().dxR, 3);
    EXPECT_EQ(work().dyR, -2);
    EXPECT_EQ(work().dxB, -1);
    EXPECT_EQ(work().dyB, 4);
    EXPECT_EQ(controls().RDXSpin.intValue(), -3);
    EXPECT_EQ(controls().RdySpin.intValue(), -2);
    EXPECT_EQ(controls().BDXspin.intValue(), 1);
    EXPECT_EQ(controls().BDYSpin.intValue(), 4);
    EXPECT_FALSE(controls().RGBSHIFT.checked);
    EXPECT_EQ(host.lastProgress, 0);  // the bar is cleared at the end
    // The layers were computed again and rendered: with neutral weights the result shows
    // the stack, and red and blue now line up with green.
    EXPECT_FALSE(work().layersStale);
    const auto colourGap = [&](int x, int y) {
        const uint16_t* p = state().resultImage16.pixel(x, y);
        return std::max(std::abs(p[0] - p[1]), std::abs(p[2] - p[1]));
    };
    EXPECT_LE(colourGap(40, 30), 300);
    EXPECT_LE(colourGap(100, 80), 300);
    // The prepared input reads red and blue at their shifts.
    const auto& in = state().stackAux;
    const auto& stack = state().stackSum;
    PrepareWaveletInput(ctx());
    for (const auto& [x, y] : {std::pair{40, 30}, std::pair{100, 80}}) {
        EXPECT_EQ(in[0][x][y], stack[0][x + 3][y - 2]);
        EXPECT_EQ(in[2][x][y], stack[2][x - 1][y + 4]);
        EXPECT_EQ(in[0][x][y], stack[1][x][y]);
    }

    // A spin edit moved by hand: only that channel changes.
    controls().RDXSpin.setValue(-5);
    RDXSpinChange(ctx());
    EXPECT_EQ(work().dxR, 5);
    EXPECT_EQ(work().dxB, -1);
    PrepareWaveletInput(ctx());
    EXPECT_EQ(in[0][40][30], stack[0][45][28]);

    // The step buttons move one spin edit by one pixel each.
    struct Step {
        bool red;
        RgbStep step;
        int dxR, dyR, dxB, dyB;  // the shifts after the step
    };
    const Step steps[] = {
        {true, RgbStep::Up, 5, -1, -1, 4},   {true, RgbStep::Lt, 6, -1, -1, 4},
        {true, RgbStep::Rt, 5, -1, -1, 4},   {true, RgbStep::Dn, 5, -2, -1, 4},
        {false, RgbStep::Up, 5, -2, -1, 5},  {false, RgbStep::Dn, 5, -2, -1, 4},
        {false, RgbStep::Lt, 5, -2, 0, 4},   {false, RgbStep::Rt, 5, -2, -1, 4},
    };
    for (const Step& st : steps) {
        RgbStepClick(ctx(), st.red, st.step);
        const RgbShifts s = CurrentRgbShifts(ctx());
        EXPECT_EQ((std::array{s.red.dx, s.red.dy, s.blue.dx, s.blue.dy}), (std::array{st.dxR, st.dyR, st.dxB, st.dyB}))
            << st.red << " " << static_cast<int>(st.step);
    }

    // "Reset", then the render shows the unshifted colours.
    SpTBXItem17Click(ctx());
    EXPECT_EQ(controls().RDXSpin.intValue(), 0);
    EXPECT_EQ(controls().BDYSpin.intValue(), 0);
    EXPECT_EQ(CurrentRgbShifts(ctx()).red, ChannelShift{});
    EXPECT_EQ(CurrentRgbShifts(ctx()).blue, ChannelShift{});
    EXPECT_GT(colourGap(40, 30) + colourGap(100, 80), 1000);
    PrepareWaveletInput(ctx());
    for (const auto& [x, y] : {std::pair{40, 30}, std::pair{100, 80}}) {
        EXPECT_EQ(in[0][x][y], stack[0][x][y]);
        EXPECT_EQ(in[2][x][y], stack[2][x][y]);
    }
}

// What the sub-pixel option is for: a planet with atmospheric dispersion made by the sample
// generator; the shifts found are compared with the dispersion it was made with.
TEST_F(RgbAlignTest, SubPixelEstimateBringsDispersedChannelsWithinAQuarterPixel) {
    sample::SampleOptions o;
    o.width = 240;
    o.height = 180;
    o.jitter = 0;
    o.seeingMin = o.seeingMax = 1.2;
    o.noise = 2.0;
    o.dispersionRed = {1.4, -0.6};
    o.dispersionBlue = {-1.1, 0.8};
    const sample::SampleSequence sequence(o, 1);
    sample::RgbImage frame;
    sequence.MakeFrame(0, frame);
    LoadStack(o.width, o.height, [&](int x, int y, int c) { return frame.pixel(x, y)[c] * 257.0; });
    // The click on the disc's centre with a large align box: the area holds the whole disc.
    const RgbSearchArea area = SearchAreaFromClick(o.width / 2, o.height / 2, 300, 1, false);

    struct Residual {
        double rx, ry, bx, by;
        double worst() const { return std::max({std::abs(rx), std::abs(ry), std::abs(bx), std::abs(by)}); }
    };
    const auto measure = [&](bool subPixel) {
        controls().RGBSubpixel.checked = subPixel;
        RGBShifterClick(ctx(), area);
        const RgbShifts s = CurrentRgbShifts(ctx());
        return Residual{s.red.dx + s.red.fx - o.dispersionRed.dx, s.red.dy + s.red.fy - o.dispersionRed.dy,
                        s.blue.dx + s.blue.fx - o.dispersionBlue.dx, s.blue.dy + s.blue.fy - o.dispersionBlue.dy};
    };
    const Residual whole = measure(false);
    const Residual fine = measure(true);
    std::printf("[ residuals ] whole pixels: red (%+.3f, %+.3f) blue (%+.3f, %+.3f); "
                "sub-pixel: red (%+.3f, %+.3f) blue (%+.3f, %+.3f)\n",
                whole.rx, whole.ry, whole.bx, whole.by, fine.rx, fine.ry, fine.bx, fine.by);
    // Whole pixels alone leave up to half a pixel (here 0.4 on both red x and blue y).
    EXPECT_LE(whole.worst(), 0.5);
    EXPECT_GT(whole.worst(), 0.3);
    EXPECT_LT(fine.worst(), 0.25);
    // The spin edits still show the whole pixels.
    EXPECT_EQ(controls().RDXSpin.intValue(), -work().dxR);
    EXPECT_EQ(controls().BDYSpin.intValue(), work().dyB);

    // The prepared input reads red through the remainder, near the limb where the picture
    // changes from pixel to pixel: not the whole-pixel value.
    const auto& in = state().stackAux;
    const auto& stack = state().stackSum;
    const RgbShifts s = CurrentRgbShifts(ctx());
    PrepareWaveletInput(ctx());
    const int x = o.width / 2 + 60, y = o.height / 2;
    float expected = 0;
    ASSERT_TRUE(ShiftedSample(stack[0], x, y, s.red, o.width, o.height, expected));
    EXPECT_EQ(in[0][x][y], expected);
    EXPECT_NE(in[0][x][y], stack[0][x + s.red.dx][y + s.red.dy]);

    // A hand change of the red spin edit drops red's remainder and keeps blue's.
    controls().RdySpin.setValue(controls().RdySpin.value + 1);
    RdySpinChange(ctx());
    EXPECT_TRUE(CurrentRgbShifts(ctx()).red.whole());
    EXPECT_EQ(CurrentRgbShifts(ctx()).blue, s.blue);
}

}  // namespace
}  // namespace corvane::test
