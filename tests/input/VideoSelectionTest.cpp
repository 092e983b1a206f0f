/*
 * Checks how a selection of AVI files becomes one continuous frame range in ProcessingState, and
 * how DecodeFrame then finds the file and local frame for a global index. The fixture's avi helper
 * writes small files whose pixel (0, 0) first channel holds base plus the frame number, so a
 * decoded value shows which file and frame were read. Tests select through the engine in batch
 * mode, then call decode, alignment and stacking functions on the same context, so each step reads
 * the state the previous one left.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "input/DecodeFrame.h"
#include "input/PngFile.h"
#include "input/SourceReaders.h"
#include "input/VideoSelection.h"
#include "input/VideoSource.h"
#include "make-sample/Synth.h"
#include "registration/Alignment.h"
#include "registration/FrameMeasure.h"
#include "registration/Ranking.h"
#include "stacking/Stacking.h"
#include "state/Failure.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

class VideoSelectionTest : public test::EngineFixture {
protected:
    // A small AVI whose frame k shows the value (base + k) % 256 in pixel (0, 0).
    std::string avi(const std::string& name, int frames, int base, const std::vector<int>& dropped = {}) {
        const auto p = dir / name;
        AviWriter w(p, 16, 12, 25, false);
        Bitmap24 b(16, 12);
        for (int k = 0; k < frames; ++k) {
            // A listed index becomes an empty dropped sample, but k still counts it, so later
            // frames keep the value base + k and their numbers.
            if (std::find(dropped.begin(), dropped.end(), k) != dropped.end()) {
                w.addDropped();
                continue;
            }
            // The modulo keeps the value in a byte: base 200, frame 49 gives 249.
            b.setPixel(0, 0, static_cast<uint8_t>((base + k) % 256), 7, 9);
            w.add(b);
        }
        w.close();
        return p.string();
    }
};

TEST_F(VideoSelectionTest, SeveralAvisFormOneFrameRange) {
    // The names are passed out of name order and the files differ in length (250, 100 and 50
    // frames), so the expected ranges show both the sort and the running offsets.
    const std::string a = avi("b_second.avi", 250, 100), b = avi("a_first.avi", 100, 0), c = avi("c_third.avi", 50, 200);
    state().batchMode = true;
    ASSERT_EQ(engine->Select({a, b, c}), SelectionOutcome::Sequence);
    const ProcessingState& s = state();
    ASSERT_EQ(s.videoCount, 3);
    // Sorted by name: a_first, b_second, c_third.
    EXPECT_EQ(s.videoList[0].name, b);
    // a_first's 100 frames take 0..99, b_second's 250 follow at 100..349 and c_third's 50 at
    // 350..399.
    EXPECT_EQ(s.videoList[0].lastIndex, 99);
    EXPECT_EQ(s.videoList[1].firstIndex, 100);
    EXPECT_EQ(s.videoList[1].lastIndex, 349);
    EXPECT_EQ(s.videoList[2].firstIndex, 350);
    EXPECT_EQ(s.videoList[2].lastIndex, 399);
    EXPECT_EQ(s.frameCount, 400);
    EXPECT_EQ(s.sourceKind, SourceKind::Video);
    // List labels are one-based: global index 0 shows as "Frame 1".
    EXPECT_EQ(controls().Selected_FramesChecklist.lines[0].text, "Frame 1");
    EXPECT_EQ(controls().WindowCaption.caption.rfind("Corvane processing AVI: ", 0), 0u);

    DecodeFrame(ctx(), 120);  // frame 20 of the second file
    EXPECT_EQ(s.videoOffset, 100);
    PrepareAlignFrame(ctx(), 120, s.frameWidth, s.frameHeight);
    // After PrepareAlignFrame the caption shows the bare file name and the local number, 120 - 100
    // = 20.
    EXPECT_EQ(controls().WindowCaption.caption, "Corvane processing b_second.avi frame 20");
    EXPECT_EQ(s.FrameBitmap.pixel(0, 0)[0], 120);
    DecodeFrame(ctx(), 399);
    // Global 399 is c_third's local frame 49: (200 + 49) % 256 = 249.
    EXPECT_EQ(s.FrameBitmap.pixel(0, 0)[0], (200 + 49) % 256);
    EXPECT_THROW(DecodeFrame(ctx(), 400), Failure);
}

TEST_F(VideoSelectionTest, RangesAreCutToTheFrameLimitPerFile) {
    ProcessingState& s = state();
    s.videoCount = 2;
    s.videoList[0] = {"/v/b.avi", 2, 60000, 0, 0};
    s.videoList[1] = {"/v/a.avi", 1, 10, 0, 0};
    controls().MultipleAVIsortontime.checked = true;
    SortVideoList(ctx());
    EXPECT_EQ(s.videoList[0].name, "/v/a.avi");  // the older file first
    EXPECT_EQ(s.videoList[1].firstIndex, 10);
    // a.avi's 10 frames take 0..9, so b.avi starts at 10; its 60000 frames are cut to 50000,
    // ending at 50009.
    EXPECT_EQ(s.videoList[1].lastIndex, 10 + 49999);
}

TEST_F(VideoSelectionTest, ADroppedSampleMarksTheFrame) {
    const std::string a = avi("drop.avi", 6, 0, {3});
    state().batchMode = true;
    ASSERT_EQ(engine->Select({a}), SelectionOutcome::Sequence);
    DecodeFrame(ctx(), 2);
    EXPECT_FALSE(state().frameDropped);
    DecodeFrame(ctx(), 3);
    EXPECT_TRUE(state().frameDropped);
    EXPECT_EQ(state().frames[3].excluded, 1);
    EXPECT_EQ(state().frames[3].dropped, 1);
    DecodeFrame(ctx(), 4);
    // The dropped sample kept its slot, so frame 4 still shows the value 4 instead of the
    // numbering shifting down.
    EXPECT_EQ(state().FrameBitmap.pixel(0, 0)[0], 4);
}

// The same generated frames as an AVI and as a PNG sequence stack to the same image.
TEST_F(VideoSelectionTest, AnAviStacksLikeTheSamePngSequence) {
    sample::SampleOptions o;
    o.width = 160;
    o.height = 120;
    o.seed = 6;
    o.wholePixelShifts = true;
    const sample::SampleSequence seq(o, 12);
    std::vector<std::string> pngs;
    const auto aviPath = dir / "jup.avi";
    {
        AviWriter w(aviPath, 160, 120, 30, false);
        sample::RgbImage img;
        Bitmap24 b;
        for (int k = 0; k < 12; ++k) {
            seq.MakeFrame(k, img);
            sample::ToBitmap24(img, b);
            w.add(b);
            // Numbered from 100, so all twelve names have three digits and name order equals frame
            // order.
            const auto p = dir / ("jup" + std::to_string(100 + k) + ".png");
            WritePng8(p, b, false, kPngFastCompression);
            pngs.push_back(p.string());
        }
        w.close();
    }
    // Runs the same pipeline on either selection, so a difference in the result can only come from
    // how the frames were read; (80, 60) is the centre of the 160x120 frames.
    auto stackOf = [&](const std::vector<std::string>& files) {
        state().batchMode = true;
        controls().AutoDetectColour.checked = true;
        EXPECT_EQ(engine->Select(files), SelectionOutcome::Sequence);
        Change_FFTGroup(ctx(), 1);
        EXPECT_TRUE(ChooseFeature(ctx(), 80, 60));
        EXPECT_TRUE(AlignAll(ctx()));
        ChangePreviewSlider(ctx(), 5);
        Setlimit(ctx());
        controls().StackSlider.position = controls().StackSlider.tag = 5;
        EXPECT_TRUE(Stacking(ctx()));
        // The lambda returns Image48 by value, so the first result is a copy that the second run
        // cannot overwrite.
        return state().stackImage16;
    };
    const Image48 fromAvi = stackOf({aviPath.string()});
    const Image48 fromPng = stackOf(pngs);
    EXPECT_EQ(fromAvi, fromPng);
}

}  // namespace
}  // namespace corvane
