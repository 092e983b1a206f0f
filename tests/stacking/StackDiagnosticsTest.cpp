#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "multipoint/PointSelection.h"
#include "registration/Ranking.h"
#include "stacking/StackDiagnostics.h"
#include "stacking/Stacking.h"
#include "state/Rounding.h"
#include "support/AlignedPoints.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

// The diagnostics on stacks of prepared registration results: frames written as PNG
// files, shifts and qualities set by hand as alignment and ranking would.
class StackDiagnosticsTest : public test::EngineFixture {
protected:
    struct FrameSpec {
        Bitmap24 image;
        int dx = 0, dy = 0;
        float quality = 1;
    };

    // A grey frame whose pixel (x, y) is (base + 3x + 2y) mod 200 + 20: every frame differs.
    static Bitmap24 Pattern(int w, int h, int base) {
        Bitmap24 b(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) std::memset(b.pixel(x, y), (base + 3 * x + 2 * y) % 200 + 20, 3);
        return b;
    }
    static Bitmap24 Flat(int w, int h, uint8_t v) {
        Bitmap24 b(w, h);
        std::memset(b.data(), v, b.byteSize());
        return b;
    }

    void prepare(const std::vector<FrameSpec>& frames) {
        std::vector<Bitmap24> images;
        for (const FrameSpec& f : frames) images.push_back(f.image);
        state().batchMode = true;
        ASSERT_EQ(engine->Select(writePngs(images)), SelectionOutcome::Sequence);
        ProcessingState& s = state();
        for (size_t i = 0; i < frames.size(); ++i) {
            PointResult& p = s.frames.point(i, 0);
            p.dx = frames[i].dx;
            p.dy = frames[i].dy;
            p.quality = frames[i].quality;
            p.difference = 0;
            s.rankList[i] = {static_cast<int>(i), frames[i].quality, 0, 0, 0};
        }
        s.WorkflowStage = 4;
        RankAfterAlignment(ctx(), 0);
        const int last = static_cast<int>(frames.size()) - 1;
        controls().StackSlider.maxValue = last;
        controls().StackSlider.position = last;
        controls().StackSlider.tag = last;
        s.limitIndex = last;
        FillStackFramesList(ctx());
    }
};

// The slice around the feature: the slider at 1 shows the first stacked frame there, at N
// the full stack; the window is trimmed where it leaves the stack.
TEST_F(StackDiagnosticsTest, SliceSliderRunsFromTheFirstFrameToTheFullStack) {
    std::vector<FrameSpec> frames;
    for (int i = 0; i < 50; ++i) frames.push_back({Pattern(120, 100, 7 * i), i % 3, (i / 3) % 2, 50.0f - i});
    prepare(frames);
    state().alignBox.feature = {60, 50};
    controls().CalculateStackSlice.checked = true;
    ASSERT_TRUE(Stacking(ctx()));
    ASSERT_EQ(state().stackSliceFilled, 50);
    const T2d_Varray full = state().stackSum[1];
    const double lum = 0.299 + 0.587 + 0.114;

    // Slider at 1: frame 0 (the first in file order) moved by its shift (0, 0).
    controls().stackSliceSlider.maxValue = 50;
    controls().stackSliceSlider.setPosition(1);
    stackSliceSliderChange(ctx());
    EXPECT_EQ(controls().StackSliceLabel.caption, "1");
    ASSERT_TRUE(stackSliceSliderChanged(ctx()));
    for (auto [x, y] : {std::pair{60, 50}, {0, 0}, {119, 99}, {100, 20}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(state().stackSum[c][x][y], std::round(((3 * x + 2 * y) % 200 + 20) * lum), 1e-4)
                << x << "," << y;

    // Slider at 50: the full stack inside the cells every frame reached (rounding to bytes aside).
    controls().stackSliceSlider.setPosition(50);
    ASSERT_TRUE(stackSliceSliderChanged(ctx()));
    for (int x = 10; x <= 110; x += 5)
        for (int y = 5; y <= 95; y += 5) ASSERT_NEAR(state().stackSum[1][x][y], full[x][y], 0.5) << x << "," << y;
}

// A colour stack's slice keeps each colour: at 1 the first frame's red, green and blue.
TEST_F(StackDiagnosticsTest, ColourSliceKeepsItsColours) {
    std::vector<FrameSpec> frames;
    for (int i = 0; i < 3; ++i) {
        Bitmap24 b(64, 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                uint8_t* p = b.pixel(x, y);
                p[0] = static_cast<uint8_t>(40 + x + i);  // blue
                p[1] = static_cast<uint8_t>(90 + y);      // green
                p[2] = static_cast<uint8_t>(200 - x);     // red
            }
        frames.push_back({b, 0, 0, 3.0f - i});
    }
    prepare(frames);
    controls().Colourstack.checked = true;
    controls().CalculateStackSlice.checked = true;
    state().alignBox.feature = {32, 24};
    ASSERT_TRUE(Stacking(ctx()));
    controls().stackSliceSlider.setPosition(1);
    ASSERT_TRUE(stackSliceSliderChanged(ctx()));
    for (auto [x, y] : {std::pair{32, 24}, {5, 40}}) {
        EXPECT_EQ(state().stackSum[0][x][y], 200 - x);
        EXPECT_EQ(state().stackSum[1][x][y], 90 + y);
        EXPECT_EQ(state().stackSum[2][x][y], 40 + x);
        EXPECT_EQ(state().StackImage.pixel(x, y)[2], 200 - x);  // the view follows (range 0..255)
    }
    controls().stackSliceSlider.setPosition(3);
    ASSERT_TRUE(stackSliceSliderChanged(ctx()));
    EXPECT_NEAR(state().stackSum[2][10][10], 40 + 10 + 1, 1e-4);
}

// Without the option no slice is kept, and a slider move changes nothing.
TEST_F(StackDiagnosticsTest, NoSliceWithoutTheOption) {
    prepare({{Pattern(40, 40, 0)}, {Pattern(40, 40, 9)}});
    ASSERT_TRUE(Stacking(ctx()));
    EXPECT_TRUE(state().stackSlice.empty());
    EXPECT_FALSE(stackSliceSliderChanged(ctx()));
}

// A pixel reached by 30 of 100 frames is 30 % red where the best-covered pixel has 100;
// the master point carries the count the run recorded.
TEST_F(StackDiagnosticsTest, StackSizeViewIsRedByCoverage) {
    std::vector<FrameSpec> frames;
    for (int i = 0; i < 100; ++i) frames.push_back({Flat(40, 30, 100), i < 70 ? 5 : 0, 0});
    prepare(frames);
    state().alignBox.feature = {20, 15};
    ASSERT_TRUE(Stacking(ctx()));
    const StackSizeView view = MakeStackSizeView(ctx(), true);
    ASSERT_EQ(view.image.width(), 40);
    auto red = [&](int x, int y) { return static_cast<int>(view.image.pixel(x, y)[2]); };
    EXPECT_EQ(red(10, 10), 255);
    EXPECT_EQ(red(37, 10), 76);  // round(30 × 255 / 100)
    EXPECT_EQ(view.image.pixel(37, 10)[1], 0);
    EXPECT_EQ(view.image.pixel(37, 10)[0], 0);
    ASSERT_EQ(view.marks.size(), 1u);
    EXPECT_EQ(view.marks[0].x, 20);
    EXPECT_EQ(view.marks[0].count, 100);
    EXPECT_EQ(view.marks[0].number, 1);
    EXPECT_TRUE(MakeStackSizeView(ctx(), false).marks.empty());
}

// Unchecking a frame in the stack list and stacking again leaves it out; checking it
// again brings it back.
TEST_F(StackDiagnosticsTest, UncheckedFrameIsLeftOutOfTheNextStack) {
    prepare({{Flat(32, 32, 10), 0, 0, 4}, {Flat(32, 32, 20), 0, 0, 3}, {Flat(32, 32, 30), 0, 0, 2},
             {Flat(32, 32, 40), 0, 0, 1}});
    ASSERT_TRUE(Stacking(ctx()));
    EXPECT_EQ(state().StackFrameList, (std::vector<int32_t>{0, 1, 2, 3}));
    const int frame = FrameOfRow(ctx(), 1);
    StackFramesListClickCheck(ctx(), {}, 1);
    EXPECT_TRUE(state().frames[frame].excluded);
    EXPECT_FALSE(controls().Selected_FramesChecklist.lines[1].checked);
    ASSERT_TRUE(Stacking(ctx()));
    EXPECT_EQ(std::count(state().StackFrameList.begin(), state().StackFrameList.end(), frame), 0);
    EXPECT_EQ(state().StackFrameList.size(), 3u);
    StackFramesListDblClick(ctx(), {1});
    ASSERT_TRUE(Stacking(ctx()));
    EXPECT_EQ(state().StackFrameList.size(), 4u);
}

// The marks and the focus after the space bar or a box click, on a list of six rows.
TEST_F(StackDiagnosticsTest, CheckRulesOfTheStackList) {
    struct Case {
        const char* what;
        std::vector<int> selected;
        int focused;
        std::vector<bool> marks;  // afterwards
        int focus;
        bool multiSelect;
    };
    const std::vector<Case> cases = {
        {"focused row alone", {}, 1, {1, 0, 1, 1, 1, 1}, 2, false},
        {"selected rows and the focused one, each once", {0, 3}, 3, {0, 1, 1, 0, 1, 1}, 4, false},
        {"focused row among the last two keeps the focus", {}, 4, {1, 1, 1, 1, 0, 1}, 4, true},
        {"last row", {2}, 5, {1, 1, 0, 1, 1, 0}, 5, true},
        {"no focus: only the selected rows", {1, 2}, -1, {1, 0, 0, 1, 1, 1}, -1, true},
    };
    std::vector<FrameSpec> frames;
    for (int i = 0; i < 6; ++i) frames.push_back({Flat(16, 16, 50), 0, 0, 6.0f - i});
    prepare(frames);
    for (const Case& c : cases) {
        FrameListCheckAll(ctx());
        FillStackFramesList(ctx());
        controls().PCheck2.checked = true;
        const StackListFocus focus = StackFramesListClickCheck(ctx(), c.selected, c.focused);
        for (int r = 0; r < 6; ++r) {
            EXPECT_EQ(controls().StackFramesList.lines[r].checked, c.marks[r]) << c.what << " row " << r;
            EXPECT_EQ(state().frames[FrameOfRow(ctx(), r)].excluded != 0, !c.marks[r]) << c.what << " row " << r;
        }
        EXPECT_EQ(focus.focused, c.focus) << c.what;
        EXPECT_EQ(focus.multiSelect, c.multiSelect) << c.what;
        EXPECT_EQ(controls().PCheck2.checked, c.multiSelect) << c.what;
    }
    // A dropped frame stays out whatever its box says.
    FrameListCheckAll(ctx());
    FillStackFramesList(ctx());
    const int dropped = FrameOfRow(ctx(), 2);
    state().frames[dropped].dropped = 1;
    state().frames[dropped].excluded = 1;
    controls().StackFramesList.lines[2].checked = false;
    StackFramesListDblClick(ctx(), {2});
    EXPECT_FALSE(controls().StackFramesList.lines[2].checked);
    EXPECT_TRUE(state().frames[dropped].excluded);
}

// A click moves the stack slider to the rank.
TEST_F(StackDiagnosticsTest, ClickMovesTheStackSlider) {
    std::vector<FrameSpec> frames;
    for (int i = 0; i < 5; ++i) frames.push_back({Flat(16, 16, 50), 0, 0, 5.0f - i});
    prepare(frames);
    StackFramesListClick(ctx(), 3);
    EXPECT_EQ(controls().StackSlider.position, 3);
    StackFramesListClick(ctx(), 9);  // no such row
    EXPECT_EQ(controls().StackSlider.position, 3);
}

// "Show Stacking" shows each frame as it is added, with its feature moved by its shift,
// and nothing once the run is over; the stack graph comes back after the run.
TEST_F(StackDiagnosticsTest, ShowStackingShowsTheFramesWhileTheRunLasts) {
    prepare({{Flat(32, 32, 10), 2, 1}, {Flat(32, 32, 20), 0, 0}, {Flat(32, 32, 30), -1, 3}});
    state().alignBox.feature = {16, 16};
    controls().ShowStacking.checked = true;
    controls().Showstackgraph.checked = true;
    std::vector<int> seen;
    std::vector<Point> points;
    host.onPump = [&] {
        if (state().stackingLiveFrames == 0) return;
        seen.push_back(state().stackingLiveFrames);
        points.push_back(state().stackingLivePoints.at(0));
        EXPECT_EQ(state().stackingLiveImage.width(), 32);
    };
    state().batchMode = false;
    ASSERT_TRUE(Stacking(ctx()));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 3);
    EXPECT_EQ(points.back(), (Point{15, 19}));
    EXPECT_EQ(state().stackingLiveFrames, 0);
    EXPECT_TRUE(controls().Showstackgraph.checked);

    // Off by default: nothing is rendered.
    seen.clear();
    controls().ShowStacking.checked = false;
    ASSERT_TRUE(Stacking(ctx()));
    EXPECT_TRUE(seen.empty());
}

// The single-point stack graph: the low panel with the difference curve, the quality
// marker at the slider's share of the width, the slider over every kept rank.
TEST_F(StackDiagnosticsTest, StackGraphOfOnePoint) {
    std::vector<FrameSpec> frames;
    for (int i = 0; i < 11; ++i) frames.push_back({Flat(16, 16, 50), 0, 0, 11.0f - i});
    prepare(frames);
    controls().StackSlider.maxValue = 4;
    controls().StackSlider.position = 4;
    const StackGraphLayout layout = ShowstackgraphClick(ctx());
    EXPECT_EQ(layout.height, 340);
    EXPECT_TRUE(layout.differenceCurve);
    EXPECT_FALSE(layout.perPoint);
    EXPECT_EQ(controls().StackSlider.maxValue, 10);
    EXPECT_NEAR(layout.qualityMarker, 4 / 10.001, 1e-9);
}

// With alignment points: the tall panel without the difference curve, every point's graph
// built in turn (the last one stays), the stack slider over its frames; the stack-size
// view draws the master and each checked point with the frames that reached it, and the
// slice is recorded around point 1.
TEST_F(StackDiagnosticsTest, StackGraphAndStackSizeWithAlignmentPoints) {
    const sample::SampleSequence seq(test::SmallLunarOptions(5, 3), 8);
    test::AlignAtMatrixPoints(*engine, dir, seq, 2);
    ProcessingState& s = state();
    Controls& c = controls();
    const StackGraphLayout layout = ShowstackgraphClick(ctx());
    EXPECT_EQ(layout.height, 650);
    EXPECT_FALSE(layout.differenceCurve);
    EXPECT_TRUE(layout.perPoint);
    EXPECT_EQ(c.Multi_Alignpt_graph.maxValue, 2);
    EXPECT_EQ(c.Multi_Alignpt_graph.intValue(), 2);
    EXPECT_EQ(c.StackSlider.maxValue, BuildPointCurve(ctx(), 2).size() - 1);
    EXPECT_GT(s.alignPoints.qualityLimit[1], 0);  // point 1's graph set its limit too

    c.CalculateStackSlice.checked = true;
    ASSERT_TRUE(Stacking(ctx()));
    EXPECT_EQ(s.stackSliceCentre, (Point{s.alignPoints[1].x, s.alignPoints[1].y}));
    EXPECT_GT(s.stackSliceFilled, 0);
    c.Alignmentpointlist.lines.resize(2);
    c.Alignmentpointlist.lines[1].checked = false;  // point 2 unchecked: not drawn
    const StackSizeView view = MakeStackSizeView(ctx(), true);
    ASSERT_EQ(view.marks.size(), 2u);
    EXPECT_EQ(view.marks[1].number, 2);
    EXPECT_EQ(view.marks[1].x, s.alignPoints[1].x);
    EXPECT_EQ(view.marks[1].boxSize, 64);
    EXPECT_EQ(view.marks[1].count, RoundInt(s.stackWeight[s.alignPoints[1].x][s.alignPoints[1].y]));
    EXPECT_GT(view.marks[1].count, 0);
}

}  // namespace
}  // namespace corvane
