#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "state/ParallelColumns.h"
#include "wavelets/Decomposition.h"
#include "wavelets/Recombination.h"

using namespace corvane;

namespace {

T2d_Varray RandomPlane(int w, int h, unsigned seed, float lo = 0.0f, float hi = 1000.0f) {
    T2d_Varray p(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) p[x][y] = d(rng);
    return p;
}

// A colour image decomposed over an area away from the image edges, plus one whose area
// reaches the right and bottom edge.
struct Decomposed {
    int W = 0, H = 0;
    AreaRect area;
    std::vector<T2d_Varray> input;     // the prepared planes before decomposition
    std::vector<T2d_Varray> residual;  // the same planes after level 6
    WaveletLayerStack stack;
    std::vector<int> channels{0, 1, 2};

    Decomposed(int w, int h, AreaRect a) : W(w), H(h), area(a) {
        for (int c = 0; c < 3; ++c) input.push_back(RandomPlane(W, H, 11u + c));
        residual = input;
        AllocateLayerStack(stack, std::max(area.width, area.height));
        const WaveletFilter filter;
        const auto spacings = LayerSpacings(SpacingScheme::Dyadic, 1, 0);
        T2d_Varray tmp;
        for (int p = 1; p <= kWaveletLevels; ++p)
            ComputeLevel(residual, tmp, stack, channels, area, filter, p, spacings[p - 1], nullptr);
    }

    void recombine(const RecombineSettings& s, const Layer1Statistics& stats = {}, RecombineMask mask = {},
                   ParallelColumns* parallel = nullptr) {
        Recombine(stack, residual, input, channels, area, s, stats, mask, parallel);
    }
    float out(int c, int x, int y) const { return stack[0][c][x - area.left][y - area.top]; }
    float layer(int n, int c, int x, int y) const { return stack[n][c][x - area.left][y - area.top]; }
    PixelRange range() const { return RecombineRange(area, W, H); }
};

// Bit-for-bit equality of the result planes of two runs over the written range.
void ExpectSameResult(const Decomposed& a, const Decomposed& b) {
    const PixelRange r = a.range();
    for (int c : a.channels)
        for (int x = r.x0; x <= r.x1; ++x)
            for (int y = r.y0; y <= r.y1; ++y) ASSERT_EQ(a.out(c, x, y), b.out(c, x, y)) << c << " " << x << "," << y;
}

}  // namespace

// ---- Slider -> weight ------------------------------------------------------------------

TEST(RecombinationWeights, SliderPositionOverTen) {
    struct Case { int position; float weight; };
    for (Case k : {Case{-50, -5.0f}, Case{-5, -0.5f}, Case{0, 0.0f}, Case{10, 1.0f}, Case{23, 2.3f},
                   Case{125, 12.5f}, Case{1000, 100.0f}})
        EXPECT_FLOAT_EQ(LayerWeight(k.position), k.weight) << k.position;
    const auto w = LayerWeights({10, 20, 0, -50, 1000, 15});
    EXPECT_FLOAT_EQ(w[0], 1.0f);
    EXPECT_FLOAT_EQ(w[1], 2.0f);
    EXPECT_FLOAT_EQ(w[3], -5.0f);
    EXPECT_FLOAT_EQ(w[5], 1.5f);
}

// ---- The weighted sum --------------------------------------------------------------------

class RecombinationIdentity : public ::testing::TestWithParam<AreaRect> {};

TEST_P(RecombinationIdentity, AllWeightsOneReproduceTheInputInsideTheArea) {
    Decomposed d(48, 40, GetParam());
    d.recombine(RecombineSettings{});
    const PixelRange r = d.range();
    ASSERT_FALSE(r.empty());
    for (int c : d.channels)
        for (int x = r.x0; x <= r.x1; ++x)
            for (int y = r.y0; y <= r.y1; ++y)
                ASSERT_NEAR(d.out(c, x, y), d.input[c][x][y], 2e-3f) << c << " " << x << "," << y;
}

TEST_P(RecombinationIdentity, AllWeightsZeroGiveTheResidualExactly) {
    Decomposed d(48, 40, GetParam());
    RecombineSettings s;
    s.weight.fill(0.0f);
    d.recombine(s);
    const PixelRange r = d.range();
    for (int c : d.channels)
        for (int x = r.x0; x <= r.x1; ++x)
            for (int y = r.y0; y <= r.y1; ++y) ASSERT_EQ(d.out(c, x, y), d.residual[c][x][y]);
}

TEST_P(RecombinationIdentity, SwitchedOffLayerIsSubtracted) {
    for (int off = 1; off <= kWaveletLevels; ++off) {
        Decomposed d(48, 40, GetParam());
        RecombineSettings s;
        s.layerOn[off - 1] = false;
        d.recombine(s);
        const PixelRange decomposed = ClampArea(d.area, d.W, d.H);
        for (int c : d.channels)
            for (int x = decomposed.x0; x <= decomposed.x1; ++x)
                for (int y = decomposed.y0; y <= decomposed.y1; ++y)
                    ASSERT_NEAR(d.out(c, x, y), d.input[c][x][y] - d.layer(off, c, x, y), 2e-3f)
                        << "layer " << off << " at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Areas, RecombinationIdentity,
                         ::testing::Values(AreaRect{7, 5, 24, 22},     // inside the image
                                           AreaRect{20, 16, 28, 24},   // reaching the right and bottom edge
                                           AreaRect{0, 0, 48, 40}));   // the whole image

TEST(RecombinationSum, WeightsScaleEachLayerInOrder) {
    Decomposed d(40, 40, {6, 6, 24, 24});
    RecombineSettings s;
    s.weight = {2.5f, -0.5f, 0.0f, 1.0f, 3.0f, 100.0f};
    s.layerOn[2] = false;
    d.recombine(s);
    for (int x = 6; x < 30; x += 3)
        for (int y = 6; y < 30; y += 4) {
            float expect = d.residual[1][x][y];
            for (int n = 1; n <= kWaveletLevels; ++n)
                if (s.layerOn[n - 1]) expect += s.weight[n - 1] * d.layer(n, 1, x, y);
            EXPECT_EQ(d.out(1, x, y), expect) << x << "," << y;  // same single-precision order
        }
}

TEST(RecombinationSum, OnlyTheListedChannelsAreWritten) {
    Decomposed d(32, 32, {4, 4, 20, 20});
    d.channels = {1};
    d.stack[0][0].fill(-7.0f);
    d.stack[0][2].fill(-7.0f);
    d.recombine(RecombineSettings{});
    EXPECT_EQ(d.stack[0][0][3][3], -7.0f);
    EXPECT_EQ(d.stack[0][2][3][3], -7.0f);
    EXPECT_NEAR(d.out(1, 7, 7), d.input[1][7][7], 2e-3f);
}

TEST(RecombinationSum, SameResultWithOneOrTwoThreads) {
    Decomposed one(64, 48, {5, 3, 40, 40}), two(64, 48, {5, 3, 40, 40});
    RecombineSettings s;
    s.weight = {3.0f, 2.0f, 1.5f, 0.5f, 1.0f, 1.0f};
    s.dering = true;
    s.brightSide = true;
    s.activityMax = StackActivityMaximum(one.input, one.W, one.H);
    Layer1Statistics stats;
    ComputeLayer1Statistics(one.stack, one.area, stats);
    SetDenoiseThresholds(stats, 20);
    s.denoise = true;
    ParallelColumns serial(false), helper(true);
    one.recombine(s, stats, {}, &serial);
    two.recombine(s, stats, {}, &helper);
    ExpectSameResult(one, two);
}

// ---- Mask ------------------------------------------------------------------------------

TEST(RecombinationMask, InactiveOrMissingMaskChangesNothing) {
    RecombineSettings s;
    s.weight = {4.0f, 0.0f, -2.0f, 1.0f, 7.5f, 0.5f};
    Decomposed plain(40, 36, {3, 4, 30, 28});
    plain.recombine(s);
    const T2d_Varray maskPlane = RandomPlane(40, 36, 99u, 0.0f, 1.0f);
    Decomposed inactive(40, 36, {3, 4, 30, 28});
    inactive.recombine(s, {}, RecombineMask{&maskPlane, false});
    ExpectSameResult(plain, inactive);
    Decomposed noPlane(40, 36, {3, 4, 30, 28});
    noPlane.recombine(s, {}, RecombineMask{nullptr, true});
    ExpectSameResult(plain, noPlane);
}

TEST(RecombinationMask, ActiveMaskBlendsEachWeightTowardsOne) {
    RecombineSettings s;
    s.weight = {4.0f, 0.0f, -2.0f, 1.0f, 7.5f, 0.5f};
    Decomposed d(40, 36, {3, 4, 30, 28});
    T2d_Varray maskPlane(40, 36);
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 36; ++y) maskPlane[x][y] = static_cast<float>((x + y) % 5) / 4.0f;  // 0, .25 .. 1
    d.recombine(s, {}, RecombineMask{&maskPlane, true});
    for (int x = 3; x < 33; x += 2)
        for (int y = 4; y < 32; y += 3) {
            const float m = maskPlane[x][y];
            float expect = d.residual[0][x][y];
            for (int n = 1; n <= kWaveletLevels; ++n)
                expect += ((s.weight[n - 1] - 1.0f) * m + 1.0f) * d.layer(n, 0, x, y);
            ASSERT_EQ(d.out(0, x, y), expect) << x << "," << y;
            if (m == 0.0f) {
                ASSERT_NEAR(d.out(0, x, y), d.input[0][x][y], 2e-3f);  // mask 0: untouched
            }
        }
}

// ---- Layer-1 denoise -------------------------------------------------------------------

TEST(RecombinationDenoise, ThresholdEdges) {
    struct Case { float v; bool soft; float expect; };
    const float lo = -2.0f, hi = 3.0f;
    const Case cases[] = {
        // soft: shrink towards 0, the band lo < v <= hi vanishes
        {5.0f, true, 2.0f}, {3.0f, true, 0.0f}, {3.5f, true, 0.5f}, {1.0f, true, 0.0f},
        {-1.9f, true, 0.0f}, {-2.0f, true, 0.0f}, {-6.0f, true, -4.0f},
        // hard: the open band lo < v < hi vanishes, its edges are kept
        {3.0f, false, 3.0f}, {2.99f, false, 0.0f}, {-2.0f, false, -2.0f}, {-1.99f, false, 0.0f},
        {7.0f, false, 7.0f}, {-7.0f, false, -7.0f},
        // 0 is never thresholded
        {0.0f, true, 0.0f}, {0.0f, false, 0.0f}};
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(ThresholdLayer1(k.v, lo, hi, k.soft), k.expect) << k.v << (k.soft ? " soft" : " hard");
    // A zero value with a window that does not contain 0: soft would otherwise shift it.
    EXPECT_EQ(ThresholdLayer1(0.0f, 1.0f, 2.0f, true), 0.0f);
}

// Layer 1 of channel 0 set to a known pattern over a 10 x 10 area.
struct KnownLayer1 {
    WaveletLayerStack stack;
    AreaRect area{0, 0, 10, 10};
    KnownLayer1(float spread) {
        AllocateLayerStack(stack, 10);
        for (int x = 0; x < 10; ++x)
            for (int y = 0; y < 10; ++y) stack[1][0][x][y] = spread * static_cast<float>(x - 5) / 5.0f;
        // a value just outside the area's width x height must not count
        stack[1][0][11][11] = 1000.0f;
    }
};

TEST(RecombinationDenoise, StatisticsOverTheAreaOfLayerOne) {
    KnownLayer1 k(4.0f);
    Layer1Statistics stats;
    ComputeLayer1Statistics(k.stack, k.area, stats);
    EXPECT_FLOAT_EQ(stats[0].min, -4.0f);
    EXPECT_FLOAT_EQ(stats[0].max, 3.2f);
    ASSERT_EQ(stats[0].histogram.size(), static_cast<size_t>(kLayer1HistogramBins));
    long total = 0;
    for (int n : stats[0].histogram) total += n;
    EXPECT_EQ(total, 100);
    EXPECT_EQ(stats[0].histogram[0], 10);      // the minimum
    EXPECT_EQ(stats[0].histogram[10000], 10);  // the maximum
    // Channel 1 is all zero: range 0, everything in bin 0.
    EXPECT_EQ(stats[1].min, 0.0f);
    EXPECT_EQ(stats[1].max, 0.0f);
    EXPECT_EQ(stats[1].histogram[0], 100);
}

TEST(RecombinationDenoise, ThresholdsFromThePercentage) {
    KnownLayer1 k(4.0f);
    Layer1Statistics stats;
    ComputeLayer1Statistics(k.stack, k.area, stats);
    const float bin = (stats[0].max - stats[0].min) / 10000.0f;

    // Percentage 0: the window still opens to g = 1.
    SetDenoiseThresholds(stats, 0);
    EXPECT_FLOAT_EQ(stats[0].hi, bin);
    EXPECT_FLOAT_EQ(stats[0].lo, -bin);
    // Range 0: bin width 0 for the thresholds.
    EXPECT_EQ(stats[1].lo, 0.0f);
    EXPECT_EQ(stats[1].hi, 0.0f);

    // Ten columns, ten counts each, every column 0.8 apart = 1111.1 bins; the first fullest
    // bin is the minimum (bin 0). More than 10 % needs the second column at bin ~1111.
    SetDenoiseThresholds(stats, 10);
    const int g10 = static_cast<int>(std::lround(stats[0].hi / bin));
    EXPECT_NEAR(g10, 1111, 1);
    EXPECT_FLOAT_EQ(stats[0].lo, -stats[0].hi);

    // 100 % can never be exceeded: the window stops where it covers every bin.
    SetDenoiseThresholds(stats, 100);
    EXPECT_NEAR(stats[0].hi / bin, 10000.0f, 0.5f);
}

TEST(RecombinationDenoise, DenoiseUsesThresholdedLayerOneAndLeavesItStored) {
    Decomposed d(32, 32, {4, 4, 24, 24});
    Layer1Statistics stats;
    ComputeLayer1Statistics(d.stack, d.area, stats);
    SetDenoiseThresholds(stats, 60);
    ASSERT_GT(stats[2].hi, 0.0f);
    d.stack[1][2][10][10] = 0.0f;  // a zero layer value stays 0
    const T2d_Varray storedLayer1 = d.stack[1][2];
    RecombineSettings s;
    s.denoise = true;
    for (bool soft : {true, false}) {
        s.softThreshold = soft;
        d.recombine(s, stats);
        int zeroed = 0;
        for (int x = 4; x < 28; ++x)
            for (int y = 4; y < 28; ++y) {
                const float v = d.layer(1, 2, x, y);
                const float t = ThresholdLayer1(v, stats[2].lo, stats[2].hi, soft);
                zeroed += (t == 0.0f && v != 0.0f);
                float expect = d.residual[2][x][y] + t;
                for (int n = 2; n <= kWaveletLevels; ++n) expect += d.layer(n, 2, x, y);
                ASSERT_EQ(d.out(2, x, y), expect) << x << "," << y;
            }
        EXPECT_GT(zeroed, 0);
    }
    for (int x = 0; x < 24; ++x)
        for (int y = 0; y < 24; ++y) ASSERT_EQ(d.stack[1][2][x][y], storedLayer1[x][y]);
}

// ---- De-ringing ------------------------------------------------------------------------

TEST(RecombinationDering, LocalActivity) {
    T2d_Varray p(12, 10);
    p[5][5] = 4.0f;  // one bright pixel: 24 neighbours differ by 4 from it
    EXPECT_FLOAT_EQ(LocalActivity(p, 12, 10, 5, 5), 96.0f);
    EXPECT_FLOAT_EQ(LocalActivity(p, 12, 10, 4, 4), 4.0f);
    EXPECT_FLOAT_EQ(LocalActivity(p, 12, 10, 8, 7), 0.0f);  // the spot is out of reach
    p[2][2] = 9.0f;
    p[2][6] = 9.0f;
    // x < 3 or y < 3 gives 0 even with a complete neighbourhood and structure around
    EXPECT_EQ(LocalActivity(p, 12, 10, 2, 6), 0.0f);
    EXPECT_EQ(LocalActivity(p, 12, 10, 6, 2), 0.0f);
    EXPECT_GT(LocalActivity(p, 12, 10, 3, 6), 0.0f);
    // right and bottom edge: the neighbourhood would leave the image
    p[9][7] = 5.0f;
    EXPECT_GT(LocalActivity(p, 12, 10, 9, 7), 0.0f);
    EXPECT_EQ(LocalActivity(p, 12, 10, 10, 7), 0.0f);
    EXPECT_EQ(LocalActivity(p, 12, 10, 9, 8), 0.0f);
    // a plane larger than the image is read only within the image
    EXPECT_EQ(LocalActivity(p, 10, 10, 8, 7), 0.0f);

    T2d_Varray spot(12, 10);
    spot[6][5] = 4.0f;
    T2d_Varray edgeSpot(12, 10);
    edgeSpot[1][5] = 50.0f;  // only seen from x >= 3, by pixels two columns away
    EXPECT_FLOAT_EQ(StackActivityMaximum({edgeSpot, spot}, 12, 10), 96.0f);
    EXPECT_EQ(StackActivityMaximum({}, 12, 10), 0.0f);
}

TEST(RecombinationDering, ThresholdFromTrackbar) {
    EXPECT_FLOAT_EQ(DeringThreshold(10, 200.0f), 58.0f);  // (300 - 10) / 10 * 200 / 100
    EXPECT_FLOAT_EQ(DeringThreshold(300, 200.0f), 0.0f);
    EXPECT_FLOAT_EQ(DeringThreshold(0, 50.0f), 15.0f);
}

// Dark or bright overshoot pulled back to the residual where the stack is active, except
// near the left and top edges.
TEST(RecombinationDering, PullsOvershootTowardsTheResidual) {
    struct Case { bool dark, bright; };
    for (Case k : {Case{true, false}, Case{false, true}, Case{true, true}}) {
        Decomposed d(32, 32, {0, 0, 32, 32});
        RecombineSettings s;
        s.weight.fill(3.0f);
        s.dering = true;
        s.darkSide = k.dark;
        s.brightSide = k.bright;
        s.darkPosition = 250;
        s.brightPosition = 200;
        s.activityMax = StackActivityMaximum(d.input, d.W, d.H);
        d.recombine(s);

        RecombineSettings plainSettings = s;
        plainSettings.dering = false;
        Decomposed plain(32, 32, {0, 0, 32, 32});
        plain.recombine(plainSettings);

        const float td = DeringThreshold(250, s.activityMax), tb = DeringThreshold(200, s.activityMax);
        int pulled = 0;
        for (int c : d.channels)
            for (int x = 0; x < 32; ++x)
                for (int y = 0; y < 32; ++y) {
                    const float i = plain.out(c, x, y), j = d.residual[c][x][y];
                    const float act = LocalActivity(d.input[c], 32, 32, x, y);
                    float expect = i;
                    if (k.dark && act > td && i < j) expect = j + (i - j) / (act / (td + 0.1f) + 0.001f);
                    if (k.bright && act > tb && i > j) expect = j + (i - j) / (act / (tb + 0.1f) + 0.001f);
                    if (x < 3 || y < 3) {
                        ASSERT_EQ(d.out(c, x, y), i) << "edge " << x << "," << y;
                    }
                    ASSERT_EQ(d.out(c, x, y), expect) << x << "," << y;
                    pulled += (expect != i);
                }
        EXPECT_GT(pulled, 100) << k.dark << k.bright;
    }
}

TEST(RecombinationDering, OffOrNoActivityChangesNothing) {
    RecombineSettings s;
    s.weight.fill(2.0f);
    Decomposed plain(24, 24, {0, 0, 24, 24});
    plain.recombine(s);
    // De-ringing on but both sides off.
    RecombineSettings sides = s;
    sides.dering = true;
    sides.darkSide = false;
    sides.activityMax = 1.0f;
    Decomposed a(24, 24, {0, 0, 24, 24});
    a.recombine(sides);
    ExpectSameResult(plain, a);
    // Side boxes on but de-ringing off.
    RecombineSettings off = s;
    off.dering = false;
    off.brightSide = true;
    Decomposed b(24, 24, {0, 0, 24, 24});
    b.recombine(off);
    ExpectSameResult(plain, b);
}

// The written range runs one column and row past the decomposed one, up to the image edge.
TEST(RecombinationRange, OneBeyondTheDecomposedAreaWithinTheImage) {
    struct Case { AreaRect area; int x1, y1; };
    for (Case k : {Case{{7, 5, 24, 22}, 31, 27}, Case{{20, 16, 28, 24}, 47, 39}, Case{{0, 0, 48, 40}, 47, 39}}) {
        const PixelRange r = RecombineRange(k.area, 48, 40);
        EXPECT_EQ(r.x0, k.area.left);
        EXPECT_EQ(r.y0, k.area.top);
        EXPECT_EQ(r.x1, k.x1);
        EXPECT_EQ(r.y1, k.y1);
    }
    // The extra column and row hold no decomposed detail: with any weights they get the input.
    Decomposed d(48, 40, {7, 5, 24, 22});
    RecombineSettings s;
    s.weight.fill(5.0f);
    d.stack[0][1].fill(-1.0f);
    d.recombine(s);
    for (int y = 5; y <= 27; ++y) EXPECT_EQ(d.out(1, 31, y), d.input[1][31][y]) << y;
    for (int x = 7; x <= 31; ++x) EXPECT_EQ(d.out(1, x, 27), d.input[1][x][27]) << x;
}

TEST(RecombinationRange, DrawnRangeHidesTheMarginExceptAtImageEdges) {
    EXPECT_EQ(DisplayMargin(1, 0), 4);
    EXPECT_EQ(DisplayMargin(3, 2), 16);
    struct Case { AreaRect area; int x0, x1, y0, y1; };
    const int m = 4;
    const Case cases[] = {
        {{100, 50, 64, 64}, 104, 160, 54, 110},  // inside: margin on all four sides (x up to 164 - 4)
        {{0, 0, 64, 64}, 0, 60, 0, 60},          // top-left corner: drawn from 0
        {{136, 176, 64, 64}, 140, 199, 180, 239},  // bottom-right: right edge 199 and bottom 239 drawn
        {{0, 0, 200, 240}, 0, 199, 0, 239},      // whole image
    };
    for (const Case& k : cases) {
        const PixelRange r = DrawnRange(k.area, 200, 240, m);
        EXPECT_EQ(r.x0, k.x0) << k.area.left << "," << k.area.top;
        EXPECT_EQ(r.x1, k.x1) << k.area.left << "," << k.area.top;
        EXPECT_EQ(r.y0, k.y0) << k.area.left << "," << k.area.top;
        EXPECT_EQ(r.y1, k.y1) << k.area.left << "," << k.area.top;
    }
}
