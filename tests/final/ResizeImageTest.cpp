/*
 * Checks ResizeBitmap on flat and marked 24-bit bitmaps. A ratio menu item or typed sizes set the
 * output size. A result wider than 5000 pixels is refused with a message and leaves the output
 * untouched. Flips apply after resampling, while the unflipped copy keeps the source orientation.
 * The fixture test saves through SaveResizedImage, reads the PNG back at 16 bits, and checks the
 * remembered type and the overwrite prompt.
 */
#include <gtest/gtest.h>

#include "final/ResizeImage.h"
#include "input/PngFile.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

Bitmap24 Flat(int w, int h, uint8_t value) {
    Bitmap24 b(w, h);
    // Each row holds w × 3 bytes, one per channel.
    for (int y = 0; y < h; ++y) std::fill(b.row(y), b.row(y) + w * 3, value);
    return b;
}

TEST(ResizeImage, RatiosTypedSizesAndTheLimit) {
    Bitmap24 resized = Flat(3, 3, 9), unflipped;
    ResizeRequest r;
    r.ratioItem = 6;  // 200 %
    // 2600 pixels at 200 % gives 5200, past the 5000-pixel limit.
    const auto refused = ResizeBitmap(Flat(2600, 10, 50), r, resized, unflipped);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "Operation cancelled: Resized image larger than 5000 pixels");
    EXPECT_EQ(resized.width(), 3);  // unchanged

    r.ratioItem = 2;  // 50 %
    for (int filter = 0; filter < 4; ++filter) {
        r.filterItem = filter;
        ASSERT_FALSE(ResizeBitmap(Flat(101, 60, 200), r, resized, unflipped));
        // Half of 101 is 50.5, which comes out as 51; half of 60 is 30.
        EXPECT_EQ(resized.width(), 51);
        EXPECT_EQ(resized.height(), 30);
        EXPECT_EQ(resized.pixel(25, 15)[1], 200) << filter;  // a flat picture stays flat
    }
    r.useSizeFields = true;
    r.fieldWidth = 5000;
    r.fieldHeight = 100;
    // A typed width of exactly 5000 is accepted, so only larger sizes are refused.
    ASSERT_FALSE(ResizeBitmap(Flat(40, 30, 7), r, resized, unflipped));
    EXPECT_EQ(resized.width(), 5000);
    EXPECT_EQ(resized.height(), 100);
}

TEST(ResizeImage, FlipsFollowTheResampling) {
    Bitmap24 src = Flat(4, 2, 0), resized, unflipped;
    src.pixel(0, 0)[2] = 255;  // red in the top-left corner
    ResizeRequest r;
    r.flipX = r.flipY = true;
    ASSERT_FALSE(ResizeBitmap(src, r, resized, unflipped));
    EXPECT_EQ(unflipped.pixel(0, 0)[2], 255);
    // With both flips, the top-left pixel of the 4 × 2 image moves to the bottom-right corner at
    // (3, 1).
    EXPECT_EQ(resized.pixel(3, 1)[2], 255);
    EXPECT_EQ(resized.pixel(0, 0)[2], 0);
}

class ResizeSaveTest : public test::EngineFixture {};

TEST_F(ResizeSaveTest, ThePngTypeWidensEachByteAndTheTypeIsRemembered) {
    Bitmap24 image = Flat(6, 4, 0);
    image.pixel(1, 2)[0] = 10;   // blue
    image.pixel(1, 2)[2] = 255;  // red
    controls().Colourprocess2.checked = true;  // a colour result
    // Type item 2 is stored under "LastResizetype" as "PNG".
    const auto written = SaveResizedImage(ctx(), image, 2, (dir / "small").string());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->extension(), ".png");
    EXPECT_EQ(ctx().registry.readString("Files", "LastResizetype"), "PNG");
    Bitmap24 back;
    Image48 wide;
    const PngInfo info = ReadPng(*written, back, &wide);
    EXPECT_EQ(info.bitDepth, 16);
    ASSERT_EQ(info.width, 6);
    // High bytes the picture's bytes, low bytes 0 (the reader gives high × 255 + low).
    EXPECT_EQ(wide.pixel(1, 2)[0], 255 * 255);
    EXPECT_EQ(wide.pixel(1, 2)[2], 10 * 255);
    // An existing file is replaced only after "Yes".
    host.willAnswer(kNo);
    EXPECT_FALSE(SaveResizedImage(ctx(), image, 2, (dir / "small").string()));
}

}  // namespace
}  // namespace corvane
