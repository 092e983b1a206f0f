/*
 * Pins the wavelet decomposition to plain reference implementations run level by level and
 * compared bit for bit. ReferenceLevel applies a 5 × 5 default kernel, dropping out-of-image and
 * non-positive taps. ReferenceGaussianLevel applies separable Gaussian passes, x then y. Each
 * level smooths what the previous level left inside the area and stores source minus smooth in an
 * area-relative detail layer. The smooth becomes the next source, so after six levels the area
 * holds the residual. Further tests cover kernel building, spacing schemes, borders, stale scratch
 * planes, thread counts and per-channel levels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "wavelets/Decomposition.h"
#include "wavelets/WaveletKernel.h"

using namespace corvane;

namespace {

// Planes are indexed [column][row]. A fixed seed gives every run, and both sides of each
// comparison, the same values in [0, 1000).
T2d_Varray RandomPlane(int w, int h, unsigned seed) {
    T2d_Varray p(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 1000.0f);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) p[x][y] = d(rng);
    return p;
}

T2d_Varray FlatPlane(int w, int h, float v) {
    T2d_Varray p(w, h);
    p.fill(v);
    return p;
}

// Taps not listed stay zero. From the kernel assertions, index 12 is the centre (0, 0), 13 is (1,
// 0) and 14 is (2, 0), so an index moves by five per row offset and by one per column offset.
KernelIntegers Integers(std::initializer_list<std::pair<int, int>> tapsAtIndex) {
    KernelIntegers k{};
    for (auto [index, value] : tapsAtIndex) k[index] = value;
    return k;
}

// One level written the plain way, pixel by pixel with bounds tests, for comparison.
void ReferenceLevel(T2d_Varray& src, T2d_Varray& layer, const PixelRange& r, const DefaultKernel& k, int s) {
    // Smoothing goes into a copy so every tap reads the unmodified source. Writing into src would
    // let later pixels read neighbours that are already smoothed.
    T2d_Varray smooth = src;
    for (int x = r.x0; x <= r.x1; ++x)
        for (int y = r.y0; y <= r.y1; ++y) {
            double t = 0.0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int xs = x + dx * s, ys = y + dy * s;
                    // Surviving weights are not rescaled, so at a corner of a flat plane of 98 the
                    // smooth is only 50 + 3 × 6 = 68.
                    if (k.at(dx, dy) > 0.0f && xs >= 0 && xs < src.columns() && ys >= 0 && ys < src.rows())
                        t += static_cast<double>(k.at(dx, dy)) * src[xs][ys];
                }
            smooth[x][y] = static_cast<float>(t);
            // The layer is indexed relative to the area, while src keeps full-image coordinates.
            layer[x - r.x0][y - r.y0] = src[x][y] - static_cast<float>(t);
        }
    // Pixels outside the area keep their source values because smooth started as a copy. The next
    // level reads them unsmoothed when its taps reach past the area.
    src = smooth;
}

// One Gaussian level the plain way: along x for every row of the area's columns, then along y.
void ReferenceGaussianLevel(T2d_Varray& src, T2d_Varray& layer, const PixelRange& r, const GaussianLevelKernel& k,
                            int s) {
    // The x pass covers every row, not only the area's, because the y pass reads rows up to
    // halfWidth × s above and below the area.
    const int W = src.columns(), H = src.rows();
    T2d_Varray along(W, H);
    for (int x = r.x0; x <= r.x1; ++x)
        for (int y = 0; y < H; ++y) {
            double t = 0.0;
            for (int i = -k.halfWidth; i <= k.halfWidth; ++i)
                if (x + i * s >= 0 && x + i * s < W) t += static_cast<double>(k.at(i)) * src[x + i * s][y];
            along[x][y] = static_cast<float>(t);
        }
    for (int x = r.x0; x <= r.x1; ++x)
        for (int y = r.y0; y <= r.y1; ++y) {
            double t = 0.0;
            for (int i = -k.halfWidth; i <= k.halfWidth; ++i)
                if (y + i * s >= 0 && y + i * s < H) t += static_cast<double>(k.at(i)) * along[x][y + i * s];
            // The layer is taken before src is overwritten. Writing in place is harmless because
            // the y pass reads from along, not from src.
            layer[x - r.x0][y - r.y0] = src[x][y] - static_cast<float>(t);
            src[x][y] = static_cast<float>(t);
        }
}

bool SameBits(const T2d_Varray& a, const T2d_Varray& b) {
    // memcmp compares raw bits, so floats that are equal in value but differ in bits, such as 0.0
    // and −0.0, count as different.
    return a.columns() == b.columns() && a.rows() == b.rows() &&
           std::memcmp(a.data(), b.data(), sizeof(float) * a.columns() * a.rows()) == 0;
}

WaveletFilter DefaultFilter(const KernelIntegers& taps = DefaultKernelIntegers()) {
    WaveletFilter f;
    f.kind = WaveletFilterKind::Default;
    f.defaultKernel = MakeDefaultKernel(taps);
    return f;
}

// All six levels get the same width; the other Gaussian parameters keep their defaults.
WaveletFilter GaussianFilter(double width) {
    WaveletFilter f;
    f.kind = WaveletFilterKind::Gaussian;
    GaussianParameters gp;
    gp.layerWidth.fill(width);
    f.gaussian = MakeGaussianKernels(gp);
    return f;
}

// Gives 1, 2, 4, 8, 16, 32. The step and increment arguments do not affect this scheme, as a case
// below shows.
const std::array<int, kWaveletLevels> kDyadic = LayerSpacings(SpacingScheme::Dyadic, 1, 0);

}  // namespace

// ---- Kernels and spacing --------------------------------------------------------------

TEST(WaveletKernel, DefaultTapsAreNormalisedBySum) {
    // Each tap is its integer over the sum of all taps. Here 50 + 8 × 6 = 98, so the centre is
    // 50/98, about 51 %, each neighbour 6/98, and the outer ring zero.
    const DefaultKernel k = MakeDefaultKernel(DefaultKernelIntegers());
    EXPECT_FLOAT_EQ(k.at(0, 0), 50.0f / 98.0f);
    EXPECT_FLOAT_EQ(k.at(-1, 1), 6.0f / 98.0f);
    EXPECT_FLOAT_EQ(k.at(1, 0), 6.0f / 98.0f);
    EXPECT_EQ(k.at(2, 0), 0.0f);
    EXPECT_EQ(k.at(-2, -2), 0.0f);
    EXPECT_EQ(CentrePercent(k), 51);

    // FilterXY: X is the column offset, Y the row offset.
    const DefaultKernel right = MakeDefaultKernel(Integers({{2 * 5 + 4, 1}}));  // Filter42
    EXPECT_EQ(right.at(2, 0), 1.0f);
    EXPECT_EQ(right.at(0, 2), 0.0f);

    // Negative taps count in the sum; a zero sum divides by 1.
    const DefaultKernel neg = MakeDefaultKernel(Integers({{12, 4}, {13, -2}}));
    EXPECT_EQ(neg.at(0, 0), 2.0f);
    EXPECT_EQ(neg.at(1, 0), -1.0f);
    const DefaultKernel cancel = MakeDefaultKernel(Integers({{12, 3}, {13, -3}}));
    EXPECT_EQ(cancel.at(0, 0), 3.0f);
}

TEST(WaveletKernel, SpacingSchemesAndCaptions) {
    struct Case {
        SpacingScheme scheme;
        int step, increment;
        std::array<int, kWaveletLevels> spacing;
    } cases[] = {
        {SpacingScheme::Dyadic, 1, 0, {1, 2, 4, 8, 16, 32}},
        {SpacingScheme::Dyadic, 7, 5, {1, 2, 4, 8, 16, 32}},  // the linear numbers do not matter
        {SpacingScheme::Linear, 1, 0, {1, 1, 1, 1, 1, 1}},
        {SpacingScheme::Linear, 3, 2, {3, 5, 7, 9, 11, 13}},
        {SpacingScheme::Linear, 32, 32, {32, 64, 96, 128, 160, 192}},
    };
    // Linear spacing starts at step and adds increment per level, for example 3, 5, 7, … for (3,
    // 2).
    for (const Case& c : cases) EXPECT_EQ(LayerSpacings(c.scheme, c.step, c.increment), c.spacing);

    const auto captions = LayerCaptions(kDyadic);
    const std::array<std::string, kWaveletLevels> expected{"1 : 1", "2 : 2", "3 : 4", "4 : 8", "5 : 16", "6 : 32"};
    EXPECT_EQ(captions, expected);
}

TEST(WaveletKernel, GaussianHalfWidths) {
    // Half-width: smallest k >= 1 with exp(-(k/d)^g / (2 pi s^2)) / sqrt(2 pi s) < 0.001,
    // s = width * 2.35, searched up to min(20 d, 40); otherwise min(10 d, 40).
    struct Case {
        double width, exponent;
        int step, increment;
        std::array<int, kWaveletLevels> halfWidth;
    } cases[] = {
        {0.1, 2.0, 1, 0, {2, 2, 2, 2, 2, 2}},
        {1.0, 2.0, 1, 0, {14, 14, 14, 14, 14, 14}},  // wider than the 10 d start value
        {2.0, 2.0, 1, 0, {10, 10, 10, 10, 10, 10}},  // never below 0.001 within 20 d: start value
        {1.0, 2.0, 5, 0, {28, 28, 28, 28, 28, 28}},  // the unit is capped at 2
        {2.0, 2.0, 1, 1, {10, 20, 30, 40, 40, 40}},  // unit 1, 2, 3 ..; reach capped at 40
        {0.0, 2.0, 1, 0, {1, 1, 1, 1, 1, 1}},        // width raised to 0.05
    };
    for (const Case& c : cases) {
        GaussianParameters gp;
        gp.layerWidth.fill(c.width);
        gp.exponent = c.exponent;
        gp.levelStep = c.step;
        gp.multiplicant = c.increment;
        const GaussianKernels k = MakeGaussianKernels(gp);
        for (int p = 0; p < kWaveletLevels; ++p) {
            EXPECT_EQ(k.level[p].halfWidth, c.halfWidth[p]) << "width " << c.width << " level " << p + 1;
            // Every level's taps must be symmetric and sum to 1 over the full reach, whatever its
            // half-width.
            double sum = 0.0;
            for (int i = -kGaussianReach; i <= kGaussianReach; ++i) {
                sum += k.level[p].at(i);
                EXPECT_EQ(k.level[p].at(i), k.level[p].at(-i));
            }
            EXPECT_NEAR(sum, 1.0, 1e-5);
        }
    }
}

TEST(WaveletKernel, GaussianLayerWidthsAndLabel) {
    const auto w = GaussianLayerWidths(0.2, 1.0, 0.5);
    const std::array<double, kWaveletLevels> expected{0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
    for (int i = 0; i < kWaveletLevels; ++i) EXPECT_NEAR(w[i], expected[i], 1e-12);
    EXPECT_NEAR(GaussianLayerWidths(0.0, 2.0, 0.0)[5], 0.1, 1e-12);  // a zero width is taken as 0.05

    // Exponents are held within [0.5, 5].
    EXPECT_EQ(ClampGaussianExponent(0.1), 0.5);
    EXPECT_EQ(ClampGaussianExponent(9.0), 5.0);

    GaussianParameters gp;
    const std::string label = GaussianCentreLabel(0.1, MakeGaussianKernels(gp));
    EXPECT_EQ(label.rfind("centre :", 0), 0u);
    // Only the prefix and the last twelve characters are pinned, so the text between them may
    // change freely.
    EXPECT_EQ(label.substr(label.size() - 12), " 2 2 2 2 2 2");
}

// ---- Decomposition --------------------------------------------------------------------

TEST(WaveletDecomposition, MatchesPlainConvolutionIncludingBordersAndClampedArea) {
    struct Case {
        AreaRect area;
        KernelIntegers taps;
    } cases[] = {
        {{0, 0, 70, 50}, DefaultKernelIntegers()},                             // whole image
        {{30, 20, 64, 64}, DefaultKernelIntegers()},                           // runs past the image
        {{5, 7, 20, 15}, Integers({{0, 1}, {4, 3}, {12, 5}, {22, 2}, {24, 1}})},  // outer ring taps
        {{0, 0, 70, 50}, Integers({{12, 4}, {13, -2}, {7, 1}})},               // a negative tap
    };
    for (const Case& c : cases) {
        const T2d_Varray input = RandomPlane(70, 50, 11);
        const WaveletFilter f = DefaultFilter(c.taps);
        const PixelRange r = ClampArea(c.area, 70, 50);

        T2d_Varray src = input, tmp(70, 50);
        std::array<T2d_Varray, kWaveletLevels> layers;
        DecomposeInPlace(src, tmp, layers, c.area, f, kDyadic, nullptr);

        // The reference runs the same six levels on its own copy, with each level's spacing.
        // ASSERT_EQ demands bit-equal floats, so any change in the decomposition's accumulation
        // that alters rounding fails here.
        T2d_Varray ref = input;
        for (int p = 0; p < kWaveletLevels; ++p) {
            // The reference layer has the clamped area's size. For an area that runs past the
            // image, only the part inside the image is compared.
            T2d_Varray refLayer(r.columns(), r.rows());
            ReferenceLevel(ref, refLayer, r, f.defaultKernel, kDyadic[p]);
            for (int x = 0; x < r.columns(); ++x)
                for (int y = 0; y < r.rows(); ++y)
                    ASSERT_EQ(layers[p][x][y], refLayer[x][y]) << "level " << p + 1 << " at " << x << "," << y;
        }
        // The area holds the residual, everything else keeps the input.
        EXPECT_TRUE(SameBits(src, ref));
    }
}

TEST(WaveletDecomposition, GaussianMatchesPlainSeparableConvolution) {
    struct Case {
        AreaRect area;
        double width;
        std::array<int, kWaveletLevels> spacing;
    } cases[] = {
        {{0, 0, 70, 50}, 0.3, kDyadic},                                        // whole image, widest reach
        {{20, 15, 64, 64}, 1.0, LayerSpacings(SpacingScheme::Linear, 1, 1)},   // clamped area, long kernel
        {{10, 10, 30, 20}, 0.5, LayerSpacings(SpacingScheme::Linear, 3, 0)},   // rows above and below read
    };
    for (const Case& c : cases) {
        const T2d_Varray input = RandomPlane(70, 50, 17);
        const WaveletFilter f = GaussianFilter(c.width);
        const PixelRange r = ClampArea(c.area, 70, 50);

        T2d_Varray src = input, tmp(70, 50);
        std::array<T2d_Varray, kWaveletLevels> layers;
        DecomposeInPlace(src, tmp, layers, c.area, f, c.spacing, nullptr);

        T2d_Varray ref = input;
        for (int p = 0; p < kWaveletLevels; ++p) {
            T2d_Varray refLayer(r.columns(), r.rows());
            ReferenceGaussianLevel(ref, refLayer, r, f.gaussian.level[p], c.spacing[p]);
            for (int x = 0; x < r.columns(); ++x)
                for (int y = 0; y < r.rows(); ++y)
                    ASSERT_EQ(layers[p][x][y], refLayer[x][y]) << "level " << p + 1 << " at " << x << "," << y;
        }
        // src must match the reference over the whole plane: the residual inside the area and
        // untouched input outside it.
        EXPECT_TRUE(SameBits(src, ref));
    }
}

TEST(WaveletDecomposition, LayersAndResidualSumToInput) {
    const T2d_Varray input = RandomPlane(90, 80, 3);
    const AreaRect area{10, 5, 64, 64};
    for (const WaveletFilter& f : {DefaultFilter(), GaussianFilter(0.3)}) {
        for (const auto& spacing : {kDyadic, LayerSpacings(SpacingScheme::Linear, 2, 1)}) {
            const WaveletLayers w = Decompose(input, area, f, spacing, nullptr);
            // Decompose returns area-relative planes. This 64 × 64 area at (10, 5) lies inside the
            // 90 × 80 input, so nothing is clamped.
            ASSERT_EQ(w.residual.columns(), 64);
            for (int x = 0; x < 64; ++x)
                for (int y = 0; y < 64; ++y) {
                    double sum = w.residual[x][y];
                    for (const T2d_Varray& l : w.detail) sum += l[x][y];
                    // The 1e-3 tolerance allows for float rounding over six subtractions on values
                    // up to 1000.
                    ASSERT_NEAR(sum, input[x + 10][y + 5], 1e-3) << x << "," << y;
                }
        }
    }
}

TEST(WaveletDecomposition, FlatImageBorderIsNotRenormalised) {
    const T2d_Varray input = FlatPlane(32, 24, 98.0f);
    const WaveletLayers w = Decompose(input, {0, 0, 32, 24}, DefaultFilter(), kDyadic, nullptr);
    const T2d_Varray& l1 = w.detail[0];
    // Away from the border all nine taps fall inside, so a flat plane smooths to itself and layer
    // 1 is zero.
    EXPECT_NEAR(l1[10][10], 0.0f, 1e-4);
    // Corner: only the centre and three neighbours fall inside (50 + 3 * 6 of 98).
    EXPECT_NEAR(l1[0][0], 98.0f - 68.0f, 1e-4);
    // Edge: centre and five neighbours.
    EXPECT_NEAR(l1[10][0], 98.0f - 80.0f, 1e-4);
    // The right and bottom edges behave like the left and top: 31 is the last of 32 columns and 23
    // the last of 24 rows.
    EXPECT_NEAR(l1[31][10], 98.0f - 80.0f, 1e-4);
    EXPECT_NEAR(l1[10][23], 98.0f - 80.0f, 1e-4);
}

TEST(WaveletDecomposition, TapsThatAreNotPositiveAreSkipped) {
    // Layer 1 of a flat image of ones, inside and on the right edge, where the right tap is missing.
    struct Case {
        KernelIntegers taps;
        float inside, rightEdge;
    } cases[] = {
        // Sum 2: centre 2.0, right -1.0 (skipped).
        {Integers({{12, 4}, {13, -2}}), 1.0f - 2.0f, 1.0f - 2.0f},
        // Sum -2 flips the signs: centre -0.5 (skipped), right 1.5 (applied).
        {Integers({{12, 1}, {13, -3}}), 1.0f - 1.5f, 1.0f},
    };
    // On a flat plane of ones the smooth equals the sum of the applied weights, so each expected
    // layer value is 1 minus that sum.
    const T2d_Varray input = FlatPlane(16, 16, 1.0f);
    for (const Case& c : cases) {
        const WaveletLayers w = Decompose(input, {0, 0, 16, 16}, DefaultFilter(c.taps), kDyadic, nullptr);
        EXPECT_EQ(w.detail[0][8][8], c.inside);
        // Column 15 is the last one, so the right tap falls outside there. In the second case that
        // removes the only applied weight, leaving the smooth at 0 and the layer at 1.
        EXPECT_EQ(w.detail[0][15][8], c.rightEdge);
    }
}

TEST(WaveletDecomposition, AllZeroKernelGivesInputAsFirstLayer) {
    const T2d_Varray input = RandomPlane(20, 20, 5);
    // With all taps zero, level 1 smooths to 0 and takes the whole input. Later levels see only
    // zeros, so their layers and the residual are zero.
    const WaveletLayers w = Decompose(input, {0, 0, 20, 20}, DefaultFilter(KernelIntegers{}), kDyadic, nullptr);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y) {
            EXPECT_EQ(w.detail[0][x][y], input[x][y]);
            for (int p = 1; p < kWaveletLevels; ++p) EXPECT_EQ(w.detail[p][x][y], 0.0f);
            EXPECT_EQ(w.residual[x][y], 0.0f);
        }
}

TEST(WaveletDecomposition, EmptyAreaChangesNothing) {
    T2d_Varray src = RandomPlane(20, 20, 9);
    const T2d_Varray before = src;
    T2d_Varray tmp(20, 20);
    std::array<T2d_Varray, kWaveletLevels> layers;
    // Each area starts at or past the 20-pixel edge, so nothing remains after clamping. Both
    // filters must then leave src untouched.
    for (const AreaRect& a : {AreaRect{25, 0, 16, 16}, AreaRect{0, 20, 16, 16}}) {
        DecomposeInPlace(src, tmp, layers, a, DefaultFilter(), kDyadic, nullptr);
        DecomposeInPlace(src, tmp, layers, a, GaussianFilter(0.5), kDyadic, nullptr);
    }
    EXPECT_TRUE(SameBits(src, before));
}

TEST(WaveletDecomposition, GaussianIgnoresStaleIntermediateAndOutsideArea) {
    const T2d_Varray input = RandomPlane(60, 200, 21);
    const AreaRect area{10, 80, 40, 40};
    const WaveletFilter f = GaussianFilter(0.6);
    T2d_Varray a = input, b = input, tmpA(60, 200), tmpB(60, 200);
    // Filling the scratch plane with 1e6 makes any read of a value the pass did not write first
    // change the result.
    tmpB.fill(1e6f);
    std::array<T2d_Varray, kWaveletLevels> la, lb;
    DecomposeInPlace(a, tmpA, la, area, f, kDyadic, nullptr);
    DecomposeInPlace(b, tmpB, lb, area, f, kDyadic, nullptr);
    EXPECT_TRUE(SameBits(a, b));
    for (int p = 0; p < kWaveletLevels; ++p) EXPECT_TRUE(SameBits(la[p], lb[p]));
    // Outside the area the plane keeps the input.
    EXPECT_EQ(a[5][100], input[5][100]);
    EXPECT_EQ(a[20][79], input[20][79]);
    EXPECT_EQ(a[20][120], input[20][120]);
    EXPECT_NE(a[20][100], input[20][100]);
}

TEST(WaveletDecomposition, OneAndTwoThreadsBitIdentical) {
    const T2d_Varray input = RandomPlane(300, 220, 42);
    const AreaRect area{7, 3, 256, 256};
    // Both runners must give bit-identical layers and residuals, so splitting the work may not
    // change the arithmetic of any pixel.
    ParallelColumns single(false), two(true);
    for (const WaveletFilter& f : {DefaultFilter(), GaussianFilter(0.4)}) {
        const WaveletLayers a = Decompose(input, area, f, kDyadic, &single);
        const WaveletLayers b = Decompose(input, area, f, kDyadic, &two);
        EXPECT_TRUE(SameBits(a.residual, b.residual));
        for (int p = 0; p < kWaveletLevels; ++p) EXPECT_TRUE(SameBits(a.detail[p], b.detail[p])) << p + 1;
    }
}

TEST(WaveletDecomposition, LevelsRunOnTheProcessedChannelsOnly) {
    // Grey processes only channel 1 and colour processes all three. With the second flag set,
    // colour again processes only channel 1.
    EXPECT_EQ(ProcessedChannels(false, false), std::vector<int>{1});
    EXPECT_EQ(ProcessedChannels(true, false), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ProcessedChannels(true, true), std::vector<int>{1});

    const AreaRect area{4, 2, 32, 32};
    const WaveletFilter f = DefaultFilter();
    for (bool colour : {false, true}) {
        std::vector<T2d_Varray> planes{RandomPlane(40, 36, 1), RandomPlane(40, 36, 2), RandomPlane(40, 36, 3)};
        const std::vector<T2d_Varray> before = planes;
        WaveletLayerStack stack;
        // The stack is indexed by level, 1 to 6, then by channel. Its column count for a 32-pixel
        // area is pinned here too.
        AllocateLayerStack(stack, 32);
        ASSERT_EQ(stack[6][2].columns(), 37);
        T2d_Varray tmp;
        const auto channels = ProcessedChannels(colour, false);
        // Levels must run in order 1 to 6, each with spacing kDyadic[p − 1], because ComputeLevel
        // smooths in place the planes left by the level before.
        for (int p = 1; p <= kWaveletLevels; ++p)
            ComputeLevel(planes, tmp, stack, channels, area, f, p, kDyadic[p - 1], nullptr);

        for (int c = 0; c < 3; ++c) {
            const bool processed = colour || c == 1;
            if (!processed) {
                // A channel that is not processed must keep every bit of its input.
                EXPECT_TRUE(SameBits(planes[c], before[c])) << c;
                continue;
            }
            const WaveletLayers w = Decompose(before[c], area, f, kDyadic, nullptr);
            for (int x = 0; x < 32; ++x)
                for (int y = 0; y < 32; ++y) {
                    // Per-channel levels must agree bit for bit with a single-plane Decompose of
                    // that channel: the residual in the area and each level's layer in the stack.
                    ASSERT_EQ(planes[c][x + 4][y + 2], w.residual[x][y]);
                    for (int p = 1; p <= kWaveletLevels; ++p) ASSERT_EQ(stack[p][c][x][y], w.detail[p - 1][x][y]);
                }
        }
    }
}
