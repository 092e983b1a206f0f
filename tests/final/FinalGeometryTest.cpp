#include <gtest/gtest.h>

#include "final/FinalGeometry.h"

namespace corvane {
namespace {

// A result whose every pixel tells where it is: red = x, green = y (× 256), blue = 100.
Image48 Positions(int w, int h) {
    Image48 img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.pixel(x, y);
            p[0] = static_cast<uint16_t>(x * 256);
            p[1] = static_cast<uint16_t>(y * 256);
            p[2] = 100 * 256;
        }
    return img;
}

// The (x, y) an output pixel shows (its red and green), or (−1, −1) for black.
std::pair<int, int> Shown(const Bitmap24& b, int x, int y) {
    const uint8_t* p = b.pixel(x, y);
    if (p[0] == 0 && p[1] == 0 && p[2] == 0) return {-1, -1};
    return {p[2], p[1]};
}

TEST(FinalGeometry, AnUnturnedImageIsTheResultWhateverTheCentre) {
    const Image48 src = Positions(40, 30);
    Bitmap24 plain, centred;
    BuildFinalImage(src, 40, 30, {}, plain);
    FinalLook look;
    look.customCentre = true;
    look.centreX = look.centreY = 10;
    BuildFinalImage(src, 40, 30, look, centred);
    EXPECT_EQ(plain.width(), 40);
    EXPECT_TRUE(std::equal(plain.data(), plain.data() + plain.stride() * 30, centred.data()));
    EXPECT_EQ(Shown(plain, 7, 5), (std::pair{7, 5}));
}

TEST(FinalGeometry, TurningKeepsTheSizeAndLeavesUncoveredPartsBlack) {
    const Image48 src = Positions(60, 20);
    Bitmap24 out;
    FinalLook look;
    look.angle = 90;
    BuildFinalImage(src, 60, 20, look, out);
    EXPECT_EQ(out.width(), 60);
    EXPECT_EQ(out.height(), 20);
    EXPECT_EQ(Shown(out, 0, 10), (std::pair{-1, -1}));  // beyond the turned image's width
    EXPECT_NE(Shown(out, 30, 10), (std::pair{-1, -1}));
    // A chosen centre lands in the middle.
    look.angle = 180;
    look.customCentre = true;
    look.centreX = look.centreY = 10;
    BuildFinalImage(src, 60, 20, look, out);
    EXPECT_EQ(Shown(out, 30, 10), (std::pair{10, 10}));
}

TEST(FinalGeometry, FlipsMirrorAndBothTurnTheImageAbout180) {
    const Image48 src = Positions(9, 7);
    Bitmap24 unflipped, both;
    FinalLook look;
    look.flipX = look.flipY = true;
    BuildFinalImage(src, 9, 7, look, both, nullptr, &unflipped);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(Shown(both, x, y), (std::pair{8 - x, 6 - y}));
    EXPECT_EQ(Shown(unflipped, 2, 3), (std::pair{2, 3}));
    // Flipped twice: the image again, exactly.
    Bitmap24 once, twice;
    FlipBitmap(unflipped, true, false, once);
    FlipBitmap(once, true, false, twice);
    EXPECT_TRUE(std::equal(unflipped.data(), unflipped.data() + unflipped.stride() * 7, twice.data()));
}

TEST(FinalGeometry, TheSaveTurnsIn16BitsAboutTheCentre) {
    const Image48 src = Positions(21, 21);
    const Image48 turned = RotateResultForSave(src, 180, {});
    // (x, y) shows the source at (21 − x, 21 − y) about the centre 10.5.
    const uint16_t* p = turned.pixel(6, 4);
    EXPECT_NEAR(p[0], 15 * 256, 260);
    EXPECT_NEAR(p[1], 17 * 256, 260);
    EXPECT_EQ(turned.pixel(0, 0)[1], 0);  // (21, 21) lies outside: black
}

}  // namespace
}  // namespace corvane
