#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "registration/OptimiserSearch.h"

namespace corvane {
namespace {

constexpr int kFar = 10000000;  // the difference a frame gets when it must be searched again

// A smooth grey texture: noise under two 7 × 7 box means, stretched to 0 .. 255.
Bitmap24 Texture(int size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<float> a(static_cast<size_t>(size) * size), b(a.size());
    for (float& v : a) v = static_cast<float>(rng() % 256);
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                float s = 0;
                for (int j = -3; j <= 3; ++j)
                    for (int i = -3; i <= 3; ++i) s += a[((y + j + size) % size) * size + (x + i + size) % size];
                b[static_cast<size_t>(y) * size + x] = s / 49;
            }
        a.swap(b);
    }
    const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
    const float l = *lo, scale = 255.0f / (*hi - *lo);
    Bitmap24 out(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const auto g = static_cast<uint8_t>(std::lround((a[static_cast<size_t>(y) * size + x] - l) * scale));
            out.setPixel(x, y, g, g, g);
        }
    return out;
}

// The image whose content at (x, y) is src at (x − dx, y − dy): a feature moved by (dx, dy).
Bitmap24 Moved(const Bitmap24& src, int dx, int dy) {
    Bitmap24 out(src.width(), src.height());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            const int sx = std::clamp(x - dx, 0, src.width() - 1), sy = std::clamp(y - dy, 0, src.height() - 1);
            const uint8_t* p = src.pixel(sx, sy);
            out.setPixel(x, y, p[0], p[1], p[2]);
        }
    return out;
}

// Buffers around `feature` of the reference and of the frame at feature + start.
void Fill(OptimiserBuffers& b, int n, int s, const Bitmap24& ref, const Bitmap24& frame, int fx, int fy,
          int startX, int startY) {
    b.Prepare(n, s);
    FillOptimiserBuffer(b.OptRefBuffer, n, s, fx, fy, ref.width(), ref.height(), BitmapLuminance{ref});
    FillOptimiserBuffer(b.OptFrameBuffer, n, s, fx + startX, fy + startY, frame.width(), frame.height(),
                        BitmapLuminance{frame});
}

// D(u, v) straight from its definition.
double NaiveDifference(const OptimiserBuffers& b, int n, int s, int u, int v, int mode) {
    double sum = 0;
    for (int a = s; a < n; ++a)
        for (int c = s; c < n; ++c) sum += PixelDifference(mode, b.OptRefBuffer.at(a, c), b.OptFrameBuffer.at(a + u, c + v));
    return sum / ((n - s) * (n - s));
}

TEST(OptimiserSearch, PixelDifferenceModes) {
    struct Case { int mode; float p, q, expected; };
    for (const Case& c : {Case{0, 3, 1, 4}, Case{0, -2, 2, 16}, Case{1, 1, 3, 2}, Case{1, 3, 1, 2}, Case{2, 3, 1, 0}, Case{-1, 3, 1, 0}})
        EXPECT_EQ(PixelDifference(c.mode, c.p, c.q), c.expected) << "mode " << c.mode;
}

TEST(OptimiserSearch, MeanDifferenceMatchesItsDefinitionForEveryOffset) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-100, 100);
    for (const auto& [n, s] : {std::pair{32, 3}, std::pair{128, 25}}) {
        OptimiserBuffers b;
        b.Prepare(n, s);
        for (int a = 0; a < b.side(); ++a)
            for (int c = 0; c < b.side(); ++c) {
                b.OptRefBuffer.at(a, c) = value(rng);
                b.OptFrameBuffer.at(a, c) = value(rng);
            }
        for (int mode : {0, 1})
            for (int u = -s; u <= s; u += (s > 5 ? 5 : 1))
                for (int v = -s; v <= s; ++v) {
                    const double naive = NaiveDifference(b, n, s, u, v, mode);
                    ASSERT_NEAR(MeanDifference(b, n, s, u, v, mode), naive, 1e-5 * naive)
                        << "n " << n << " mode " << mode << " offset " << u << "," << v;
                }
        // The extreme corners of the range, and offsets beyond it are refused.
        for (int u : {-s, s})
            for (int v : {-s, s}) EXPECT_NEAR(MeanDifference(b, n, s, u, v, 0), NaiveDifference(b, n, s, u, v, 0), 1.0);
        EXPECT_EQ(MeanDifference(b, n, s, s + 1, 0, 0), kNotEvaluable);
        EXPECT_EQ(MeanDifference(b, n, s, 0, -s - 1, 0), kNotEvaluable);
        EXPECT_EQ(MeanDifference(b, n + 2, s, 0, 0, 0), kNotEvaluable);  // buffers not prepared for this box
    }
}

TEST(OptimiserSearch, SquaredAndAbsoluteMeans) {
    // The frame differs from the reference by 1 and −3 on alternate rows: squared mean 5,
    // absolute mean 2.
    OptimiserBuffers b;
    const int n = 16, s = 2;
    b.Prepare(n, s);
    for (int a = 0; a < b.side(); ++a)
        for (int c = 0; c < b.side(); ++c) {
            b.OptRefBuffer.at(a, c) = static_cast<float>(a * c % 7);
            b.OptFrameBuffer.at(a, c) = b.OptRefBuffer.at(a, c) + (c % 2 ? 1.0f : -3.0f);
        }
    EXPECT_FLOAT_EQ(MeanDifference(b, n, s, 0, 0, 0), 5.0f);
    EXPECT_FLOAT_EQ(MeanDifference(b, n, s, 0, 0, 1), 2.0f);
    EXPECT_EQ(MeanDifference(b, n, s, 0, 0, 2), 0.0f);
}

TEST(OptimiserSearch, FillSkipsOutsideTheImageAndSubtractsBiasAndMean) {
    // 6 × 5 image, green = 10·x + y; box 4, range 1, centred on (1, 0): reach 3.
    Bitmap24 img(6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) img.setPixel(x, y, 0, static_cast<uint8_t>(10 * x + y), 200);
    OptimiserBuffers b;
    b.Prepare(4, 1);
    const float* storage = b.OptRefBuffer.data();
    b.Prepare(4, 1);
    EXPECT_EQ(b.OptRefBuffer.data(), storage) << "same size: storage is kept";
    ASSERT_EQ(b.side(), 7);
    b.OptRefBuffer.fill(99);  // stale values must not survive
    FillOptimiserBuffer(b.OptRefBuffer, 4, 1, 1, 0, 6, 5, BitmapLuminance{img}, BufferBias{true, 12.4});
    // Image cells: x 0 .. 4 (a 2 .. 6), y 0 .. 3 (c 3 .. 6); bias 12 then the mean.
    double sum = 0;
    for (int x = 0; x <= 4; ++x)
        for (int y = 0; y <= 3; ++y) sum += std::max(0, 10 * x + y - 12);
    const double mean = sum / 20;
    for (int a = 0; a < 7; ++a)
        for (int c = 0; c < 7; ++c) {
            const int x = 1 - 3 + a, y = -3 + c;
            const bool inside = x >= 0 && x < 6 && y >= 0 && y < 5;
            const double expected = inside ? std::max(0, 10 * x + y - 12) - mean : 0.0;
            EXPECT_NEAR(b.OptRefBuffer.at(a, c), expected, 1e-4) << "cell " << a << "," << c;
        }
    // Weighted luminance uses all three channels.
    FillOptimiserBuffer(b.OptFrameBuffer, 4, 1, 3, 2, 6, 5, BitmapLuminance{img, true});
    EXPECT_NEAR(b.OptFrameBuffer.at(4, 3) - b.OptFrameBuffer.at(3, 3), 0.587f * 10, 1e-3);
}

TEST(OptimiserSearch, BothSearchesFindAKnownShift) {
    const Bitmap24 ref = Texture(256, 11);
    const Bitmap24 frame = Moved(ref, 13, -12);  // the frame was aligned at (10, −10); the truth is (13, −12)
    const int n = 64, fx = 128, fy = 120;
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "diamond" : "exhaustive");
        OptimiserBuffers b;
        Fill(b, n, fast ? kFastSearchRange : 5, ref, frame, fx, fy, 10, -10);
        const SearchResult r = fast ? DiamondSearch(b, n, kFar, 0) : ExhaustiveSearch(b, n, 5, kFar, 0, false);
        EXPECT_EQ(r.u, 3);
        EXPECT_EQ(r.v, -2);
        EXPECT_TRUE(r.accepted);
        EXPECT_LT(r.best, 1.0f);
        if (!fast) {
            EXPECT_EQ(r.evaluations, 121);
        }

        PointResult p;
        p.dx = 10;
        p.dy = -10;
        p.difference = kFar;
        FrameRecord rec;
        EXPECT_EQ(AcceptSearchResult(r, kFar, p, rec), r.best);
        EXPECT_EQ(p.dx, 13);
        EXPECT_EQ(p.dy, -12);
        EXPECT_NEAR(rec.improvement, 100.0f, 1e-3);
    }
}

TEST(OptimiserSearch, DiamondStopsAfterOneRoundAtTheBestShift) {
    const Bitmap24 ref = Texture(256, 12);
    const Bitmap24 frame = Moved(ref, 4, 7);
    OptimiserBuffers b;
    Fill(b, 64, kFastSearchRange, ref, frame, 128, 128, 4, 7);
    const SearchResult r = DiamondSearch(b, 64, kFar, 0);
    EXPECT_EQ(r.evaluations, 9 + 4);
    EXPECT_EQ(r.u, 0);
    EXPECT_EQ(r.v, 0);
    PointResult p;
    p.dx = 4;
    p.dy = 7;
    FrameRecord rec;
    AcceptSearchResult(r, kFar, p, rec);
    EXPECT_EQ(p.dx, 4);
    EXPECT_EQ(p.dy, 7);
}

TEST(OptimiserSearch, DiamondStopsAtTheOffsetLimit) {
    // A ramp along x with random rows, whose best match lies 40 pixels away in x: the
    // search runs to +25 and stops there.
    OptimiserBuffers b;
    const int n = 128;
    b.Prepare(n, kFastSearchRange);
    std::mt19937 rng(2);
    std::vector<float> row(b.side());
    for (float& r : row) r = static_cast<float>(rng() % 100);
    for (int a = 0; a < b.side(); ++a)
        for (int c = 0; c < b.side(); ++c) {
            b.OptRefBuffer.at(a, c) = static_cast<float>(a) + row[c];
            b.OptFrameBuffer.at(a, c) = static_cast<float>(a - 40) + row[c];
        }
    const SearchResult r = DiamondSearch(b, n, kFar, 1);
    EXPECT_EQ(r.u, 25);
    EXPECT_EQ(r.v, 0);
    EXPECT_FLOAT_EQ(r.best, 15.0f);
    // Buffers prepared for another range are not searched.
    OptimiserBuffers small;
    small.Prepare(n, 5);
    EXPECT_EQ(DiamondSearch(small, n, kFar, 0).evaluations, 0);
}

// Buffers holding sin(ω·x) + sin(ω·y), the frame's pattern moved by (mx, my) pixels; the
// window (N − s = 30 cells) spans whole periods, so the difference is symmetric about the
// true shift.
void SinePattern(OptimiserBuffers& b, double mx, double my) {
    const double w = 2 * std::numbers::pi / 10;
    b.Prepare(32, 2);
    for (int a = 0; a < b.side(); ++a)
        for (int c = 0; c < b.side(); ++c) {
            b.OptRefBuffer.at(a, c) = static_cast<float>(std::sin(w * a) + std::sin(w * c));
            b.OptFrameBuffer.at(a, c) = static_cast<float>(std::sin(w * (a - mx)) + std::sin(w * (c - my)));
        }
}

TEST(OptimiserSearch, ExhaustiveSubPixelFraction) {
    struct Case { double mx, my; int u, v; int signX, signY; };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},        // symmetric minimum: no fraction
        {0.3, -0.3, 0, 0, 1, -1},  // the minimum lies toward +x and −y
        {-0.7, 0.4, -1, 0, 1, 1},
        {2.6, 0, 2, 0, 0, 0},      // best on the edge of the searched square: no fraction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "moved " << c.mx << "," << c.my);
        OptimiserBuffers b;
        SinePattern(b, c.mx, c.my);
        const SearchResult r = ExhaustiveSearch(b, 32, 2, kFar, 0, false);
        EXPECT_EQ(r.u, c.u);
        EXPECT_EQ(r.v, c.v);
        const auto sign = [](double f) { return std::abs(f) < 1e-4 ? 0 : (f > 0 ? 1 : -1); };
        EXPECT_EQ(sign(r.subX), c.signX) << r.subX;
        EXPECT_EQ(sign(r.subY), c.signY) << r.subY;
        EXPECT_LT(std::abs(r.subX), 1.0);
        EXPECT_LT(std::abs(r.subY), 1.0);
        // The map holds the 25 evaluated offsets and −1 elsewhere.
        EXPECT_EQ(b.map(c.u, c.v), r.best);
        EXPECT_EQ(b.map(3, 0), -1.0f);
        EXPECT_EQ(b.map(-25, 25), -1.0f);
    }
}

TEST(OptimiserSearch, EqualDifferencesProgressiveTakesTheLastInterlacedTheFirst) {
    OptimiserBuffers b;
    b.Prepare(16, 2);  // zero buffers: every offset has difference 0
    const SearchResult progressive = ExhaustiveSearch(b, 16, 2, kFar, 0, false);
    EXPECT_EQ(progressive.u, 2);
    EXPECT_EQ(progressive.v, 2);
    const SearchResult interlaced = ExhaustiveSearch(b, 16, 2, kFar, 0, true);
    EXPECT_EQ(interlaced.u, -2);
    EXPECT_EQ(interlaced.v, -2);
    // A best equal to the previous difference is accepted for progressive frames only.
    EXPECT_TRUE(ExhaustiveSearch(b, 16, 2, 0.0f, 0, false).accepted);
    EXPECT_FALSE(ExhaustiveSearch(b, 16, 2, 0.0f, 0, true).accepted);
}

TEST(OptimiserSearch, PreviousDifferenceOfOneMeansUnknown) {
    // Unrelated buffers: every offset is far worse than a previous difference of 1.
    OptimiserBuffers b;
    b.Prepare(32, kFastSearchRange);
    std::mt19937 rng(8);
    for (int a = 0; a < b.side(); ++a)
        for (int c = 0; c < b.side(); ++c) {
            b.OptRefBuffer.at(a, c) = static_cast<float>(rng() % 200);
            b.OptFrameBuffer.at(a, c) = static_cast<float>(rng() % 200);
        }
    PointResult p;
    p.dx = 2;
    p.difference = 1;
    const float o = TakePreviousDifference(p);
    EXPECT_EQ(o, kUnknownDifference);
    EXPECT_EQ(p.difference, kUnknownDifference);
    const SearchResult r = DiamondSearch(b, 32, o, 0);
    ASSERT_TRUE(r.accepted);
    EXPECT_GT(r.best, 1000.0f);
    FrameRecord rec;
    rec.shiftX = 0.4f;
    AcceptSearchResult(r, o, p, rec);
    EXPECT_EQ(p.difference, r.best);
    EXPECT_EQ(p.dx, 2 + r.u);
    EXPECT_FLOAT_EQ(rec.improvement, 100.0f);
    EXPECT_EQ(rec.shiftX, 0.0f);  // the diamond search has no fraction

    // A real previous difference below every offset: the shift and difference stay; a
    // progressive frame still takes the (unchanged) best, which marks it as not improving.
    for (const bool interlaced : {false, true}) {
        PointResult q;
        q.dx = 5;
        q.difference = 2;
        FrameRecord kept;
        kept.improvement = 42;
        const float o2 = TakePreviousDifference(q);
        EXPECT_EQ(o2, 2.0f);
        const SearchResult worse = ExhaustiveSearch(b, 32, kFastSearchRange, o2, 0, interlaced);
        EXPECT_EQ(worse.accepted, !interlaced);
        EXPECT_EQ(AcceptSearchResult(worse, o2, q, kept), 2.0f);
        EXPECT_EQ(q.dx, 5);
        EXPECT_NEAR(kept.improvement, interlaced ? 42.0 : 100.0 - 2.0 / 3.0 * 100.0, 1e-4);
    }
}

TEST(OptimiserSearch, SubpixelEstimateSurvivesSmallMovesOfTheWholeShift) {
    // An accepted search from a frame at dx = 4 with fraction 0.3 in both axes; the
    // search's own fraction is 0.2. With the estimate kept, a move that the fraction can
    // take up (within ±1) leaves dx + shiftX where it was; otherwise, or with the rule
    // off, both axes take the search's fraction.
    struct Case { int u; bool keep; float x, y; };
    const Case cases[] = {{0, true, 0.3f, 0.3f},  {1, true, -0.7f, 0.3f}, {-1, true, 0.2f, 0.2f},
                          {2, true, 0.2f, 0.2f},  {0, false, 0.2f, 0.2f}, {1, false, 0.2f, 0.2f}};
    for (const Case& c : cases) {
        PointResult p;
        p.dx = 4;
        p.difference = 50;
        FrameRecord rec;
        rec.shiftX = rec.shiftY = 0.3f;
        SearchResult r;
        r.u = c.u;
        r.best = 10;
        r.accepted = true;
        r.subX = r.subY = 0.2;
        AcceptSearchResult(r, 50, p, rec, c.keep);
        EXPECT_EQ(p.dx, 4 + c.u);
        EXPECT_FLOAT_EQ(rec.shiftX, c.x) << "u " << c.u << " keep " << c.keep;
        EXPECT_FLOAT_EQ(rec.shiftY, c.y) << "u " << c.u << " keep " << c.keep;
    }
}

TEST(OptimiserSearch, DiamondFractionFollowsTheDifferenceBetweenThePixels) {
    // A texture moved by 3 pixels, its frame buffer taken from a copy blurred towards +x:
    // the parabola through the differences puts the minimum between 3 and 4.
    const Bitmap24 ref = Texture(160, 5);
    Bitmap24 frame = Moved(ref, 3, 0);
    const Bitmap24 next = Moved(ref, 4, 0);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const int g = (frame.pixel(x, y)[1] * 2 + next.pixel(x, y)[1]) / 3;  // a third of the way to 4
            frame.setPixel(x, y, static_cast<uint8_t>(g), static_cast<uint8_t>(g), static_cast<uint8_t>(g));
        }
    OptimiserBuffers b;
    Fill(b, 32, kFastSearchRange, ref, frame, 80, 80, 0, 0);
    const SearchResult plain = DiamondSearch(b, 32, kUnknownDifference, 0);
    EXPECT_EQ(plain.subX, 0.0);
    const SearchResult r = DiamondSearch(b, 32, kUnknownDifference, 0, false, true);
    EXPECT_EQ(r.u, 3);
    EXPECT_EQ(r.v, 0);
    EXPECT_GT(r.subX, 0.15);
    EXPECT_LT(r.subX, 0.5);
    EXPECT_LT(std::abs(r.subY), 0.15);  // no move along y, only the texture's own unevenness
}

}  // namespace
}  // namespace corvane
