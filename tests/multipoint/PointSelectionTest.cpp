// Which frames each alignment point stacks, resetting the points' shifts, and optimising
// every point on a generated sequence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "make-sample/Synth.h"
#include "multipoint/PointEditing.h"
#include "multipoint/PointOptimiser.h"
#include "multipoint/PointSelection.h"
#include "registration/Alignment.h"
#include "registration/Optimiser.h"
#include "registration/Ranking.h"
#include "support/AlignedPoints.h"
#include "support/EngineFixture.h"
#include "support/SampleFiles.h"

namespace corvane {
namespace {

// Fixture that fills the frame table and rank list directly, with no images, so acceptance can be
// checked against hand-set differences and qualities.
class PointSelectionTest : public test::EngineFixture {
protected:
    // A frame table of `frames` frames after a multipoint align run with `points` points,
    // the ranks in a shuffled frame order, every frame in.
    void MakeTable(int frames, int points) {
        ProcessingState& s = state();
        s.frameCount = frames;
        s.lastFrameIndex = frames - 1;
        // The table gets one row more than the frames, and each frame gets points+1 slots: points
        // are numbered from 1, leaving slot 0 beside them.
        ResizeFrameTable(s, frames + 1);
        s.frames.setPointsPerFrame(points + 1);
        s.alignMethod = 1;
        s.alignPointCount = s.alignPoints.count = points;
        s.rankOrdered = true;
        // Rank r holds frame (r*7) % frames with a score that falls as r rises; with 4 frames the
        // ranks give frames 0, 3, 2, 1, a full permutation because 7 shares no factor with 4, 40
        // or 1.
        for (int r = 0; r < frames; ++r) s.rankList[r] = {(r * 7) % frames, float(frames - r)};
        for (int f = 0; f < frames; ++f) s.frames[f].alignDifference = 100;
        Controls& c = controls();
        // The slider's maximum is the last frame index, 39 for 40 frames.
        c.StackSlider.tag = c.StackSlider.maxValue = frames - 1;
    }
    PointResult& At(int f, int n) { return state().frames.point(f, n); }
};

TEST_F(PointSelectionTest, AFrameIsAcceptedByDifferenceAndInMultiQuantityAlsoByQuality) {
    MakeTable(1, 1);
    AlignmentPointSet& set = state().alignPoints;
    struct Case {
        const char* what;
        int mode;  // MultiAlign: 0 "Simple", 1 "Multi-Quantity"
        float differenceLimit, difference, quality;
        bool accepted;
    };
    // The exact-limit row shows both comparisons are inclusive; the not-measured rows are refused
    // in either mode even under a 2e7 limit, so that value is not treated as an ordinary large
    // difference.
    const Case cases[] = {
        {"Simple ignores the quality limit", 0, 50, 40, 0.1f, true},
        {"Simple: beyond the difference limit", 0, 50, 60, 0.9f, false},
        {"Multi-Quantity: below the quality limit", 1, 50, 40, 0.1f, false},
        {"Multi-Quantity: both limits met exactly", 1, 50, 50, 0.5f, true},
        {"not measured, Simple", 0, 2e7f, kDifferenceNotMeasured, 0.9f, false},
        {"not measured, Multi-Quantity", 1, 2e7f, kDifferenceNotMeasured, 0.9f, false},
    };
    // Only point 1's quality limit is set; the loop varies the mode and the difference limit.
    set.qualityLimit[1] = 0.5f;
    for (const Case& k : cases) {
        controls().MultiAlign.itemIndex = k.mode;
        set.differenceLimit[1] = k.differenceLimit;
        At(0, 1).difference = k.difference;
        At(0, 1).quality = k.quality;
        EXPECT_EQ(PointAcceptsFrame(state(), controls(), 0, 1), k.accepted) << k.what;
    }
}

TEST_F(PointSelectionTest, EveryPointKeepsAboutTheStackSizeInMultiQuantityMode) {
    constexpr int kFrames = 40, kPoints = 3, kStack = 10;
    MakeTable(kFrames, kPoints);
    uint32_t seed = 12345;
    // A fixed linear congruential generator gives the same values every run; the shift drops the
    // low bits, whose periods are short.
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int f = 0; f < kFrames; ++f)
        for (int n = 1; n <= kPoints; ++n) {
            At(f, n).quality = float(next() % 1000) / 1000;
            // About one difference in eight is marked not measured; the rest fall between 0 and
            // 99.9.
            At(f, n).difference = next() % 8 == 0 ? kDifferenceNotMeasured : float(next() % 1000) / 10;
        }
    Controls& c = controls();
    c.MultiAlign.itemIndex = 1;
    c.StackSlider.position = kStack;
    // The difference cut of the point graph leaves fewer candidates; the quality slider
    // makes up for it.
    for (int cut : {1000, 600}) {
        for (int n = 1; n <= kPoints; ++n) {
            AlignmentPointSet& set = state().alignPoints;
            set.qualitySliderPos[n] = c.StackSlider.maxValue;  // as the optimiser leaves it
            set.differenceSliderPos[n] = cut;
            // The graph is switched to point n before the difference change, so the rebuilt curve
            // and the cut belong to that point.
            c.Multi_Alignpt_graph.setValue(n);
            ChangeAlignpointstackgraph(ctx());
            Multi_DifSliderChange(ctx(), cut);
            int accepted = 0;
            for (int f = 0; f < kFrames; ++f) {
                const bool in = PointAcceptsFrame(state(), c, f, n);
                accepted += in;
                if (At(f, n).difference == kDifferenceNotMeasured) {
                    EXPECT_FALSE(in) << "frame " << f;
                }
            }
            EXPECT_NEAR(accepted, kStack, 1) << "point " << n << ", cut " << cut;
            // The quality slider's range is rebuilt to match the curve of the chosen point, one
            // position per entry.
            EXPECT_EQ(c.Multi_QualSlider.maxValue, BuildPointCurve(ctx(), n).size() - 1);
        }
    }
}

TEST_F(PointSelectionTest, ResetPutsTheAlignedShiftsBackExceptInFrameZero) {
    constexpr int kFrames = 4, kPoints = 3;
    struct Case {
        bool toFirst;
        DialogButton answer;
    };
    // Reset to each point's own aligned shift, reset to point 1's, and a declined question that
    // must leave everything as it was.
    for (const Case k : {Case{false, kYes}, Case{true, kYes}, Case{false, kNo}}) {
        MakeTable(kFrames, kPoints);
        for (int f = 0; f < kFrames; ++f)
            for (int n = 1; n <= kPoints; ++n) At(f, n) = {100 + f, 200 + n, 0, 0, 10 * f + n, -(10 * f + n)};
        host.willAnswer(k.answer);
        EXPECT_EQ(ResetAlignpoints(ctx(), k.toFirst), k.answer == kYes);
        for (int f = 0; f < kFrames; ++f)
            for (int n = 1; n <= kPoints; ++n) {
                // Frame 0 keeps its shifts even when the reset goes ahead.
                const bool reset = f > 0 && k.answer == kYes;
                const int m = k.toFirst ? 1 : n;
                EXPECT_EQ(At(f, n).dx, reset ? 10 * f + m : 100 + f) << "frame " << f << " point " << n;
                EXPECT_EQ(At(f, n).dy, reset ? -(10 * f + m) : 200 + n) << "frame " << f << " point " << n;
            }
    }
}

// Optimising every point with the classic (0) and the new (1) optimiser.
class PointOptimiserTest : public test::EngineFixture, public ::testing::WithParamInterface<int> {};

TEST_P(PointOptimiserTest, EveryPointKeepsOrLowersItsDifferenceAndTheSlotEndsAtPointOne) {
    constexpr int kFrames = 12, kPoints = 3;
    sample::SampleOptions o = test::SmallLunarOptions(7, 4);
    o.seeingMin = 0.8;
    o.seeingMax = 2.0;
    const sample::SampleSequence seq(o, kFrames);
    ProcessingState& s = state();
    Controls& c = controls();
    test::AlignAtMatrixPoints(*engine, dir, seq, kPoints);

    std::vector<double> before(kPoints + 1);
    for (int f = 0; f < kFrames; ++f)
        for (int n = 1; n <= kPoints; ++n) before[n] += s.frames.point(f, n).difference;
    c.Optimizerstyle.itemIndex = GetParam();
    ASSERT_TRUE(Call_optimize(ctx()));

    for (int n = 1; n <= kPoints; ++n) {
        double after = 0;
        for (int f = 0; f < kFrames; ++f) {
            const PointResult& p = s.frames.point(f, n);
            after += p.difference;
            // Each point's shift must land within one pixel of the rounded generated truth for its
            // frame.
            EXPECT_LE(std::abs(p.dx - std::lround(seq.truth(f).dx)), 1) << "frame " << f << " point " << n;
            EXPECT_LE(std::abs(p.dy - std::lround(seq.truth(f).dy)), 1) << "frame " << f << " point " << n;
        }
        // The tiny relative tolerance absorbs rounding in the float sums; the optimiser must never
        // worsen a point overall.
        EXPECT_LE(after, before[n] * (1 + 1e-6)) << "point " << n;
        EXPECT_GT(s.alignPoints.qualityLimit[n], 0) << "point " << n;  // its graph set the limit
    }
    // After optimising, slot 0 holds a copy of point 1's result in every frame.
    for (int f = 0; f < kFrames; ++f) {
        const PointResult& p0 = s.frames.point(f, 0);
        const PointResult& p1 = s.frames.point(f, 1);
        EXPECT_EQ(p0.dx, p1.dx);
        EXPECT_EQ(p0.dy, p1.dy);
        EXPECT_EQ(p0.difference, p1.difference);
    }
    // The align box ends at point 1's position.
    EXPECT_EQ(s.alignBox.feature, (Point{s.alignPoints[1].x, s.alignPoints[1].y}));
}

INSTANTIATE_TEST_SUITE_P(Styles, PointOptimiserTest, ::testing::Values(0, 1));

}  // namespace
}  // namespace corvane
