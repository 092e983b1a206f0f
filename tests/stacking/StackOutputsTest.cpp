/*
 * Tests the stack-saving path. A fixture stacks two small textured PNG frames of equal quality,
 * and each test then calls SaveStackImage and checks four things: the written file read back with
 * its matching reader, the registry entries left under "Files", the host's overwrite question and
 * the batch recording. Saving relies on a finished Stacking run, because the files are compared
 * against the StackImage and stackImage16 that the run filled. The last test needs no fixture and
 * checks only how file extensions map to save types.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "input/BmpFile.h"
#include "input/FitsFile.h"
#include "input/JpegFile.h"
#include "input/PngFile.h"
#include "registration/Ranking.h"
#include "stacking/StackOutputs.h"
#include "stacking/Stacking.h"
#include "state/AtomicFile.h"
#include "support/EngineFixture.h"
#include "support/Frames.h"

namespace corvane {
namespace {

class StackOutputsTest : public test::EngineFixture {
protected:
    // Selects the frames in batch mode so selection asks nothing, then turns batch mode off so
    // later saves reach the host's overwrite question; both ranks get quality 1 and the slider
    // ends at rank 1, so both frames are stacked.
    void stackTwo(bool colour) {
        std::vector<std::string> names;
        for (int i = 0; i < 2; ++i) {
            const auto p = dir / ("moon" + std::to_string(i) + ".png");
            WritePng8(p, test::TexturedFrame(40, 30, colour, i), false);
            names.push_back(p.string());
        }
        controls().AutoDetectColour.checked = true;
        state().batchMode = true;
        ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
        state().batchMode = false;
        for (int i = 0; i < 2; ++i) state().rankList[i] = {i, 1.0f, 0, 0, 0};
        state().WorkflowStage = 5;
        RankAfterAlignment(ctx(), 0);
        controls().StackSlider.position = controls().StackSlider.tag = 1;
        ASSERT_TRUE(Stacking(ctx()));
    }
};

TEST_F(StackOutputsTest, EachTypeWritesAFileItsReaderAccepts) {
    stackTwo(true);
    // Each case pairs a save type with the file it must produce and the tag remembered for it;
    // both FIT types add a channel suffix to the name.
    struct Case { StackSaveType type; const char* file; const char* remembered; };
    const Case cases[] = {
        {StackSaveType::Bmp, "moon0.bmp", "BMP"},    {StackSaveType::Jpeg, "moon0.jpg", "JPG"},
        {StackSaveType::Png16, "moon0.png", "PNG"},  {StackSaveType::Tiff, "moon0.tif", "TIF"},
        {StackSaveType::FitFloat, "moon0_G.fit", "FIT"}, {StackSaveType::FitSpecial, "moon0_R.fitc", "FIT"},
    };
    for (const Case& c : cases) {
        // With no name given, the file takes the first frame's name, moon0.
        const auto written = SaveStackImage(ctx(), c.type);
        ASSERT_FALSE(written.empty()) << c.file;
        EXPECT_TRUE(std::filesystem::exists(dir / c.file)) << c.file;
        EXPECT_EQ(ctx().registry.readString("Files", "LastStacksavetype"), c.remembered);
        EXPECT_EQ(state().batchRecording.back(), "SAVESTACK moon0");
    }
    Bitmap24 b;
    ReadBmp(dir / "moon0.bmp", b);
    // BMP must equal the 8-bit view exactly; JPEG is lossy, so only its width is checked.
    EXPECT_EQ(b, state().StackImage);
    ReadJpeg(dir / "moon0.jpg", b);
    EXPECT_EQ(b.width(), 40);
    Image48 deep;
    ASSERT_EQ(ReadPng(dir / "moon0.png", b, &deep).bitDepth, 16);
    // The PNG holds the 16-bit stack; reading applies high × 255 + low.
    const uint16_t s = state().stackImage16.pixel(3, 4)[0];
    // Worked example: a stored sample 0x1234 reads back as 0x12 × 255 + 0x34 = 4590 + 52 = 4642.
    EXPECT_EQ(deep.pixel(3, 4)[0], (s >> 8) * 255 + (s & 0xFF));
    const FitsImage fits = ReadFitsImage(dir / "moon0_G.fit", false);
    // -32 is the FITS BITPIX code for 32-bit floating-point samples.
    EXPECT_EQ(fits.bitpix, -32);
    EXPECT_EQ(fits.width, 40);
    EXPECT_EQ(ctx().registry.readString("Files", "SaveDir"), dir.path().string());
    EXPECT_TRUE(state().stackSaved);
}

TEST_F(StackOutputsTest, OverwriteNeedsYesAndTheSubfolderRuleHolds) {
    stackTwo(false);
    ASSERT_EQ(SaveStackImage(ctx(), StackSaveType::Png16, "night").size(), 1u);
    const std::string before = ReadWholeFile(dir / "night.png");
    // Answering No returns no paths and leaves the file byte for byte as it was.
    host.willAnswer(kNo);
    EXPECT_TRUE(SaveStackImage(ctx(), StackSaveType::Png16, "night").empty());
    EXPECT_EQ(host.questions.back().title, "File exists");
    EXPECT_EQ(host.questions.back().text, " Overwrite existing file ?");
    EXPECT_EQ(ReadWholeFile(dir / "night.png"), before);
    EXPECT_EQ(state().batchRecording.back(), "SAVESTACK night");  // still recorded

    // A grey result written as 16-bit PNG has equal samples.
    Bitmap24 b;
    Image48 deep;
    ReadPng(dir / "night.png", b, &deep);
    EXPECT_EQ(deep.pixel(5, 5)[0], deep.pixel(5, 5)[1]);
    EXPECT_EQ(deep.pixel(5, 5)[2], deep.pixel(5, 5)[1]);

    // With Savesubcontrol checked the file lands in a "processed" subfolder, and the dot-leading
    // name comes out as default.bmp.
    controls().Savesubcontrol.checked = true;
    state().batchMode = true;  // batch runs overwrite silently
    ASSERT_EQ(SaveStackImage(ctx(), StackSaveType::Bmp, ".hidden").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir / "processed" / "default.bmp"));
}

TEST(StackSaveType, ExtensionsChooseTheType) {
    struct Case { const char* name; StackSaveType type; bool known; };
    // Matching is case-insensitive (a.PNG); an unknown extension falls back to Bmp and leaves the
    // known flag false.
    for (const Case c : {Case{"a.PNG", StackSaveType::Png16, true}, Case{"a.tif", StackSaveType::Tiff, true},
                         Case{"a.fit", StackSaveType::FitFloat, true}, Case{"a.fitc", StackSaveType::FitSpecial, true},
                         Case{"a.jpg", StackSaveType::Jpeg, true}, Case{"a.bmp", StackSaveType::Bmp, true},
                         Case{"a.gif", StackSaveType::Bmp, false}}) {
        bool known = false;
        EXPECT_EQ(StackSaveTypeFromName(c.name, &known), c.type) << c.name;
        EXPECT_EQ(known, c.known) << c.name;
    }
}

}  // namespace
}  // namespace corvane
