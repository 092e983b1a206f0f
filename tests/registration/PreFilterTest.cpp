#include <gtest/gtest.h>

#include <random>

#include "registration/PreFilter.h"

namespace corvane {
namespace {

TEST(PreFilter, PresetsInListOrderWithTheirDivisors) {
    struct Row { const char* name; std::array<int, 9> k; int divisor; };
    const Row rows[] = {
        {"Flat", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
        {"Sobel", {-1, -2, -1, 0, 0, 0, 1, 2, 1}, 1},  // sum 0
        {"lowpass1", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
        {"lowpass2", {1, 1, 1, 1, 2, 1, 1, 1, 1}, 10},
        {"lowpass3", {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16},
        {"lowpass4", {0, 1, 0, 1, 1, 1, 0, 1, 0}, 5},
        {"laplace", {1, -2, 1, -2, 5, -2, 1, -2, 1}, 1},
        {"laplace2", {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1},
        {"laplaceedge", {-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1},  // sum 0
        {"focus", {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1},
    };
    const auto presets = PreFilterPresets();
    ASSERT_EQ(presets.size(), std::size(rows));
    for (size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(presets[i].name, rows[i].name);
        const auto k = PreFilterPresetKernel(rows[i].name);
        ASSERT_TRUE(k) << rows[i].name;
        EXPECT_EQ(k->k, rows[i].k) << rows[i].name;
        EXPECT_EQ(k->divisor, rows[i].divisor) << rows[i].name;
    }
    EXPECT_FALSE(PreFilterPresetKernel("sobel"));
}

Bitmap24 Filled(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    Bitmap24 img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, b, g, r);
    return img;
}

TEST(PreFilter, FlatGreenRangeUsesATenthAsItsWidth) {
    // Every filtered green is 50, so lo = 50 and hi = 50.1: red (100) saturates, green
    // goes to 0 and blue (20) clamps to 0. Without "Colour" all channels take red's value.
    struct Case { bool colour; uint8_t b, g, r; };
    for (const Case& c : {Case{true, 0, 0, 255}, Case{false, 255, 255, 255}}) {
        Bitmap24 img = Filled(5, 4, 20, 50, 100);
        ApplyPreFilter(img, *PreFilterPresetKernel("Flat"), c.colour, WholeImage(img));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                const uint8_t* p = img.pixel(x, y);
                const bool border = x == 0 || y == 0 || x == 4 || y == 3;
                EXPECT_EQ(p[0], border ? 20 : c.b) << x << "," << y;
                EXPECT_EQ(p[1], border ? 50 : c.g) << x << "," << y;
                EXPECT_EQ(p[2], border ? 100 : c.r) << x << "," << y;
            }
    }
}

TEST(PreFilter, KernelRowsRunTopToBottomAndRangeIsStretched) {
    // Grey g = 10·x + y²: Sobel gives 4·((y + 1)² − (y − 1)²) = 16·y, independent of x, so
    // row 1 becomes 0 and row 2 becomes 255; a transposed or upside-down kernel fails.
    Bitmap24 img(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const auto g = static_cast<uint8_t>(10 * x + y * y);
            img.setPixel(x, y, g, g, g);
        }
    Bitmap24 sobel = img;
    ApplyPreFilter(sobel, *PreFilterPresetKernel("Sobel"), false, WholeImage(sobel));
    for (int x = 1; x <= 2; ++x) {
        EXPECT_EQ(sobel.pixel(x, 1)[1], 0);
        EXPECT_EQ(sobel.pixel(x, 2)[1], 255);
    }
    // Flat: the 3 × 3 mean of 10·x + y² is 10·x + y² + 2/3: 11.67, 21.67 (row 1),
    // 14.67, 24.67 (row 2); lo 11.67, hi 24.67.
    Bitmap24 flat = img;
    ApplyPreFilter(flat, *PreFilterPresetKernel("Flat"), false, WholeImage(flat));
    EXPECT_EQ(flat.pixel(1, 1)[2], 0);
    EXPECT_EQ(flat.pixel(2, 1)[2], 196);  // round(255 · 10 / 13)
    EXPECT_EQ(flat.pixel(1, 2)[2], 59);   // round(255 · 3 / 13)
    EXPECT_EQ(flat.pixel(2, 2)[2], 255);
    EXPECT_EQ(flat.pixel(0, 0)[2], img.pixel(0, 0)[2]);
}

TEST(PreFilter, RegionIsFilteredLikeACropAndNothingElseChanges) {
    Bitmap24 img(30, 24);
    std::mt19937 rng(4);
    for (size_t i = 0; i < img.byteSize(); ++i) img.data()[i] = static_cast<uint8_t>(rng() % 256);
    const Bitmap24 original = img;
    // Square of side 7 around (10, 12), plus one clipped by the image's left border.
    std::vector<float> scratch;
    ApplyPreFilter(img, *PreFilterPresetKernel("laplace"), true, SquareAround(10, 12, 3), scratch);
    Bitmap24 crop(9, 9);  // the square and a one-pixel ring: its inner pixels are the square
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const uint8_t* p = original.pixel(6 + x, 8 + y);
            crop.setPixel(x, y, p[0], p[1], p[2]);
        }
    ApplyPreFilter(crop, *PreFilterPresetKernel("laplace"), true, WholeImage(crop));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 30; ++x)
            for (int c = 0; c < 3; ++c) {
                const bool inside = x >= 7 && x <= 13 && y >= 9 && y <= 15;
                const uint8_t expected = inside ? crop.pixel(x - 6, y - 8)[c] : original.pixel(x, y)[c];
                ASSERT_EQ(img.pixel(x, y)[c], expected) << x << "," << y << " channel " << c;
            }
    Bitmap24 edge = original;
    ApplyPreFilter(edge, *PreFilterPresetKernel("focus"), false, SquareAround(1, 5, 4), scratch);
    for (int y = 0; y < 24; ++y) EXPECT_EQ(edge.pixel(0, y)[1], original.pixel(0, y)[1]) << y;
}

}  // namespace
}  // namespace corvane
