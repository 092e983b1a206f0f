/*
 * Tests the rounding helpers, channel detection from file names, the colour-frame test, the
 * luminance weights, placement of the processing area, plane allocation and zeroing, the reset for
 * a new selection, and the state's defaults. `SetupImageData` allocates planes only when the frame
 * size changes, and `SetProcessingAreaSize` and `PlaceProcessingArea` centre the area and clamp it
 * to the frame. `ResetForNewSelection` clears only chosen fields of the first 100 frame records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "state/Controls.h"
#include "state/ProcessingState.h"
#include "state/Rounding.h"

namespace corvane {
namespace {

TEST(Rounding, RoundIsTiesToEvenAndTruncIsTowardZero) {
    struct Case { double v; int round; int trunc; };
    const Case cases[] = {{0.5, 0, 0}, {1.5, 2, 1}, {2.5, 2, 2}, {-0.5, 0, 0}, {-1.5, -2, -1},
                          {-2.5, -2, -2}, {2.4999, 2, 2}, {2.5001, 3, 2}, {-2.7, -3, -2}, {65024.5, 65024, 65024}};
    for (const Case& c : cases) {
        EXPECT_EQ(RoundInt(c.v), c.round) << c.v;
        EXPECT_EQ(TruncInt(c.v), c.trunc) << c.v;
    }
}

TEST(ChannelFromName, SuffixBeforeExtensionTellsTheChannel) {
    struct Case { const char* name; int channel; };
    const Case cases[] = {
        {"/data/jupiter_G.fit", 1}, {"Mars_l.png", 3}, {"m_Rx.bmp", -1}, {"saturn_r.tif", 0},
        {"x_B.jpg", 2},             {"_G", 1},         {"G.png", -1},    {"a_G.b.png", -1},
        {"/dir_R/frame.png", -1},   {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ChannelFromName(c.name), c.channel) << c.name;
}

TEST(IsColourFrame, SamplesAGridAndStopsAtTheFirstColouredPixel) {
    Bitmap24 grey(1000, 500);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 1000; ++x) grey.setPixel(x, y, x % 256, x % 256, x % 256);
    EXPECT_FALSE(IsColourFrame(grey));

    // Steps are (999 / 100, 499 / 100) = (9, 4): (18, 8) is sampled, (19, 9) is not.
    Bitmap24 sampled = grey;
    // (18, 8) is two steps along each axis, so flipping one bit there is found.
    sampled.pixel(18, 8)[0] ^= 1;
    EXPECT_TRUE(IsColourFrame(sampled));
    Bitmap24 unsampled = grey;
    // (19, 9) lies between grid points, so the change goes unseen.
    unsampled.pixel(19, 9)[1] ^= 1;
    EXPECT_FALSE(IsColourFrame(unsampled));

    Bitmap24 tiny(1, 1);
    tiny.setPixel(0, 0, 10, 20, 30);
    EXPECT_FALSE(IsColourFrame(tiny));

    // Smaller than 101 pixels: every pixel is looked at.
    Bitmap24 small(40, 30);
    small.setPixel(39, 29, 0, 0, 1);
    EXPECT_TRUE(IsColourFrame(small));
}

TEST(LuminanceFormula, StoredWeightsAreFieldValuesPlusOneMillionth) {
    ProcessingState s;
    EXPECT_FLOAT_EQ(s.luminance.a, 0.299f);
    s.SetLuminanceWeights(0, 0, 1);
    // A weight of 0 is stored as 0.000001, so no weight is ever exactly zero.
    EXPECT_FLOAT_EQ(s.luminance.a, 0.000001f);
    EXPECT_FLOAT_EQ(s.luminance.b, 0.000001f);
    EXPECT_FLOAT_EQ(s.luminance.c, 1.000001f);
    EXPECT_NE(s.luminance.a, 0.0f);
}

TEST(ProcessingArea, IsCentredAndClampedToTheFrame) {
    struct Case { int side, w, h, areaW, areaH, left, top; };
    const Case cases[] = {
        {2048, 640, 480, 640, 480, 0, 0},
        {512, 1280, 960, 512, 512, 384, 224},
        {512, 640, 300, 512, 300, 64, 0},
        {128, 129, 128, 128, 128, 0, 0},
    };
    Controls c;
    for (const Case& k : cases) {
        ProcessingState s;
        s.frameWidth = k.w;
        s.frameHeight = k.h;
        SetupImageData(s, c, k.w, k.h);
        SetProcessingAreaSize(s, k.side);
        EXPECT_EQ(s.area.areaWidth, k.areaW) << k.side << " " << k.w << "x" << k.h;
        EXPECT_EQ(s.area.areaHeight, k.areaH);
        EXPECT_EQ(s.area.areaLeft, k.left);
        EXPECT_EQ(s.area.areaTop, k.top);
        // The plane buffers are sized from the requested side plus 5, not from the clamped area.
        EXPECT_EQ(s.area.planes[6][2].columns(), k.side + 5);
    }
}

TEST(ProcessingArea, LargerSideThenSameFrameSizeClampsEachSideToItsOwnDimension) {
    Controls c;
    ProcessingState s;
    s.frameWidth = 640;
    s.frameHeight = 480;
    SetupImageData(s, c, 640, 480);
    SetProcessingAreaSize(s, 1024);
    // The same size again: the image data stay, the area is placed anew.
    EXPECT_FALSE(SetupImageData(s, c, 640, 480));
    PlaceProcessingArea(s);
    EXPECT_EQ(s.area.areaWidth, 640);
    EXPECT_EQ(s.area.areaHeight, 480);
}

TEST(SetupImageData, AllocatesPlanesWithMarginsOnlyWhenTheSizeChanges) {
    Controls c;
    ProcessingState s;
    ASSERT_TRUE(SetupImageData(s, c, 64, 48));
    // Stack planes get 5 cells of margin on every side: 64 × 48 becomes 74 × 58.
    EXPECT_EQ(s.stackSum[0].columns(), 74);
    EXPECT_EQ(s.stackSum[0].rows(), 58);
    EXPECT_EQ(s.stackSigma.columns(), 74);
    // The 16-bit stack image is one pixel larger each way than the frame.
    EXPECT_EQ(s.stackImage16.width(), 65);
    EXPECT_EQ(s.stackImage16.height(), 49);
    EXPECT_EQ(c.Statusbartext3.caption, "Setup new Image datasection");
    s.stackSum[0][3][4] = 7;
    // The same size again returns false, and the planes keep their contents.
    EXPECT_FALSE(SetupImageData(s, c, 64, 48));
    EXPECT_EQ(s.stackSum[0][3][4], 7);

    s.singleImageMode = true;  // a single still image needs no sigma plane
    ASSERT_TRUE(SetupImageData(s, c, 32, 32));
    // In single-image mode the sigma plane is left empty.
    EXPECT_TRUE(s.stackSigma.empty());
}

TEST(SetupImageData, PlanesAndImagesReadZeroAfterEveryResizeWhateverTheyHeld) {
    // Small blocks come from the heap, large ones (1 MB and more) are mapped: each size
    // is written all over, then resized larger (a new block), smaller (the block kept)
    // and copied.
    for (auto [cols, rows] : std::vector<std::pair<int, int>>{{7, 5}, {700, 500}}) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        T2d_Varray plane(cols, rows);
        Image48 image(cols, rows);
        for (int grow : {1, 0}) {
            plane.fill(3.5f);
            std::fill(image.data(), image.data() + static_cast<size_t>(image.width()) * image.height() * 3, 77);
            // Growing doubles the columns and adds 3 rows; shrinking halves both sides.
            const int c = grow ? cols * 2 : cols / 2, r = grow ? rows + 3 : rows / 2;
            plane.resize(c, r);
            image.resize(c, r);
            ASSERT_EQ(plane.columns(), c);
            // After either kind of resize, every cell must read zero, whatever was there before.
            EXPECT_EQ(std::count(plane.data(), plane.data() + static_cast<size_t>(c) * r, 0.0f), c * r);
            EXPECT_EQ(std::count(image.data(), image.data() + static_cast<size_t>(c) * r * 3, 0), 3 * c * r);
        }
        plane.at(1, 2) = 9;
        // Copies must carry both the changed cell and the zeros.
        const T2d_Varray copy = plane;
        EXPECT_EQ(copy.at(1, 2), 9.0f);
        EXPECT_EQ(copy.at(0, 0), 0.0f);
        image.pixel(1, 1)[2] = 5;
        const Image48 imageCopy = image;
        EXPECT_EQ(imageCopy, image);
    }
}

TEST(ResetForNewSelection, ClearsTheFirstHundredRecordsAndResetsTheStage) {
    ProcessingState s;
    ResizeFrameTable(s, 300);
    for (size_t i = 0; i < 300; ++i) {
        s.frames[i].excluded = 1;
        s.frames[i].dropped = 1;
        s.frames[i].improvement = 5;
        s.frames.point(i, 0) = {3, 4, 5, 6, 7, 8, 9, 10, 11};
        s.frames.point(i, 1).alignedDx = 12;
        s.rankList[i] = {int32_t(i), 2.5f, 1.0f, 9, 1};
    }
    s.WorkflowStage = 4;
    s.alignPointCount = 7;
    s.video16 = true;
    ResetForNewSelection(s);

    // The tables are resized to 101 records.
    EXPECT_EQ(s.frames.size(), 101u);
    EXPECT_EQ(s.rankList.size(), 101u);
    EXPECT_EQ(s.WorkflowStage, 0);
    EXPECT_EQ(s.alignPointCount, 1);
    EXPECT_FALSE(s.video16);
    const PointResult& p = s.frames.point(99, 0);
    // Point results of the first 100 frames lose their shifts, quality and aligned shifts.
    EXPECT_EQ(p.dx, 0);
    EXPECT_EQ(p.quality, 0);
    EXPECT_EQ(p.alignedDx, 0);
    EXPECT_EQ(p.peak, 9);  // not among the cleared fields
    EXPECT_EQ(s.frames.point(99, 1).alignedDx, 0);
    EXPECT_EQ(s.frames[99].excluded, 0);
    EXPECT_EQ(s.frames[99].improvement, 5);  // only start-up resets it
    // Record 100 lies past the cleared range and keeps its flags.
    EXPECT_EQ(s.frames[100].excluded, 1);    // the spare record is left alone
    EXPECT_EQ(s.rankList[0].key, 0);
    // Rank keys are reset to 0 and flags set to 1.
    EXPECT_EQ(s.rankList[0].flag, 1);
}

TEST(ProcessingState, StartsWithTheDocumentedDefaults) {
    ProcessingState s;
    EXPECT_EQ(s.frames.size(), 100u);
    EXPECT_EQ(s.frames[0].improvement, 100);
    // The name table holds 50001 entries, and the last channel tag starts at 255.
    EXPECT_EQ(s.FrameNameTable.size(), 50001u);
    EXPECT_EQ(s.ChannelTag[50000], 255);
    EXPECT_EQ(s.alignBox.boxSize, 32);
    EXPECT_EQ(s.alignBox.boxLeft, 160);
    EXPECT_EQ(s.alignBox.boxTop, 128);
    EXPECT_EQ(s.area.side, 512);
    EXPECT_EQ(s.DarkFrame[0].columns(), 2);
    EXPECT_EQ(s.GammaTable.size(), 65001u);
    // The gamma table holds 65001 entries and ends at 1.0.
    EXPECT_NEAR(s.GammaTable[65000], 1.0, 1e-5);
    EXPECT_EQ(s.WorkflowStage, 0);
}

}  // namespace
}  // namespace corvane
