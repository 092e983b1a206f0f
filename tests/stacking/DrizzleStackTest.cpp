#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stacking/DrizzleStack.h"
#include "stacking/EnlargeStyle.h"
#include "stacking/Resample.h"
#include "stacking/Stacking.h"
#include "support/EngineFixture.h"
#include "support/Frames.h"

namespace corvane {
namespace {

// One-channel picture f(x, y) resampled from w × h to W × H; compares every output pixel
// at least `margin` pixels from the edge with f at its source position.
template <typename F>
double WorstError(ResampleFilter filter, int w, int h, int W, int H, int margin, const F& f) {
    std::vector<float> src(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src[static_cast<size_t>(y) * w + x] = static_cast<float>(f(x, y));
    std::vector<float> out;
    ResamplePixels(src.data(), w, h, 1, W, H, filter, {0, 0, W, H}, out);
    double worst = 0;
    for (int Y = margin; Y < H - margin; ++Y)
        for (int X = margin; X < W - margin; ++X) {
            const double u = (X + 0.5) * w / W - 0.5, v = (Y + 0.5) * h / H - 0.5;
            worst = std::max(worst, std::fabs(out[static_cast<size_t>(Y) * W + X] - f(u, v)));
        }
    return worst;
}

TEST(ResampleTest, FiltersFollowAnalyticPictures) {
    struct Case {
        ResampleFilter filter;
        double rampError, sineError;  // a linear ramp; a sine of period 16 pixels, amplitude 100
    };
    // The B-splines and Mitchell reproduce straight lines exactly, Lanczos (renormalised taps)
    // nearly; the interpolators follow a sine closely, the B-splines smooth it.
    for (const Case& k : {Case{ResampleFilter::Bell, 1e-3, 12}, Case{ResampleFilter::Bspline, 1e-3, 16},
                          Case{ResampleFilter::Lanczos, 0.15, 1.5}, Case{ResampleFilter::Mitchell, 1e-3, 6}}) {
        const auto ramp = [](double x, double y) { return 3.0 * x - 2.0 * y + 10; };
        const auto sine = [](double x, double y) { return 100 * std::sin(2 * 3.14159265358979 * (x + 0.5 * y) / 16); };
        EXPECT_LT(WorstError(k.filter, 40, 30, 79, 59, 8, ramp), k.rampError) << static_cast<int>(k.filter);
        EXPECT_LT(WorstError(k.filter, 40, 30, 79, 59, 8, sine), k.sineError) << static_cast<int>(k.filter);
        // A flat picture stays flat to the edge.
        EXPECT_LT(WorstError(k.filter, 20, 10, 50, 25, 0, [](double, double) { return 77.0; }), 1e-3);
    }
}

TEST(ResampleTest, WindowIsThatPartOfTheWholeResult) {
    std::vector<float> src(30 * 20);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>((i * 37) % 101);
    std::vector<float> whole, part;
    ResamplePixels(src.data(), 30, 20, 1, 59, 39, ResampleFilter::Lanczos, {0, 0, 59, 39}, whole);
    ResamplePixels(src.data(), 30, 20, 1, 59, 39, ResampleFilter::Lanczos, {11, 7, 20, 15}, part);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_FLOAT_EQ(part[y * 20 + x], whole[(y + 7) * 59 + x + 11]) << x << "," << y;
}

TEST(DrizzleGeometryTest, EnlargedSidesAndDrops) {
    EXPECT_EQ(EnlargedSide(640, 2.0), 1279);
    EXPECT_EQ(EnlargedSide(480, 2.0), 959);
    EXPECT_EQ(EnlargedSide(4000, 2.0), MaxFrameSide);
    EXPECT_EQ(EnlargedSide(1, 1.0), 1);
    struct Case {
        double factor, pixfrac, shift;
        int x, cell;
        std::vector<float> weights;
    };
    for (const Case& k : {Case{2, 0.8, 0, 5, 10, {0.5f, 0.5f}},          // centred on two cells
                          Case{2, 1.0, 0.5, 5, 9, {0.5f, 0.5f}},         // half a pixel back
                          Case{2, 0.5, -0.25, 5, 11, {1.0f}},            // exactly one cell
                          Case{3, 1.0, 0, 2, 6, {1 / 3.f, 1 / 3.f, 1 / 3.f}},
                          Case{1.5, 1.0, 0, 1, 1, {1 / 3.f, 2 / 3.f}}}) {
        const DropAxis a = DropAxisOf(k.x, 1, k.factor, k.pixfrac, k.shift, 0);
        ASSERT_EQ(a.cells[0], static_cast<int>(k.weights.size())) << k.factor << " " << k.shift;
        EXPECT_EQ(a.cell[0], k.cell) << k.factor << " " << k.shift;
        for (size_t i = 0; i < k.weights.size(); ++i) EXPECT_NEAR(a.weight[0][i], k.weights[i], 1e-6);
    }
}

// Four frames of a picture sampled at the four half-pixel phases of a 2× grid: drizzled
// with their fractions they give back the fine picture cell for cell.
TEST(DrizzleGeometryTest, ShiftedCopiesReproduceTheFinePicture) {
    constexpr int w = 24, h = 18;
    auto truth = [](int X, int Y) { return static_cast<float>((X * 7 + Y * 13) % 50 + X * 0.5); };
    T2d_Varray sum(2 * w + 10, 2 * h + 10), weight(2 * w + 10, 2 * h + 10);
    DrizzleTargets t;
    t.sum[1] = &sum;
    t.weight = &weight;
    t.planeWidth = 2 * w;
    t.planeHeight = 2 * h;
    for (const int a : {0, 1})
        for (const int b : {0, 1}) {
            // Frame pixel x lands on cell 2x + a with the fraction 0.25 − a / 2 (drop of one cell).
            const double sx = 0.25 - 0.5 * a, sy = 0.25 - 0.5 * b;
            const DropAxis xs = DropAxisOf(0, w, 2, 0.5, sx, 0), ys = DropAxisOf(0, h, 2, 0.5, sy, 0);
            DrizzleFrame(xs, ys, 0, w - 1, 0, h - 1, 0, 0, t, nullptr,
                         [&](int x, int y, float* v) { v[1] = truth(2 * x + a, 2 * y + b); });
        }
    for (int Y = 0; Y < 2 * h; ++Y)
        for (int X = 0; X < 2 * w; ++X) {
            ASSERT_NEAR(weight[X][Y], 1.0f, 1e-5) << X << "," << Y;
            ASSERT_NEAR(sum[X][Y], truth(X, Y), 1e-3) << X << "," << Y;
        }
}

// Frames run through the engine with drizzling and with resampling.
class DrizzleStackTest : public test::EngineFixture {};

TEST_F(DrizzleStackTest, EnlargedStackKeepsAFlatPictureFlat) {
    std::vector<Bitmap24> frames(3, Bitmap24(40, 30));
    for (Bitmap24& b : frames)
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) b.setPixel(x, y, 90, 90, 90);
    selectUnshifted(frames);
    struct Case {
        bool drizzle;
        double factor;
        int width, height;
    };
    for (const Case& k : {Case{true, 2.0, 79, 59}, Case{true, 3.0, 119, 89}, Case{false, 2.0, 79, 59}}) {
        controls().Drizzle2.checked = k.drizzle;
        controls().Resampled.checked = !k.drizzle;
        controls().Drizzlefact.value = controls().ResampleSpin.value = k.factor;
        ASSERT_TRUE(Stacking(ctx()));
        EXPECT_EQ(state().workWidth, k.width);
        EXPECT_EQ(state().workHeight, k.height);
        for (int y = 3; y < k.height - 3; ++y)
            for (int x = 3; x < k.width - 3; ++x) ASSERT_NEAR(state().stackSum[1][x][y], 90.0f, 0.6f) << x << "," << y;
        if (!k.drizzle) EXPECT_NE(controls().Statusbartext3.caption.find(" Resample 2.0"), std::string::npos);
    }
}

// Frames aligned in frame pixels go into a resampled stack at their shifts enlarged: the
// stack of three shifted copies is the stack of the unshifted one.
TEST_F(DrizzleStackTest, ResampledStackEnlargesShiftsMeasuredOnFrames) {
    constexpr int w = 48, h = 36;
    auto picture = [](int x, int y) { return static_cast<uint8_t>(128 + 60 * std::sin(x * 0.45) * std::cos(y * 0.3)); };
    const int shifts[3][2] = {{0, 0}, {3, -2}, {-2, 1}};
    std::vector<Bitmap24> frames(3, Bitmap24(w, h));
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Content moved by (dx, dy): the frame's pixel (x, y) shows the picture at (x − dx, y − dy).
                const uint8_t v = picture(x - shifts[i][0], y - shifts[i][1]);
                frames[i].setPixel(x, y, v, v, v);
            }
    selectUnshifted(frames);
    controls().Resampled.checked = true;
    controls().ResampleSpin.value = 2;
    for (int i = 0; i < 3; ++i) {
        state().frames.point(i, 0).dx = state().frames.point(i, 0).alignedDx = shifts[i][0];
        state().frames.point(i, 0).dy = state().frames.point(i, 0).alignedDy = shifts[i][1];
    }
    ASSERT_TRUE(Stacking(ctx()));
    const T2d_Varray all = state().stackSum[1];
    controls().StackSlider.tag = 0;  // frame 0 alone
    ASSERT_TRUE(Stacking(ctx()));
    const T2d_Varray& one = state().stackSum[1];
    double worst = 0;
    for (int y = 12; y < 2 * h - 12; ++y)
        for (int x = 12; x < 2 * w - 12; ++x) worst = std::max(worst, std::fabs(static_cast<double>(all[x][y] - one[x][y])));
    EXPECT_LT(worst, 1.5);

    // Shifts found on resampled frames are used as they are.
    EXPECT_EQ(ShiftOnGrid(2, 2, 5, -3, 0.25f, 0).dx, 5);
    const GridShift back = ShiftOnGrid(2, 1, 5, -3, 0.5f, 0);
    EXPECT_EQ(back.dx, 3);
    EXPECT_NEAR(back.dx + back.fx, 2.75, 1e-6);
    EXPECT_NEAR(back.dy + back.fy, -1.5, 1e-6);
}

// The "Style" of the stack's grid and the switches it sets.
TEST_F(DrizzleStackTest, StyleSetsItsSwitchesAndRefusesResamplingDeepFrames) {
    std::vector<Bitmap24> frames(2, Bitmap24(16, 12));
    selectUnshifted(frames);  // 8-bit PNG
    Controls& c = controls();
    struct Case {
        SourceKind kind;
        int style;
        bool resampled, drizzling, fastEnabled, refused;
    };
    for (const Case& k : {Case{SourceKind::Bitmap, kStyleResampling, true, false, true, false},
                          Case{SourceKind::Video, kStyleResampling, true, false, true, false},
                          Case{SourceKind::Fits, kStyleResampling, false, false, true, true},
                          Case{SourceKind::Png, kStyleResampling, false, false, true, true},
                          Case{SourceKind::Fits, kStyleDrizzling, false, true, false, false},
                          Case{SourceKind::Jpeg, kStyleNone, false, false, true, false}}) {
        state().SetSourceKind(k.kind);
        c.Resampled.checked = c.Drizzle2.checked = c.Drizzling.checked = c.FastStack.checked = true;
        c.Expandstack.checked = true;
        host.messages.clear();
        c.ResampleDrizzlegroup.itemIndex = k.style;
        ResampleDrizzlegroupClick(ctx());
        const int style = static_cast<int>(k.kind) * 10 + k.style;
        EXPECT_EQ(c.Resampled.checked, k.resampled) << style;
        EXPECT_EQ(c.Drizzle2.checked, k.drizzling) << style;
        EXPECT_EQ(c.Drizzling.checked, k.drizzling) << style;
        EXPECT_EQ(c.FastStack.enabled, k.fastEnabled) << style;
        EXPECT_EQ(host.countTitled("Resampling not available"), k.refused ? 1 : 0) << style;
        EXPECT_EQ(c.ResampleDrizzlegroup.itemIndex, k.refused ? kStyleNone : k.style) << style;
        EXPECT_EQ(c.ResampleSpin.visible, k.resampled) << style;
        EXPECT_EQ(c.Pixfrac.visible, k.drizzling) << style;
        if (k.resampled) EXPECT_FALSE(c.Expandstack.checked) << style;
    }
    // "Use" and the hidden switch stay equal, and drizzling ends resampling.
    c.ResampleDrizzlegroup.itemIndex = kStyleNone;
    ResampleDrizzlegroupClick(ctx());
    c.Resampled.checked = true;
    c.Drizzle2.checked = true;
    Drizzle2Click(ctx());
    EXPECT_TRUE(c.Drizzling.checked);
    EXPECT_FALSE(c.Resampled.checked);
    EXPECT_FALSE(c.FastStack.enabled);
    c.Drizzle2.checked = false;
    Drizzle2Click(ctx());
    EXPECT_FALSE(c.Drizzling.checked);
    EXPECT_TRUE(c.FastStack.enabled);
}

}  // namespace
}  // namespace corvane
