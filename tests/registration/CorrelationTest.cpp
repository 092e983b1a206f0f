#include <gtest/gtest.h>

#include <random>

#include "registration/Correlation.h"
#include "registration/FftWorkspace.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

// A smooth random texture, large enough to cut shifted frames from.
class Texture {
public:
    Texture(int size, uint32_t seed, int period = 0) : size_(size), v_(static_cast<size_t>(size) * size) {
        std::mt19937 rng(seed);
        std::vector<float> raw(v_.size());
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                raw[idx(x, y)] = period ? 0.0f : static_cast<float>(rng() % 256);
        if (period) {  // a pattern repeating every `period` pixels in both directions
            std::vector<float> tile(static_cast<size_t>(period) * period);
            for (float& t : tile) t = static_cast<float>(rng() % 256);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) raw[idx(x, y)] = tile[(y % period) * period + (x % period)];
            v_ = raw;
            return;
        }
        // 3 × 3 mean: more energy at the low frequencies the correlation keeps.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                float s = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) s += raw[idx((x + i + size) % size, (y + j + size) % size)];
                v_[idx(x, y)] = s / 9;
            }
    }
    // A frame whose content at (x, y) is the texture at (x − dx + margin, y − dy + margin).
    Bitmap24 frame(int w, int h, int dx, int dy, int margin) const {
        Bitmap24 b(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int tx = ((x - dx + margin) % size_ + size_) % size_;
                const int ty = ((y - dy + margin) % size_ + size_) % size_;
                const uint8_t g = static_cast<uint8_t>(v_[idx(tx, ty)]);
                b.setPixel(x, y, g, g, g);
            }
        return b;
    }

private:
    size_t idx(int x, int y) const { return static_cast<size_t>(y) * size_ + x; }
    int size_;
    std::vector<float> v_;
};

class CorrelationTest : public test::EngineFixture {
protected:
    // Prepares a reference at `feature` on `ref` with box size n.
    void reference(const Bitmap24& ref, int n, Point feature) {
        ProcessingState& s = state();
        s.FrameBitmap = ref;
        s.frameWidth = ref.width();
        s.frameHeight = ref.height();
        s.WorkflowStage = 4;
        InitFFT(*ctx().fft, n);
        BuildFilterMask(*ctx().fft, controls().FFTFilterspin.value);
        s.alignBox.feature = feature;
        s.alignBox.boxLeft = feature.x - n / 2;
        s.alignBox.boxTop = feature.y - n / 2;
        CalculateReferenceFFT(ctx());
    }
    // The feature's displacement found in `frame` (box at the reference position).
    std::pair<int, int> displacement(const Bitmap24& frame) {
        state().FrameBitmap = frame;
        const CorrelationPeak p = CorrelateCurrentBox(ctx(), 0, 0);
        const int n = ctx().fft->N;
        return {-WrapPeak(p.px, n), -WrapPeak(p.py, n)};
    }
};

TEST_F(CorrelationTest, KnownShiftsAreFoundExactlyForEveryBoxSize) {
    const Texture tex(1400, 7);
    for (int n : {32, 64, 128, 256, 512}) {
        const int w = n + 2 * (n / 4) + 40, h = w;
        const Point feature{w / 2, h / 2};
        const Bitmap24 ref = tex.frame(w, h, 0, 0, 100);
        reference(ref, n, feature);
        const int q = n / 4 - 1;
        const std::pair<int, int> shifts[] = {{0, 0}, {1, 0}, {0, -1}, {3, -5}, {-q, q}, {q, q}, {-q, -q / 2}};
        for (auto [dx, dy] : shifts) {
            const auto found = displacement(tex.frame(w, h, dx, dy, 100));
            EXPECT_EQ(found.first, dx) << "N " << n << " shift " << dx << "," << dy;
            EXPECT_EQ(found.second, dy) << "N " << n << " shift " << dx << "," << dy;
        }
    }
}

TEST_F(CorrelationTest, ShiftsWrapAroundHalfTheBox) {
    // A pattern repeating every 32 pixels: a shift moves the box content circularly,
    // so the reported displacement is the shift modulo 32 in −16 .. 15.
    const Texture tex(256, 3, 32);
    const Point feature{64, 64};
    reference(tex.frame(128, 128, 0, 0, 0), 32, feature);
    struct Case { int shift, reported; };
    for (const Case c : {Case{16, -16}, Case{17, -15}, Case{15, 15}, Case{-16, -16}, Case{-17, 15}, Case{31, -1}}) {
        const auto found = displacement(tex.frame(128, 128, c.shift, 0, 0));
        EXPECT_EQ(found.first, c.reported) << "shift " << c.shift;
        EXPECT_EQ(found.second, 0) << "shift " << c.shift;
    }
}

TEST_F(CorrelationTest, AnIdenticalBoxPeaksAtTheOrigin) {
    const Texture tex(400, 11);
    const Bitmap24 ref = tex.frame(300, 200, 0, 0, 0);
    reference(ref, 64, {150, 100});
    state().FrameBitmap = ref;
    const CorrelationPeak p = CorrelateCurrentBox(ctx(), 0, 0);
    EXPECT_EQ(p.px, 0);
    EXPECT_EQ(p.py, 0);
    EXPECT_GT(p.peak, 0);
}

TEST_F(CorrelationTest, BoxLuminanceHoldsTheGreenBytesInsideTheFrameAndZeroOutside) {
    // Colour noise in a frame whose sides are not multiples of 16; boxes inside, across
    // every border and wholly outside: cells are the green byte or 0, the statistics
    // those of the cells inside.
    Bitmap24 frame(301, 203);
    uint32_t seed = 99;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            for (int ch = 0; ch < 3; ++ch) frame.pixel(x, y)[ch] = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    FftWorkspace& w = *ctx().fft;
    for (const int n : {32, 128}) {
        InitFFT(w, n);
        const int origins[][2] = {{0, 0}, {37, 21}, {-13, 5}, {250, 180}, {301 - n, 203 - n}, {-5, -7}, {400, 10}};
        for (const auto& o : origins) {
            const BoxStatistics st = ExtractBoxLuminance(ctx(), frame, o[0], o[1], false);
            int count = 0, max = 0;
            double sum = 0;
            bool same = true;
            for (int x = 0; x < n; ++x)
                for (int y = 0; y < n; ++y) {
                    const int fx = o[0] + x, fy = o[1] + y;
                    const bool inside = fx >= 0 && fx < frame.width() && fy >= 0 && fy < frame.height();
                    const int v = inside ? frame.pixel(fx, fy)[1] : 0;
                    same &= w.boxLuminance[x][y] == static_cast<float>(v);
                    if (!inside) continue;
                    ++count;
                    sum += v;
                    max = std::max(max, v);
                }
            EXPECT_TRUE(same) << "n " << n << " at " << o[0] << "," << o[1];
            EXPECT_EQ(st.count, count);
            EXPECT_EQ(st.max, max);
            EXPECT_EQ(st.mean, sum / std::max(count, 1));
        }
    }
}

TEST(FindPeak, TheFirstOfEqualMaximaWins) {
    T2d_Varray s(64, 64);
    s.fill(-5);
    s[7][30] = 2;
    s[7][3] = 2;
    s[9][1] = 2;
    const CorrelationPeak p = FindPeak(s, 64);
    EXPECT_EQ(p.px, 7);
    EXPECT_EQ(p.py, 3);
    EXPECT_EQ(p.peak, 2);
    s[40][40] = 100;  // outside the N × N square: never looked at
    EXPECT_EQ(FindPeak(s, 32).px, 7);
    T2d_Varray flat(32, 32);
    flat.fill(-1e12f);  // below the starting value: the origin is kept
    EXPECT_EQ(FindPeak(flat, 32).px, 0);
}

TEST(FilterMask, KeepsTheCellsWithinTheFilterRadiusWithWrapAround) {
    FftWorkspace w;
    struct Case { int n; double filter; int cells; };
    // Radius below 2: the zero-frequency cell and its eight neighbours; below 3: 25 − 4
    // corners at distance √8 ≈ 2.83 stay in, the four cells at distance 3 do not.
    for (const Case c : {Case{32, 2, 9}, Case{128, 2, 9}, Case{64, 3, 25}, Case{32, 1, 1}, Case{32, 80, 32 * 32}}) {
        InitFFT(w, c.n);
        BuildFilterMask(w, c.filter);
        int count = 0;
        for (int x = 0; x < c.n; ++x)
            for (int y = 0; y < c.n; ++y) count += w.mask(x, y);
        EXPECT_EQ(count, c.cells) << "N " << c.n << " filter " << c.filter;
    }
    InitFFT(w, 32);
    BuildFilterMask(w, 2);
    EXPECT_EQ(w.mask(31, 31), 1);  // (−1, −1)
    EXPECT_EQ(w.mask(30, 0), 0);   // (−2, 0)
}

TEST(RadialSpectrum, EnergyInOneRingFillsOneBinAndSetsTheFilter) {
    FftWorkspace w;
    for (int n : {64, 256}) {
        InitFFT(w, n);
        for (int k : {0, 5, 20}) {
            for (int x = 0; x < n; ++x)
                for (int y = 0; y < n; ++y) {
                    const bool ring = std::lround(w.radius[x][y] - 1.0) == k;
                    w.workRe[x][y] = ring ? 3.0f : 0.0f;
                    w.workIm[x][y] = ring ? 4.0f : 0.0f;  // magnitude 5 on the ring
                }
            RadialSpectrum(w, 0, 0);
            for (int b = 0; b < 256; ++b) EXPECT_NEAR(w.profile[b], b == k ? 1.0 : 0.0, 1e-5) << "N " << n << " bin " << b;
            EXPECT_EQ(AutomaticFftFilter(w.profile, n), std::min(k + 1, static_cast<int>(std::lround(0.71 * n))));
        }
    }
    // The automatic filter is limited to round(0.71 N).
    std::array<float, 256> tail{};
    tail[200] = 1;
    EXPECT_EQ(AutomaticFftFilter(tail, 64), 45);
}

TEST(RadialSpectrum, HumanVisualWeightingFollowsItsCurve) {
    FftWorkspace w;
    InitFFT(w, 64);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y) {
            w.workRe[x][y] = 1;
            w.workIm[x][y] = 0;
        }
    RadialSpectrum(w, 1, 0);  // centre 0 is taken as 1
    EXPECT_FLOAT_EQ(w.profile[0], 0.000001f);
    const double u = 10.0 / 64 * 64 / 1;
    EXPECT_NEAR(w.profile[10], std::pow(std::exp(-u), 1.3) * (u + 0.0192) * 2.6, 1e-9);
}

TEST(SpectrumView, WavelengthColoursAndPeakMarker) {
    uint8_t bgr[3];
    WavelengthColour(700, bgr);
    EXPECT_EQ(bgr[2], 255);
    EXPECT_EQ(bgr[1], 0);
    WavelengthColour(350, bgr);
    EXPECT_EQ(bgr[0] + bgr[1] + bgr[2], 0);
    WavelengthColour(465, bgr);  // (0, 0.5, 1): green round(255 · 0.5^0.8) = 146
    EXPECT_EQ(bgr[0], 255);
    EXPECT_EQ(bgr[1], 146);

    FftWorkspace w;
    InitFFT(w, 32);
    for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 32; ++y) w.workRe[x][y] = w.workIm[x][y] = 0;
    w.workRe[0][0] = 10;  // the zero-frequency cell is drawn in the centre
    SpectrumBitmap(w, false, 1);
    ASSERT_EQ(w.spectrumImage.width(), 32);
    // u = 10 / (10 + 0.00001) just below 1: C = 255, the colour of 635 nm.
    WavelengthColour(635, bgr);
    EXPECT_EQ(w.spectrumImage.pixel(16, 16)[0], bgr[0]);
    EXPECT_EQ(w.spectrumImage.pixel(16, 16)[1], bgr[1]);
    EXPECT_EQ(w.spectrumImage.pixel(16, 16)[2], bgr[2]);
    EXPECT_EQ(w.spectrumImage.pixel(0, 0)[2], 0);
    SpectrumBitmap(w, false, 0.5);  // at or above the threshold: the pure colour
    EXPECT_EQ(w.spectrumImage.pixel(16, 16)[2], 255);
    EXPECT_EQ(w.spectrumImage.pixel(16, 16)[1], 0);
}

}  // namespace
}  // namespace corvane
