/*
 * Tests how frames are ranked by quality after alignment, and how that order drives the frame
 * checklist, stack slider, limit, difference cut-off, saved frame lists and stack preview. The
 * fixture's prepare writes tiny PNG frames, selects them, fills each frame's quality and
 * difference by hand and then calls RankAfterAlignment, so every test starts from a ranked table
 * without running an alignment. Each frame stores its own index in the red byte at (1, 1), so a
 * test can tell which frame a bitmap shows. order() reads the rank list back as frame indices.
 */
#include <gtest/gtest.h>

#include "input/PngFile.h"
#include "make-sample/Synth.h"
#include "registration/Alignment.h"
#include "registration/Ranking.h"
#include "stacking/Stacking.h"
#include "state/AtomicFile.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

// Ranking and limit on prepared results: the frame table is filled by hand, as an
// align run would leave it.
class RankingTest : public test::EngineFixture {
protected:
    // Selects n small PNG frames and gives frame i the quality q[i] and difference d[i].
    void prepare(const std::vector<float>& q, const std::vector<float>& d) {
        std::vector<std::string> names;
        Bitmap24 b(40, 30);
        for (size_t i = 0; i < q.size(); ++i) {
            // The red byte at (1, 1) carries the frame index i; the tests read
            // FrameBitmap.pixel(1, 1)[0] to learn which frame is displayed.
            b.setPixel(1, 1, static_cast<uint8_t>(i), 0, 0);
            // Names run f100, f101, … so that sorting by name, as FrameListSort does, gives back
            // frame order.
            const auto p = dir / ("f" + std::to_string(100 + i) + ".png");
            WritePng8(p, b, false, kPngFastCompression);
            names.push_back(p.string());
        }
        state().batchMode = true;
        ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
        ProcessingState& s = state();
        for (size_t i = 0; i < q.size(); ++i) {
            s.frames.point(i, 0).quality = q[i];
            s.frames.point(i, 0).difference = d[i];
            // The rank list starts in frame order; RankAfterAlignment reorders it by quality.
            s.rankList[i] = {static_cast<int>(i), q[i], 0, 0, 0};
        }
        s.WorkflowStage = 4;
        s.batchMode = false;
        RankAfterAlignment(ctx(), 0);
    }
    std::vector<int> order() {
        std::vector<int> f;
        // Ranks 0 through lastFrameIndex inclusive, each mapped to its frame index.
        for (int r = 0; r <= state().lastFrameIndex; ++r) f.push_back(state().rankList[r].frameIndex);
        return f;
    }
};

TEST_F(RankingTest, AfterAlignmentRowsFollowTheRankOrder) {
    prepare({0.5f, 0.9f, 0.5f, 0.7f, 0.1f}, {1, 2, 3, 4, 5});
    // Sorted by falling quality: 0.9 (frame 1), 0.7 (frame 3), then the two 0.5 frames 0 and 2 in
    // frame order, then 0.1 (frame 4).
    EXPECT_EQ(order(), (std::vector<int>{1, 3, 0, 2, 4}));  // equal qualities keep frame order
    EXPECT_TRUE(state().rankOrdered);
    EXPECT_EQ(state().selectedCount, 5);
    EXPECT_EQ(controls().Selected_FramesChecklist.lines[0].text, "f101.png");
    // The slider's maximum and tag are the last rank index, one less than the five frames that
    // LimitStack counts.
    EXPECT_EQ(controls().StackSlider.maxValue, 4);
    EXPECT_EQ(controls().StackSlider.tag, 4);
    EXPECT_EQ(controls().LimitStack.value, 5);
    const auto& quality = controls().RegistrationGraph.seriesNamed("Quality");
    // The quality series is scaled by the best quality, so rank 1 shows 0.7 / 0.9.
    EXPECT_NEAR(quality.values[1], 0.7 / 0.9, 1e-6);

    ChangePreviewSlider(ctx(), 1);
    // Preview rank 1 is frame 3, shown one-based as "Frame (4)"; ranks 0 and 1 make a stack size
    // of 2.
    EXPECT_EQ(controls().Frames.caption, "Frame (4) :  (stacksize 2 / 5) [Low quality 76.9 %]");
    EXPECT_EQ(controls().RegistrationGraph.foot, "Frame 4 Quality =0.70000");
    EXPECT_EQ(state().FrameBitmap.pixel(1, 1)[0], 3);  // frame 3 is shown
}

TEST_F(RankingTest, LimitKeepsTheRanksUpToThePreview) {
    // Rank order here is 1, 3, 0, 2, 4, so preview rank 2 is frame 0.
    prepare({0.5f, 0.9f, 0.4f, 0.7f, 0.1f}, {1, 2, 3, 4, 5});
    ChangePreviewSlider(ctx(), 2);
    Setlimit(ctx());
    ProcessingState& s = state();
    EXPECT_EQ(s.batchRecording.back(), "LIMIT 2");
    EXPECT_EQ(s.limitIndex, 2);
    EXPECT_EQ(s.WorkflowStage, 5);
    EXPECT_EQ(s.TabLimit, 2);
    // Frames 1, 3, 0 stay; 2 and 4 are out.
    EXPECT_EQ(s.frames[1].excluded + s.frames[3].excluded + s.frames[0].excluded, 0);
    EXPECT_EQ(s.frames[2].excluded, 1);
    EXPECT_EQ(s.frames[4].excluded, 1);
    // Checklist row 3 is rank 3, frame 2, which the limit excluded.
    EXPECT_FALSE(controls().Selected_FramesChecklist.lines[3].checked);
    EXPECT_EQ(controls().StackFramesList.lines.size(), 3u);
    EXPECT_EQ(controls().StackSlider.maxValue, 2);
    EXPECT_EQ(controls().Refframes.value, 1);
    EXPECT_FALSE(controls().AlignallButton.enabled);
    EXPECT_TRUE(controls().OptimizeButton.enabled);
    // u = 0.5 / 0.9: "Lowest quality" becomes round(20 u) · 5 − 5 = 50.
    EXPECT_EQ(controls().OptimizeQualitySpin.value, 50);
    EXPECT_EQ(controls().PreviewSlider.position, 0);
}

TEST_F(RankingTest, LimitAtTheFirstRankKeepsOneFrame) {
    prepare({0.5f, 0.9f, 0.4f}, {1, 2, 3});
    ChangePreviewSlider(ctx(), 0);
    Setlimit(ctx());
    EXPECT_EQ(state().limitIndex, 0);
    EXPECT_EQ(state().frames[1].excluded, 0);
    // Only rank 0 (frame 1) survives; the other two are excluded.
    EXPECT_EQ(state().frames[0].excluded + state().frames[2].excluded, 2);
    EXPECT_EQ(controls().Refframes.value, 0);
}

TEST_F(RankingTest, DifferenceCutOffCountsTheFramesWithinIt) {
    // Qualities fall with the frame index, so rank r is frame r and the differences by rank are 0,
    // 4, 2, 8, 6.
    prepare({0.9f, 0.8f, 0.7f, 0.6f, 0.5f}, {0, 4, 2, 8, 6});
    state().WorkflowStage = 5;
    controls().StackSlider.position = 3;  // ranks 0 .. 3
    struct Case { int cut; int count; };
    // D = the largest difference among ranks 0 .. Tag − 1 = 8.
    for (const Case c : {Case{1000, 4}, Case{0, 1}, Case{500, 3}, Case{250, 2}}) {
        controls().differencecutslider.position = c.cut;
        Set_Stackslider(ctx());
        EXPECT_EQ(state().stackCount, c.count) << "cut " << c.cut;
    }
    // With frame 2 (difference 2) excluded, the full cut keeps differences 0, 4 and 8.
    state().frames[2].excluded = 1;
    controls().differencecutslider.position = 1000;
    Set_Stackslider(ctx());
    EXPECT_EQ(state().stackCount, 3);
    EXPECT_EQ(controls().RxLabel4.caption, "Difference Cutoff (green line) (max =8.000) ( % 100)");
    EXPECT_EQ(controls().StatusBartext2.caption.rfind("Stacksize: 3 Low quality :", 0), 0u);

    LimitStackChange(ctx(), 99);  // above the usable ranks: back to all of them
    EXPECT_EQ(controls().StackSlider.position, 4);
    EXPECT_EQ(controls().LimitStack.value, 5);
}

TEST_F(RankingTest, FrameListChecksAndKeys) {
    prepare({0.5f, 0.9f, 0.4f}, {1, 2, 3});
    state().frames[2].dropped = 1;
    // Rank order is 1, 0, 2, so row r holds frame order()[r].
    FrameListCheck(ctx(), 0, false);  // row 0 is frame 1
    EXPECT_EQ(state().frames[1].excluded, 1);
    FrameListCheck(ctx(), 2, true);  // frame 2 is dropped: stays out
    EXPECT_EQ(state().frames[2].excluded, 1);
    EXPECT_FALSE(controls().Selected_FramesChecklist.lines[2].checked);
    // Check-all includes every frame again except the dropped one.
    FrameListCheckAll(ctx());
    EXPECT_EQ(state().frames[1].excluded, 0);
    EXPECT_EQ(state().frames[2].excluded, 1);
    EXPECT_EQ(controls().UseFramesign.colour, "green");
    FrameListCheckNone(ctx());
    EXPECT_EQ(state().selectedCount, 0);
    EXPECT_EQ(state().frames[0].excluded, 1);
    EXPECT_EQ(controls().UseFramesign.colour, "red");
}

TEST_F(RankingTest, FrameListFileRoundTripInRankOrder) {
    prepare({0.5f, 0.9f, 0.4f, 0.7f}, {1, 2, 3, 4});
    // Rank order is 1, 3, 0, 2; unchecking row 2 leaves frames 1, 3, 2.
    FrameListCheck(ctx(), 2, false);  // row 2 = frame 0
    const std::string list = (dir / "best.cfl").string();
    ASSERT_TRUE(SaveFrameList(ctx(), list));
    // The saved list holds the included frames' names in rank order, each ended by CRLF, and its
    // absolute path goes to the front of the recent list.
    const std::string expected = state().FrameNameTable[1] + "\r\n" + state().FrameNameTable[3] + "\r\n" +
                                 state().FrameNameTable[2] + "\r\n";
    EXPECT_EQ(ReadWholeFile(list), expected);
    EXPECT_EQ(ctx().recent.names().front(), std::filesystem::absolute(list).string());

    // An existing file is replaced only after a Yes.
    host.willAnswer(kNo);
    EXPECT_FALSE(SaveFrameList(ctx(), list));
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions.back().title, "File exists");

    ASSERT_EQ(engine->Select({list}), SelectionOutcome::Sequence);
    EXPECT_EQ(state().frameCount, 3);
    EXPECT_EQ(state().FrameBitmap.pixel(1, 1)[0], 1);  // frame 0 of the list is the old frame 1
    EXPECT_FALSE(state().rankOrdered);

    // "Add" appends another list's frames.
    ASSERT_TRUE(AddFrameList(ctx(), list));
    EXPECT_EQ(state().frameCount, 6);
    EXPECT_EQ(controls().Selected_FramesChecklist.lines.size(), 6u);
    EXPECT_EQ(controls().StackSlider.maxValue, 5);

    FrameListCheckNone(ctx());
    // Once every frame is unchecked, saving is refused with an "Empty framelist" message.
    EXPECT_FALSE(SaveFrameList(ctx(), (dir / "none.cfl").string()));
    EXPECT_EQ(host.messages.back().title, "Empty framelist");
    EmptyFrameList(ctx());
    EXPECT_TRUE(controls().Selected_FramesChecklist.lines.empty());
}

TEST_F(RankingTest, SortPutsNamesInOrderAndClearsTheRankOrder) {
    prepare({0.5f, 0.9f, 0.4f}, {1, 2, 3});
    FrameListSort(ctx());
    EXPECT_FALSE(state().rankOrdered);
    EXPECT_EQ(controls().Selected_FramesChecklist.lines[0].text, "f100.png");
    EXPECT_EQ(controls().Selected_FramesChecklist.lines[2].text, "f102.png");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The stack slider shows its rank's frame on the stack view, with the feature where it
// lies in that frame, until the next stack; the Align tab keeps its frame.
TEST_F(RankingTest, StackSliderShowsItsFrameUntilTheNextStack) {
    // Rank order is 1, 2, 0, so stack rank 1 is frame 2.
    prepare({0.5f, 0.9f, 0.7f}, {1, 2, 3});
    ProcessingState& s = state();
    s.alignBox.feature = {20, 15};
    s.frames.point(2, 0).dx = 3;
    s.frames.point(2, 0).dy = -2;
    ChangePreviewSlider(ctx(), 0);  // frame 1 on the Align tab
    const uint8_t alignMark = s.FrameBitmap.pixel(1, 1)[0];
    controls().StackSlider.position = 1;  // rank 1: frame 2
    ASSERT_TRUE(ShowStackSliderFrame(ctx()));
    EXPECT_EQ(s.stackPreviewFrame, 2);
    EXPECT_EQ(s.stackPreview.pixel(1, 1)[0], 2) << "the frame of rank 1";
    EXPECT_EQ(s.FrameBitmap.pixel(1, 1)[0], alignMark);
    ASSERT_EQ(s.stackPreviewPoints.size(), 1u);
    // The feature (20, 15) moved by frame 2's shift (3, −2).
    EXPECT_EQ(s.stackPreviewPoints[0], (Point{23, 13}));
    controls().StackSlider.tag = 2;
    ASSERT_TRUE(Stacking(ctx()));
    // A finished stack clears the preview frame to −1.
    EXPECT_EQ(s.stackPreviewFrame, -1);
}

}  // namespace
}  // namespace corvane
