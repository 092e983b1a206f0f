/*
 * Checks how a list of file names becomes a frame sequence or a single image: the frame tables and
 * controls that selection fills, and the host messages for missing, unreadable, oversized or
 * excess input. It also covers the colour or black-and-white questions and their autodetect and
 * batch fallbacks, 16-bit PNG values, and the mappings from file endings to source types. The
 * fixture writes real PNG and BMP frames into its temporary dir and passes their paths to
 * SelectFrames or engine->Select.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "input/BmpFile.h"
#include "input/DecodeFrame.h"
#include "input/PngFile.h"
#include "input/SelectFrames.h"
#include "support/EngineFixture.h"
#include "support/Frames.h"

namespace corvane {
namespace {

using test::TexturedFrame;

// Each helper writes a frame into the fixture's dir and returns its full path as a string, ready
// for Select.
class SelectFramesTest : public test::EngineFixture {
protected:
    std::string png(const std::string& name, const Bitmap24& b) {
        const auto p = dir / name;
        WritePng8(p, b, false);
        return p.string();
    }
    std::string bmp(const std::string& name, const Bitmap24& b) {
        const auto p = dir / name;
        WriteBmp24(p, b);
        return p.string();
    }
    std::vector<std::string> pngSequence(int n, bool colour = false) {
        std::vector<std::string> names;
        // The last argument to TexturedFrame varies per frame, so the frames differ.
        for (int i = 0; i < n; ++i) names.push_back(png("f" + std::to_string(i) + ".png", TexturedFrame(64, 48, colour, i)));
        return names;
    }
};

TEST_F(SelectFramesTest, DialogListIsRotatedLeftAndGivenNamesAreKept) {
    const std::string a = bmp("a.bmp", TexturedFrame(64, 48, false, 1));
    const std::string b = bmp("b.bmp", TexturedFrame(64, 48, false, 2));
    const std::string c = bmp("c.bmp", TexturedFrame(64, 48, false, 3));

    // Dialog order rotates the list left by one: {c, a, b} becomes {a, b, c}.
    ASSERT_EQ(SelectFrames(ctx(), {c, a, b}, kTypeBmp, FileOrder::DialogOrder), SelectionOutcome::Sequence);
    EXPECT_EQ(state().FrameNameTable[0], a);
    EXPECT_EQ(state().FrameNameTable[1], b);
    EXPECT_EQ(state().FrameNameTable[2], c);
    // The checklist shows only the file name, without the folder.
    EXPECT_EQ(controls().Selected_FramesChecklist.lines[0].text, "a.bmp");

    // Without a dialog order the names stay in the order given.
    ASSERT_EQ(SelectFrames(ctx(), {c, a, b}), SelectionOutcome::Sequence);
    EXPECT_EQ(state().FrameNameTable[0], c);
    EXPECT_EQ(state().FrameNameTable[2], b);
}

TEST_F(SelectFramesTest, SequenceFillsStateTablesAndControls) {
    const auto names = pngSequence(5);
    // A nonzero offset from an earlier source, which selecting a new sequence must clear.
    state().frames.point(3, 0).dx = 9;  // left from an earlier source
    ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
    ProcessingState& s = state();
    Controls& c = controls();
    EXPECT_EQ(s.sourceKind, SourceKind::Png);
    EXPECT_TRUE(s.isPng);
    EXPECT_FALSE(s.isJpeg || s.isFits || s.isTiff || s.isSer || s.isRaw);
    EXPECT_TRUE(s.stillSequence);
    EXPECT_EQ(s.WorkflowStage, 1);
    EXPECT_EQ(s.frameCount, 5);
    EXPECT_EQ(s.lastFrameIndex, 4);
    // Frames and ranks hold one more entry than the frame count: 6 for 5 frames.
    EXPECT_EQ(s.frames.size(), 6u);
    EXPECT_EQ(s.rankList.size(), 6u);
    EXPECT_EQ(s.frames.point(3, 0).dx, 0);
    EXPECT_EQ(s.frameWidth, 64);
    EXPECT_EQ(s.frameHeight, 48);
    EXPECT_EQ(s.workWidth, 64);
    EXPECT_EQ(s.ChannelTag[0], 255);
    // The stack sum has ten more columns than the 64-pixel frame width.
    EXPECT_EQ(s.stackSum[0].columns(), 74);
    EXPECT_EQ(s.area.areaWidth, 64);
    EXPECT_EQ(s.area.areaHeight, 48);
    EXPECT_EQ(s.batchRecording.back(), "SELECT " + names[0]);

    EXPECT_EQ(c.WindowCaption.caption, "Corvane processing PNG: " + names[0] + " (64x48)");
    EXPECT_EQ(c.StatusBartext2.caption, "Frames : 5 Imagesize : 64x48");
    EXPECT_EQ(c.Objectnameedit.text, "f0");
    EXPECT_EQ(c.Datetimeedit.text.size(), 15u);
    EXPECT_EQ(c.StackSlider.maxValue, 4);
    // Five frames halved with integer division give 2.
    EXPECT_EQ(c.Refframes.value, 2);  // half the frames when that is below 50
    EXPECT_EQ(c.Selected_FramesChecklist.lines.size(), 5u);
    EXPECT_EQ(c.AlignallButton.hint, "Press to start image alignment");
    EXPECT_FALSE(c.LimitButton.enabled);
    EXPECT_FALSE(c.Colourstack.checked);

    EXPECT_EQ(ctx().registry.readString("Files", "Lasttype"), "PNG");
    EXPECT_EQ(ctx().registry.readString("Files", "Dir"), dir.path().string());
    // Only a single selected file gets an entry in the recent list.
    EXPECT_TRUE(ctx().recent.names().empty());  // several files: no recent entry
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(SelectFramesTest, MissingFirstFileIsReportedAndNothingLoads) {
    EXPECT_EQ(engine->Select({(dir / "gone.png").string()}), SelectionOutcome::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].title, "Missing file");
    EXPECT_EQ(host.messages[0].text, "non existing file :" + (dir / "gone.png").string());
    EXPECT_EQ(state().WorkflowStage, 0);
    // A folder exists, but it is no frame.
    std::filesystem::create_directories(dir / "frames.png");
    EXPECT_EQ(engine->Select({(dir / "frames.png").string()}), SelectionOutcome::Failed);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1].text, (dir / "frames.png").string() + " is a folder: choose the frames in it");
}

TEST_F(SelectFramesTest, UnreadableFirstFrameIsReportedWithoutLoading) {
    // The file starts with the PNG signature, so it is taken for a PNG but cannot be decoded.
    const auto bad = dir.write("bad.png", std::string("\x89PNG\r\n\x1a\n garbage", 17));
    const auto good = png("good.png", TexturedFrame(16, 16, false));
    // The first frame decides; a readable second frame does not rescue the selection.
    EXPECT_EQ(engine->Select({bad.string(), good}), SelectionOutcome::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].title, "File error");
    EXPECT_EQ(state().WorkflowStage, 0);
}

TEST_F(SelectFramesTest, OversizedFramesAreCutTo6216WithOneWarning) {
    // Both frames are 6300 wide, above the 6216 limit, so both need clamping.
    const std::string a = bmp("wide1.bmp", TexturedFrame(6300, 6, false));
    const std::string b = bmp("wide2.bmp", TexturedFrame(6300, 6, false));
    ASSERT_EQ(engine->Select({a, b}), SelectionOutcome::Sequence);
    EXPECT_EQ(state().frameWidth, 6216);
    EXPECT_EQ(state().frameHeight, 6);
    EXPECT_EQ(state().sourceWidth, 6300);
    EXPECT_EQ(state().FrameBitmap.width(), 6216);
    // Two oversized frames still give only one warning.
    ASSERT_EQ(host.countTitled("File warning"), 1u);
    EXPECT_EQ(host.messages[0].text, "BMP frames too large (max 6216x6216 !!!");  // the kind the frames are
    // Every later decode gives the clamped size too.
    DecodeFrame(ctx(), 1);
    EXPECT_EQ(state().frameWidth, 6216);
}

// A single grey image with colour already on keeps colour on and skips straight to stage 5.
TEST_F(SelectFramesTest, SingleGreyImageWithColourOnGoesStraightToStageFive) {
    controls().Colourstack.checked = true;
    const std::string one = bmp("moon.bmp", TexturedFrame(64, 48, false));
    ASSERT_EQ(engine->Select({one}), SelectionOutcome::SingleImage);
    ProcessingState& s = state();
    EXPECT_TRUE(s.singleImageMode);
    EXPECT_TRUE(controls().Colourstack.checked);
    EXPECT_EQ(s.WorkflowStage, 5);
    // The feature sits at the centre of the 64 by 48 frame.
    EXPECT_EQ(s.alignBox.feature, (Point{32, 24}));
    ASSERT_EQ(s.rankList.size(), 2u);
    // The rank list has its extra entry, and slot 1 holds frame 0 with key 1.
    EXPECT_EQ(s.rankList[1].frameIndex, 0);
    EXPECT_EQ(s.rankList[1].key, 1.0f);
    EXPECT_TRUE(s.stackSigma.empty());
    EXPECT_FALSE(controls().AlignallButton.visible);
    EXPECT_EQ(ctx().recent.names().size(), 1u);
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(SelectFramesTest, SingleColourImageSwitchesColourOn) {
    ASSERT_EQ(engine->Select({png("mars.png", TexturedFrame(64, 48, true))}), SelectionOutcome::SingleImage);
    EXPECT_TRUE(controls().Colourstack.checked);
    EXPECT_TRUE(controls().Colourprocess2.checked);
}

TEST_F(SelectFramesTest, ColourDecisionAsksOnMismatchAndCanTurnOnAutodetect) {
    const auto names = pngSequence(2, true);
    // The second argument is the answer to the "do not ask again" box, left unticked here.
    host.willAnswer(kNo, false);
    engine->Select(names);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].title, "Colourimage");
    EXPECT_EQ(host.questions[0].text, "Image seems to be in colour, process in colour ?");
    EXPECT_EQ(host.questions[0].checkBoxCaption, "Do not ask this again, autodetect colour/B-W ");
    EXPECT_FALSE(controls().Colourstack.checked);

    // Yes with the box ticked switches colour on and also turns on autodetect.
    host.willAnswer(kYes, true);
    engine->Select(names);
    EXPECT_TRUE(controls().Colourstack.checked);
    EXPECT_TRUE(controls().AutoDetectColour.checked);

    // Autodetect decides silently from now on, both ways.
    engine->Select(pngSequence(2, false));
    EXPECT_FALSE(controls().Colourstack.checked);
    EXPECT_EQ(host.questions.size(), 2u);
}

TEST_F(SelectFramesTest, GreyFramesWhileColourIsOnAskTheBlackAndWhiteQuestion) {
    controls().Colourstack.checked = true;
    // Colour is on but the frames are grey, so the black-and-white question is asked and yes turns
    // colour off.
    host.willAnswer(kYes);
    engine->Select(pngSequence(2, false));
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].title, "B/W image");
    EXPECT_EQ(host.questions[0].text, "Image seems to be B/W, process in B/W ?");
    EXPECT_FALSE(controls().Colourstack.checked);
}

TEST_F(SelectFramesTest, BatchModeTakesTheFallbackWithoutAsking) {
    // In batch mode, colour frames switch colour on without any question.
    state().batchMode = true;
    engine->Select(pngSequence(2, true));
    EXPECT_TRUE(host.questions.empty());
    EXPECT_TRUE(controls().Colourstack.checked);
}

TEST_F(SelectFramesTest, PointsFilesAndProjectOfTheSourceAreOffered) {
    const auto names = pngSequence(2);
    // f0.cap and F0_second.CAP match the first frame's name regardless of case, other.cap does
    // not, and f0.C5P is the project.
    dir.write("f0.cap", "x");
    dir.write("F0_second.CAP", "x");
    dir.write("f0.C5P", "x");
    dir.write("other.cap", "x");
    engine->Select(names);
    EXPECT_EQ(controls().CAPlist.items.size(), 2u);
    EXPECT_EQ(controls().CAPlistLabel.caption, "Alignpointfiles:2");
    EXPECT_TRUE(controls().ProjectLoad.enabled);
    EXPECT_TRUE(controls().ProjectMenu.checked);
}

TEST_F(SelectFramesTest, SixteenBitPngKeepsHighTimes255PlusLowInTheWideFrame) {
    Image48 wide(3, 2);
    // High byte 200 and low byte 10 are stored as the 16-bit value 51210.
    wide.pixel(1, 1)[0] = (200 << 8) | 10;
    wide.pixel(1, 1)[1] = 0xFFFF;
    const auto p = dir / "deep.png";
    WritePng16(p, wide, 3, 2, "test");
    const auto p2 = dir / "deep2.png";
    WritePng16(p2, wide, 3, 2, "test");
    ASSERT_EQ(engine->Select({p.string(), p2.string()}), SelectionOutcome::Sequence);
    ProcessingState& s = state();
    EXPECT_TRUE(s.wide16);
    // The wide frame is one column and one row larger than the 3 by 2 picture.
    EXPECT_EQ(s.WideFrame.width(), 4);
    EXPECT_EQ(s.WideFrame.height(), 3);
    // The wide frame keeps high × 255 + low: 200 × 255 + 10 = 51010.
    EXPECT_EQ(s.WideFrame.pixel(1, 1)[0], 200 * 255 + 10);
    EXPECT_EQ(s.WideFrame.pixel(1, 1)[1], 65280);  // 255 × 255 + 255
    EXPECT_EQ(s.WideFrame.pixel(3, 2)[0], 0);       // the spare row and column are zero
    EXPECT_EQ(s.FrameBitmap.pixel(1, 1)[2], 200);   // the bitmap takes the high byte
}

TEST_F(SelectFramesTest, NamesOfAnotherTypeGetNoFrameSlot) {
    const auto names = pngSequence(2);
    const auto stray = dir.write("notes.txt", "hello");
    // The text file between the frames is dropped, so names[1] moves into slot 1.
    ASSERT_EQ(engine->Select({names[0], stray.string(), names[1]}), SelectionOutcome::Sequence);
    EXPECT_EQ(state().frameCount, 2);
    EXPECT_EQ(state().FrameNameTable[1], names[1]);
}

TEST_F(SelectFramesTest, MoreNamesThanTheTableHoldsAreCutWithTheFrameLimitMessage) {
    // Only frame 0 is read during selection, so the other names need not exist.
    std::vector<std::string> names = pngSequence(1);
    // 1 real frame plus 50004 more names, 50005 in all, above the 50000 limit.
    for (int i = 1; i < 50005; ++i) names.push_back((dir / ("n" + std::to_string(i) + ".png")).string());
    ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
    ASSERT_EQ(host.countTitled("Too many frames"), 1u);
    EXPECT_EQ(host.messages[0].text, "Warning : maximum processing limit is 50000 frames ");
    // The list is cut at index 50000, giving 50001 frames and 50002 frame slots.
    EXPECT_EQ(state().lastFrameIndex, 50000);
    EXPECT_EQ(state().frameCount, 50001);
    EXPECT_EQ(state().frames.size(), 50002u);
    EXPECT_EQ(controls().Refframes.value, 50);  // half of the frames is not below 50
}

TEST(SourceTypes, ExtensionsChooseTheDialogType) {
    struct Case { const char* name; SourceType type; };
    const Case cases[] = {
        {"a.AVI", kTypeVideo}, {"a.mpg", kTypeVideo}, {"a.mpeg", kTypeVideo}, {"a.bmp", kTypeBmp},
        {"a.fit", kTypeFits},  {"a.FTS", kTypeFits},  {"a.fits", kTypeFits},  {"a.jpg", kTypeJpeg},
        {"a.tif", kTypeTiff},  {"a.tiff", kTypeTiff}, {"a.png", kTypePng},    {"a.ser", kTypeSer},
        {"a.CR2", kTypeRaw},   {"a.mrw", kTypeRaw},   {"a.dng", kTypeRaw},    {"a.cfl", kTypeFrameList},
        {"a.txt", kTypeUnknown}, {"noext", kTypeUnknown},
    };
    // Endings match regardless of case, and a name without an ending is unknown.
    for (const Case& c : cases) EXPECT_EQ(TypeFromExtension(c.name), c.type) << c.name;
}

TEST(SourceTypes, FrameListEndingsChooseTheKind) {
    struct Case { const char* name; SourceKind kind; bool known; };
    const Case cases[] = {
        {"/x/a.fits", SourceKind::Fits, true}, {"a.FIT", SourceKind::Fits, true}, {"a.fts", SourceKind::Fits, true},
        {"a.jpg", SourceKind::Jpeg, true},     {"a.tif", SourceKind::Tiff, true}, {"a.ser", SourceKind::Ser, true},
        {"a.png", SourceKind::Png, true},      {"a.nef", SourceKind::Raw, true},  {"a.crw", SourceKind::Raw, true},
        {"a.bmp", SourceKind::Bitmap, true},   {"a.xyz", SourceKind::Bitmap, false},
    };
    for (const Case& c : cases) {
        bool known = false;
        // A path before the name does not matter; an unknown ending falls back to Bitmap with
        // known left false.
        EXPECT_EQ(KindFromNameEnding(c.name, &known), c.kind) << c.name;
        EXPECT_EQ(known, c.known) << c.name;
    }
}

}  // namespace
}  // namespace corvane
