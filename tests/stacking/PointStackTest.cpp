// Stacking at alignment points: on generated lunar frames bent by a known local field the
// stack is closer to the sharp truth than the stack of the whole frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "multipoint/PointEditing.h"
#include "multipoint/PointSelection.h"
#include "multipoint/PointsFile.h"
#include "registration/Alignment.h"
#include "registration/Ranking.h"
#include "stacking/PointStack.h"
#include "stacking/Stacking.h"
#include "support/EngineFixture.h"
#include "support/Frames.h"
#include "support/SampleFiles.h"

namespace corvane {
namespace {

// PSNR of the stack's green plane against the truth after the best gain and offset, over
// the interior (the frames' edges move in and out).
template <typename Value>
double PsnrOf(const Value& value, const sample::RgbImage& truth, int margin) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
    auto each = [&](auto&& f) {
        for (int y = margin; y < truth.height() - margin; ++y)
            for (int x = margin; x < truth.width() - margin; ++x) f(value(x, y), truth.pixel(x, y)[1]);
    };
    each([&](double v, double t) {
        sx += v;
        sy += t;
        sxx += v * v;
        sxy += v * t;
        ++n;
    });
    const double gain = (n * sxy - sx * sy) / (n * sxx - sx * sx), offset = (sy - gain * sx) / n;
    double se = 0;
    each([&](double v, double t) { se += (gain * v + offset - t) * (gain * v + offset - t); });
    return 10 * std::log10(255.0 * 255.0 / (se / n));
}

double PsnrAgainst(const ProcessingState& s, const sample::RgbImage& truth, int margin) {
    return PsnrOf([&](int x, int y) { return s.stackSum[1][x][y]; }, truth, margin);
}

// The same for a stack drizzled onto a 2× grid: cells 2x and 2x + 1 hold frame pixel x.
double HalvedPsnrAgainst(const ProcessingState& s, const sample::RgbImage& truth, int margin) {
    const T2d_Varray& g = s.stackSum[1];
    return PsnrOf([&](int x, int y) {
        return (g[2 * x][2 * y] + g[2 * x + 1][2 * y] + g[2 * x][2 * y + 1] + g[2 * x + 1][2 * y + 1]) / 4.0;
    }, truth, margin);
}

class PointStack : public test::EngineFixture {};

TEST_F(PointStack, PointsStackSharperThanTheWholeFrame) {
    sample::SampleOptions o;
    o.scene = sample::SceneKind::Moon;
    o.width = 320;
    o.height = 240;
    o.colour = false;
    o.seed = 5;
    o.jitter = 4;
    o.seeingMin = 0.6;
    o.seeingMax = 1.6;
    o.noise = 2;
    o.distortion = 1.0;
    o.distortionScale = 30;
    constexpr int kFrames = 24, kKeep = 8;
    const sample::SampleSequence seq(o, kFrames);
    sample::RgbImage truth;
    seq.scene().Render(0, 0, truth);
    ProcessingState& s = state();
    Controls& c = controls();
    s.batchMode = true;
    ASSERT_EQ(engine->Select(test::WriteSamplePngs(dir, seq, true)), SelectionOutcome::Sequence);

    // The whole frame at one box.
    c.TaperAlignbox.checked = true;
    Change_FFTGroup(ctx(), 2);
    ChangePreviewSlider(ctx(), 0);
    ASSERT_TRUE(ChooseFeature(ctx(), 160, 120));
    ASSERT_TRUE(AlignAll(ctx()));
    ChangePreviewSlider(ctx(), kKeep - 1);
    Setlimit(ctx());
    c.StackSlider.position = c.StackSlider.tag = s.limitIndex;
    ASSERT_TRUE(Stacking(ctx()));
    const double whole = PsnrAgainst(s, truth, 24);

    // Alignment points on the detail, each keeping its own best frames.
    Change_alignmethod(ctx(), 1);
    Change_FFTGroup(ctx(), 1);
    c.MaxDist.setValue(40);
    c.PointsFollowMaster.checked = c.PointsMeasureTwice.checked = true;
    c.Misalignwarning.checked = false;
    ChangePreviewSlider(ctx(), 0);
    NewestimateAlignpoints(ctx());
    MakePointMaster(ctx(), StrongestPoint(s, s.FrameBitmap));
    ASSERT_GE(s.alignPoints.count, 6);
    ASSERT_TRUE(AlignAll(ctx()));
    ASSERT_TRUE(PointStackApplies(ctx()));
    ChangePreviewSlider(ctx(), kFrames - 1);
    Setlimit(ctx());
    c.StackSlider.tag = s.limitIndex;
    c.StackSlider.position = kKeep - 1;
    SetEveryPointsLimits(ctx());
    c.Seams.checked = true;
    ASSERT_TRUE(Stacking(ctx()));
    const double points = PsnrAgainst(s, truth, 24);
    EXPECT_GT(points, whole + 0.3) << "points " << points << " dB, whole frame " << whole << " dB";

    // Drizzled at the points onto a 2× grid: as sharp, pixel for pixel, as the points' stack.
    c.Drizzle2.checked = true;
    c.Drizzlefact.value = 2;
    ASSERT_TRUE(Stacking(ctx()));
    ASSERT_EQ(s.workWidth, 2 * 320 - 1);
    const double drizzled = HalvedPsnrAgainst(s, truth, 24);
    std::printf("whole frame %.2f dB, points %.2f dB, drizzled at points %.2f dB\n", whole, points, drizzled);
    EXPECT_GT(drizzled, whole + 0.3) << "drizzled at points " << drizzled << " dB, whole frame " << whole << " dB";
    EXPECT_GT(drizzled, points - 0.5) << "drizzled at points " << drizzled << " dB, points " << points << " dB";
}

TEST_F(PointStack, SavedPointsGiveTheSameStackAgain) {
    sample::SampleOptions o;
    o.scene = sample::SceneKind::Moon;
    o.width = 240;
    o.height = 180;
    o.colour = false;
    o.distortion = 1.0;
    o.distortionScale = 30;
    const sample::SampleSequence seq(o, 10);
    ProcessingState& s = state();
    Controls& c = controls();
    s.batchMode = true;
    ASSERT_EQ(engine->Select(test::WriteSamplePngs(dir, seq, true)), SelectionOutcome::Sequence);
    Change_alignmethod(ctx(), 1);
    Change_FFTGroup(ctx(), 1);
    ChangePreviewSlider(ctx(), 0);
    NewestimateAlignpoints(ctx());
    ASSERT_GE(s.alignPoints.count, 2);
    const auto path = dir / "points.cap";
    ASSERT_TRUE(SavePointsFile(ctx(), path, false));
    auto stack = [&] {
        EXPECT_TRUE(AlignAll(ctx()));
        ChangePreviewSlider(ctx(), 9);
        Setlimit(ctx());
        c.StackSlider.tag = s.limitIndex;
        c.StackSlider.position = 3;
        SetEveryPointsLimits(ctx());
        EXPECT_TRUE(Stacking(ctx()));
        const T2d_Varray& plane = s.stackSum[1];
        return std::vector<float>(plane.data(), plane.data() + static_cast<size_t>(plane.columns()) * plane.rows());
    };
    const std::vector<float> first = stack();

    ClearAlignmentpoints(ctx());
    ASSERT_TRUE(LOADCAP(ctx(), path));
    EXPECT_EQ(stack(), first);
}

TEST_F(PointStack, CellsTakeTheirNearestActivePoint) {
    // Two points at (100, 100) and (200, 100): cells left of x = 150 belong to point 1,
    // right of it to point 2, with the distance from that border; an unchecked point's
    // section goes to its neighbour.
    selectFrames({test::TexturedFrame(320, 240, false, 1), test::TexturedFrame(320, 240, false, 2)});
    Change_FFTGroup(ctx(), 1);
    Change_alignmethod(ctx(), 1);
    ASSERT_TRUE(AddPointAtFeature(ctx(), 100, 100));
    ASSERT_TRUE(AddPointAtFeature(ctx(), 200, 100));
    state().alignPointCount = 2;
    state().frames.setPointsPerFrame(3);
    PointSections sections;
    BuildPointSections(ctx(), 320, 240, 0, 0, sections);
    EXPECT_EQ(sections.nearest[sections.at(140, 50)], 1);
    EXPECT_EQ(sections.nearest[sections.at(160, 200)], 2);
    EXPECT_EQ(sections.second[sections.at(160, 200)], 1);
    EXPECT_FLOAT_EQ(sections.border[sections.at(147, 80)], 3.0f);
    // The stack's expansion moves the cells, not the sections.
    BuildPointSections(ctx(), 330, 240, 10, 0, sections);
    EXPECT_EQ(sections.nearest[sections.at(155, 50)], 1);
    EXPECT_EQ(sections.nearest[sections.at(165, 50)], 2);
    state().alignPoints[2].active = false;
    BuildPointSections(ctx(), 320, 240, 0, 0, sections);
    EXPECT_EQ(sections.nearest[sections.at(300, 100)], 1);
    EXPECT_EQ(sections.second[sections.at(300, 100)], 0);
}

}  // namespace
}  // namespace corvane
