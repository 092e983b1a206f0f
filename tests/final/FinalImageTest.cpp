/*
 * Checks how the final 8-bit image is built from the 16-bit result and how SaveFinalImage writes
 * it as BMP, JPEG, TIFF, PNG and FIT. The fixture fills a 10 × 8 working area whose result carries
 * one spare column and row, with samples that encode their own position so any pixel read back can
 * be traced to its source. BuildFinalImage then makes finalImage, which every save is given. Saves
 * go to the fixture's directory, with cropping, flips, angle, saturation and colour taken from the
 * controls and overwrite questions answered by the host's scripted replies.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "final/FinalImage.h"
#include "input/BmpFile.h"
#include "input/FitsFile.h"
#include "input/PngFile.h"
#include "input/TiffFile.h"
#include "state/AtomicFile.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

constexpr int kW = 10, kH = 8;

// Reads width and height from the directory of a TIFF written by WriteTiff48.
std::pair<int, int> TiffSize(const std::filesystem::path& path) {
    // Reads the whole TIFF and scans only the first directory, taking the byte order as
    // little-endian and that directory as starting at offset 8, as WriteTiff48 writes it.
    const std::string bytes = ReadWholeFile(path);
    auto u16 = [&](size_t at) { return static_cast<int>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8); };
    int width = 0, height = 0;
    const int entries = u16(8);
    for (int i = 0; i < entries; ++i) {
        // Each directory entry is 12 bytes after the 2-byte count at offset 8: tag, type, count,
        // then the value at +8. Tags 256 and 257 are the TIFF image width and length, read here as
        // 16-bit values.
        const size_t e = 10 + 12 * static_cast<size_t>(i);
        if (u16(e) == 256) width = u16(e + 8);
        if (u16(e) == 257) height = u16(e + 8);
    }
    return {width, height};
}

class FinalImageTest : public test::EngineFixture {
protected:
    FinalImageTest() {
        state().folder = dir.path().string();
        state().workWidth = kW;
        state().workHeight = kH;
        // The result carries the spare column and row; every sample tells its place.
        state().resultImage16.resize(kW + 1, kH + 1);
        for (int y = 0; y <= kH; ++y)
            for (int x = 0; x <= kW; ++x) {
                uint16_t* p = state().resultImage16.pixel(x, y);
                // The high byte encodes the place (red 10·y + x, green 100 + x, blue 200 + y) and
                // the low bytes 1, 2 and 3 differ, so a reader that keeps the high byte gets exact
                // whole numbers. At the far corner red is 256·90 + 1, still within 16 bits.
                p[0] = static_cast<uint16_t>(256 * (10 * y + x) + 1);
                p[1] = static_cast<uint16_t>(256 * (100 + x) + 2);
                p[2] = static_cast<uint16_t>(256 * (200 + y) + 3);
            }
        // Only the kW × kH working area goes into finalImage; the spare column and row are left
        // out.
        BuildFinalImage(state().resultImage16, kW, kH, finalImage);
    }
    Bitmap24 finalImage;
};

TEST_F(FinalImageTest, FinalImageTakesTheHighByteOfEachSampleInBlueGreenRedOrder) {
    ASSERT_EQ(finalImage.width(), kW);
    ASSERT_EQ(finalImage.height(), kH);
    // At (3, 5): red 256·53 + 1 gives 53, green 256·103 + 2 gives 103, and blue 256·205 + 3 gives
    // 205.
    const uint8_t* p = finalImage.pixel(3, 5);
    EXPECT_EQ(p[0], 205);  // blue
    EXPECT_EQ(p[1], 103);  // green
    EXPECT_EQ(p[2], 53);   // red
}

TEST_F(FinalImageTest, CropCutsTheEightBitAndSixteenBitFilesAlike_TiffOneWider) {
    controls().Cropping.checked = true;
    // Right and bottom are exclusive, so the 8-bit crop is 4 × 3, while the TIFF, one column and
    // one row wider, is 5 × 4.
    const CropRect crop{2, 1, 6, 4};  // columns 2..5, rows 1..3
    ASSERT_EQ(SaveFinalImage(ctx(), finalImage, FinalSaveType::Bmp, "cut", crop).size(), 1u);
    Bitmap24 b;
    ReadBmp(dir / "cut.bmp", b);
    ASSERT_EQ(b.width(), 4);
    ASSERT_EQ(b.height(), 3);
    EXPECT_EQ(b.pixel(0, 0)[2], finalImage.pixel(2, 1)[2]);
    EXPECT_EQ(b.pixel(3, 2)[0], finalImage.pixel(5, 3)[0]);

    ASSERT_EQ(SaveFinalImage(ctx(), finalImage, FinalSaveType::Tiff, "cut", crop).size(), 1u);
    EXPECT_EQ(TiffSize(dir / "cut.tif"), std::make_pair(5, 4));
    // At the image edge the wider TIFF stops at the image.
    ASSERT_EQ(SaveFinalImage(ctx(), finalImage, FinalSaveType::Tiff, "edge", {}).size(), 1u);
    // With the crop at the image's extent the TIFF stays kW × kH, since there is no further column
    // or row to add.
    EXPECT_EQ(TiffSize(dir / "edge.tif"), std::make_pair(kW, kH));

    // The 16-bit PNG: the crop, grey from green while the Final tab's colour is off.
    controls().FinalColour.checked = false;
    ASSERT_EQ(SaveFinalImage(ctx(), finalImage, FinalSaveType::Png, "cut", crop).size(), 1u);
    Image48 deep;
    const PngInfo info = ReadPng(dir / "cut.png", b, &deep);
    EXPECT_EQ(info.width, 4);
    EXPECT_EQ(info.height, 3);
    // For green 256·102 + 2 = 26114, the 16-bit PNG holds 102·255 + 2 = 26012, in red and green
    // alike since colour is off.
    const uint16_t g = state().resultImage16.pixel(2, 1)[1];
    EXPECT_EQ(deep.pixel(0, 0)[0], (g >> 8) * 255 + (g & 0xFF));
    EXPECT_EQ(deep.pixel(0, 0)[0], deep.pixel(0, 0)[1]);

    // FIT: the crop, with the region of interest put back afterwards.
    state().roiActive = false;
    // The FIT save returns the path it wrote, which is read back directly; roiActive must be false
    // again afterwards.
    const auto fits = SaveFinalImage(ctx(), finalImage, FinalSaveType::Fit, "cut", crop);
    ASSERT_EQ(fits.size(), 1u);
    const FitsImage f = ReadFitsImage(fits[0], false);
    EXPECT_EQ(f.width, 4);
    EXPECT_EQ(f.height, 3);
    EXPECT_FALSE(state().roiActive);

    // A successful save records its folder under Files/SaveDir in the registry.
    EXPECT_EQ(ctx().registry.readString("Files", "SaveDir"), dir.path().string());
}

TEST_F(FinalImageTest, ATurnedImageIsSavedAsTiffTurnedInSixteenBits) {
    // A non-zero angle in RxSpinEdit4 makes the TIFF save turn the image in 16 bits.
    controls().RxSpinEdit4.value = 180;
    ASSERT_EQ(SaveFinalImage(ctx(), finalImage, FinalSaveType::Tiff, "turned", {}).size(), 1u);
    Bitmap24 shown;
    Image48 wide;
    const TiffInfo info = ReadTiff(dir / "turned.tif", shown, &wide, false);
    ASSERT_EQ(info.width, kW);
    ASSERT_EQ(info.bitsPerSample, 16);
    // A half turn about the centre (5, 4): output (2, 1) shows the result at (8, 7).
    const uint16_t* src = state().resultImage16.pixel(8, 7);
    const uint16_t* out = wide.pixel(2, 1);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], src[k], 300) << k;
    // (0, 0) maps to (10, 8), one past the last column and row, so it comes out black.
    EXPECT_EQ(wide.pixel(0, 0)[1], 0);  // (10, 8) lies outside: black
}

TEST_F(FinalImageTest, TheUnturnedTiffCarriesTheFlipsWithinItsCropAndTheColours) {
    controls().FlipX.checked = true;
    ASSERT_EQ(SaveFinalImage(ctx(), finalImage, FinalSaveType::Tiff, "flipped", {}).size(), 1u);
    Bitmap24 shown;
    Image48 wide;
    ReadTiff(dir / "flipped.tif", shown, &wide, false);
    // With FlipX set, column 0 holds the last working column, kW − 1, not the spare column kW.
    EXPECT_EQ(wide.pixel(0, 3)[0], state().resultImage16.pixel(kW - 1, 3)[0]);
    // Neutral colours leave the samples exact; a saturation offset changes them.
    controls().FlipX.checked = false;
    // Moving only the saturation must change the 16-bit samples, which shows the colour settings
    // reach the TIFF.
    controls().SaturationSlider.setPosition(-50);
    ASSERT_EQ(SaveFinalImage(ctx(), finalImage, FinalSaveType::Tiff, "pale", {}).size(), 1u);
    ReadTiff(dir / "pale.tif", shown, &wide, false);
    const uint16_t* src = state().resultImage16.pixel(3, 3);
    const uint16_t* out = wide.pixel(3, 3);
    EXPECT_NE(std::vector<int>(out, out + 3), std::vector<int>(src, src + 3));
}

TEST_F(FinalImageTest, WithoutCroppingTheWholeImageIsWritten) {
    const CropRect crop{2, 1, 6, 4};
    // Cropping stays unchecked, so the crop passed in is ignored and each format writes the full
    // 10 × 8 image.
    ASSERT_EQ(SaveFinalImage(ctx(), finalImage, FinalSaveType::Jpeg, "whole", crop).size(), 1u);
    ASSERT_EQ(SaveFinalImage(ctx(), finalImage, FinalSaveType::Tiff, "whole", crop).size(), 1u);
    EXPECT_EQ(TiffSize(dir / "whole.tif"), std::make_pair(kW, kH));
    ASSERT_EQ(SaveFinalImage(ctx(), finalImage, FinalSaveType::Png, "whole", crop).size(), 1u);
    Bitmap24 b;
    EXPECT_EQ(ReadPng(dir / "whole.png", b, nullptr).width, kW);
}

TEST_F(FinalImageTest, OverwriteNeedsYes) {
    struct Case {
        FinalSaveType type;
        const char* file;
        const char* question;
    };
    // The TIFF and PNG questions start in lower case and the BMP and JPEG ones in upper case; each
    // must match exactly.
    const Case cases[] = {
        {FinalSaveType::Bmp, "keep.bmp", " Overwrite existing file ?"},
        {FinalSaveType::Jpeg, "keep.jpg", " Overwrite existing file ?"},
        {FinalSaveType::Tiff, "keep.tif", " overwrite existing file ?"},
        {FinalSaveType::Png, "keep.png", " overwrite existing file ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(SaveFinalImage(ctx(), finalImage, c.type, "keep").size(), 1u);
        const std::string before = ReadWholeFile(dir / c.file);
        // Cropping the second save to 3 × 3 would make its bytes differ, so an unchanged file
        // proves nothing was written after No.
        controls().Cropping.checked = true;  // a different image if it were written
        // No returns an empty list and the file keeps its bytes; Yes replaces it.
        host.willAnswer(kNo);
        EXPECT_TRUE(SaveFinalImage(ctx(), finalImage, c.type, "keep", {0, 0, 3, 3}).empty());
        EXPECT_EQ(host.questions.back().title, "File exists");
        EXPECT_EQ(host.questions.back().text, c.question);
        EXPECT_EQ(ReadWholeFile(dir / c.file), before);
        host.willAnswer(kYes);
        EXPECT_EQ(SaveFinalImage(ctx(), finalImage, c.type, "keep", {0, 0, 3, 3}).size(), 1u);
        EXPECT_NE(ReadWholeFile(dir / c.file), before);
        // Reset so that the next case's first save writes the whole image.
        controls().Cropping.checked = false;
    }
    // Declined overwrites raise a question, never an error message.
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(FinalImageTest, AnEmptyCropIsReportedNotWritten) {
    controls().Cropping.checked = true;
    // Left and right are both 5, so the crop has no width: one message and no file.
    EXPECT_TRUE(SaveFinalImage(ctx(), finalImage, FinalSaveType::Bmp, "none", {5, 5, 5, 9}).empty());
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.bmp"));
}

TEST(FinalSaveTypeTest, TypeFromTheExtension) {
    struct Case {
        const char* name;
        FinalSaveType type;
        bool known;
    };
    // Extensions match in any case, and a dot in the folder name is ignored; unknown or missing
    // extensions give Bmp with known false.
    const Case cases[] = {
        {"a.bmp", FinalSaveType::Bmp, true},   {"a.JPG", FinalSaveType::Jpeg, true},
        {"a.jpeg", FinalSaveType::Jpeg, true}, {"a.Fits", FinalSaveType::Fit, true},
        {"a.fit", FinalSaveType::Fit, true},   {"a.TIFF", FinalSaveType::Tiff, true},
        {"a.tif", FinalSaveType::Tiff, true},  {"dir.x/a.png", FinalSaveType::Png, true},
        {"a.gif", FinalSaveType::Bmp, false},  {"noext", FinalSaveType::Bmp, false},
    };
    for (const Case& c : cases) {
        // known starts as the opposite of the expected value, so the check proves that
        // FinalSaveTypeFromName sets it.
        bool known = !c.known;
        EXPECT_EQ(FinalSaveTypeFromName(c.name, &known), c.type) << c.name;
        EXPECT_EQ(known, c.known) << c.name;
    }
}

}  // namespace
}  // namespace corvane
