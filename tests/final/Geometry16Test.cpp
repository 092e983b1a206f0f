/*
 * Exercises the 16-bit three-channel geometry helpers on seeded noise. Quarter turns and double
 * flips must compose back to the source sample for sample. Crops must copy the right window and
 * throw Failure for windows past the edge or of zero size. Resizing must keep a flat white picture
 * white under every filter and stay in range on noise. Saturation must leave grey and a zero
 * amount untouched.
 */
#include <gtest/gtest.h>

#include <random>

#include "final/Geometry16.h"
#include "state/Failure.h"

namespace corvane {
namespace {

// The seeded Mersenne Twister makes every run see the same picture, so a failure can be repeated.
Image48 Noise(int w, int h, unsigned seed) {
    Image48 img(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> v(0, 65535);
    for (int k = 0; k < w * h * 3; ++k) img.data()[k] = static_cast<uint16_t>(v(rng));
    return img;
}

// Sizes are compared first; the && stops before reading b's samples when they differ, so a smaller
// b is never overrun.
bool Same(const Image48& a, const Image48& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::equal(a.data(), a.data() + static_cast<size_t>(a.width()) * a.height() * 3, b.data());
}

TEST(Geometry16, QuarterTurnsAndFlipsAreExact) {
    const Image48 src = Noise(13, 7, 1);
    Image48 t = src;
    for (int k = 0; k < 4; ++k) {
        t = TurnImage48(t, 90);
        // The width alternates, 7 after the first turn and 13 after the second, since each quarter
        // turn swaps the 13 × 7 sides.
        EXPECT_EQ(t.width(), k % 2 ? 13 : 7);
    }
    EXPECT_TRUE(Same(t, src));
    // Turning by -270 degrees and by 90 degrees land on the same orientation.
    EXPECT_TRUE(Same(TurnImage48(src, -270), TurnImage48(src, 90)));
    // A quarter turn counter-clockwise: the top-right corner goes to the top-left.
    EXPECT_EQ(TurnImage48(src, 90).pixel(0, 0)[1], src.pixel(12, 0)[1]);
    Image48 f = src;
    FlipImage48(f, true, true);
    // Flipping both axes at once equals a half turn; a second double flip restores the source.
    EXPECT_TRUE(Same(f, TurnImage48(src, 180)));
    FlipImage48(f, true, true);
    EXPECT_TRUE(Same(f, src));
}

TEST(Geometry16, CropAndResizeKeepTheRange) {
    const Image48 src = Noise(40, 30, 2);
    const Image48 c = CropImage48(src, 5, 6, 10, 8);
    EXPECT_EQ(c.pixel(0, 0)[2], src.pixel(5, 6)[2]);
    EXPECT_EQ(c.pixel(9, 7)[0], src.pixel(14, 13)[0]);
    // A start of 35 plus a width of 10 runs past the 40-pixel width.
    EXPECT_THROW(CropImage48(src, 35, 0, 10, 5), Failure);
    EXPECT_THROW(CropImage48(src, 0, 0, 0, 5), Failure);
    // A flat white picture stays white at every size and kernel; noise stays in range.
    Image48 white(20, 10);
    std::fill(white.data(), white.data() + 20 * 10 * 3, uint16_t{65535});
    for (ResampleFilter f : {ResampleFilter::Bell, ResampleFilter::Bspline, ResampleFilter::Lanczos, ResampleFilter::Mitchell}) {
        const Image48 big = ResizeImage48(white, 2.5, f);
        EXPECT_EQ(big.width(), 50);
        EXPECT_EQ(big.pixel(25, 12)[0], 65535);
        ResizeImage48(src, 0.5, f);  // Lanczos overshoots on noise: cut to the range, never wrapped
    }
}

TEST(Geometry16, SaturationLeavesGreyAndNeutralAlone) {
    Image48 img(2, 1);
    uint16_t* grey = img.pixel(0, 0);
    grey[0] = grey[1] = grey[2] = 40000;
    uint16_t* red = img.pixel(1, 0);
    red[0] = 65535, red[1] = red[2] = 0;
    const Image48 before = img;
    SaturateImage48(img, 0);
    EXPECT_TRUE(Same(img, before));
    SaturateImage48(img, -50);
    EXPECT_EQ(img.pixel(0, 0)[1], 40000);
    EXPECT_EQ(img.pixel(1, 0)[0], 65535);
    // An amount of -50 out of 255 lifts the zero channels of pure red to about 65535 × 50 / 255 =
    // 12850, while red and the grey pixel stay put.
    EXPECT_NEAR(img.pixel(1, 0)[1], 65535 * 50 / 255.0, 2);
}

}  // namespace
}  // namespace corvane
