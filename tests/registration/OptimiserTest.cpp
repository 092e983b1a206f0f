// The optimiser's passes and the reference frame over the engine, on generated
// sequences whose true shifts are known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "input/BmpFile.h"
#include "make-sample/Synth.h"
#include "registration/Alignment.h"
#include "registration/Optimiser.h"
#include "registration/Ranking.h"
#include "registration/Reference.h"
#include "stacking/Stacking.h"
#include "support/EngineFixture.h"
#include "support/SampleFiles.h"

namespace corvane {
namespace {

class OptimiserTest : public test::EngineFixture {
protected:
    static constexpr int kW = 240, kH = 180;

    // Generates, selects, aligns on the centre with a `box` box and keeps `keep` frames.
    void AlignAndLimit(const sample::SampleOptions& o, int frames, int box, int keep) {
        seq = std::make_unique<sample::SampleSequence>(o, frames);
        const auto names = test::WriteSamplePngs(dir, *seq, true);
        state().batchMode = true;
        ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
        controls().RedLRGBSlider.position = 0;  // green only: the stack keeps the picture's scale
        controls().GreenLRGBSlider.position = 1000;
        controls().BLueLRGBSlider.position = 0;
        int item = 0;
        while ((32 << item) < box) ++item;
        Change_FFTGroup(ctx(), item);
        ASSERT_TRUE(ChooseFeature(ctx(), kW / 2, kH / 2));
        ASSERT_TRUE(AlignAll(ctx()));
        ChangePreviewSlider(ctx(), keep - 1);
        Setlimit(ctx());
        controls().StackSlider.position = controls().StackSlider.tag = keep - 1;
    }

    // Share of the kept frames whose shift is the true whole-pixel shift.
    double ShareAtTrueShift(int keep) {
        int right = 0;
        for (int r = 0; r < keep; ++r) {
            const int f = FrameOfRow(ctx(), r);
            const PointResult& p = state().frames.point(f, 0);
            right += p.dx == std::lround(seq->truth(f).dx) && p.dy == std::lround(seq->truth(f).dy);
        }
        return static_cast<double>(right) / keep;
    }

    double StackRmsAgainstTruth() {
        sample::RgbImage img;
        seq->scene().Render(0, 0, img);
        const T2d_Varray& g = state().stackSum[1];
        double sq = 0;
        int n = 0;
        for (int y = 12; y < kH - 12; ++y)
            for (int x = 12; x < kW - 12; ++x) {
                const double d = g[x][y] - img.pixel(x, y)[1];
                sq += d * d;
                ++n;
            }
        return std::sqrt(sq / n);
    }

    std::unique_ptr<sample::SampleSequence> seq;
};

sample::SampleOptions Seeing(uint64_t seed) {
    sample::SampleOptions o;
    o.width = 240;
    o.height = 180;
    o.colour = false;
    o.seed = seed;
    o.jitter = 7;
    o.wholePixelShifts = true;
    o.seeingMin = 1.0;
    o.seeingMax = 3.5;
    o.noise = 6;
    return o;
}

// The headless chain: align, limit, a reference from the best frames, optimise, stack.
TEST_F(OptimiserTest, RecoversTheTrueShiftsAndStacksAtLeastAsWell) {
    constexpr int kFrames = 60, kKeep = 40;
    sample::SampleOptions o = Seeing(23);
    o.noise = 14;
    o.seeingMax = 4.5;
    AlignAndLimit(o, kFrames, 128, kKeep);
    const double alignedShare = ShareAtTrueShift(kKeep);
    ASSERT_TRUE(Stacking(ctx()));
    const double alignedRms = StackRmsAgainstTruth();

    controls().Refframes.value = 20;
    ASSERT_TRUE(Make_Reference(ctx()));
    ASSERT_TRUE(New_OptimizeandStack(ctx()));
    const double optimisedShare = ShareAtTrueShift(kKeep);
    const double optimisedRms = StackRmsAgainstTruth();
    std::printf("frames at the true shift: alignment %.1f %%, with reference and optimiser %.1f %% (%d passes); "
                "stack rms against the truth %.3f -> %.3f\n",
                alignedShare * 100, optimisedShare * 100, state().passCount, alignedRms, optimisedRms);
    EXPECT_GE(optimisedShare, 0.98);
    EXPECT_LE(optimisedRms, alignedRms * 1.001);
}

// On resampled frames the optimiser compares the reference and the frames enlarged, so
// its shifts count resampled pixels and place the frames in half steps.
TEST_F(OptimiserTest, ResampledFramesAreSearchedInResampledPixels) {
    constexpr int kFrames = 24, kKeep = 16;
    sample::SampleOptions o = Seeing(31);
    o.wholePixelShifts = false;
    o.jitter = 4;
    o.noise = 3;
    o.seeingMax = 2;
    AlignAndLimit(o, kFrames, 64, kKeep);
    controls().Resampled.checked = true;
    controls().ResampleSpin.value = 2;
    ASSERT_TRUE(New_OptimizeandStack(ctx()));
    EXPECT_EQ(state().shiftGrid, 2.0);
    // The reference (the best frame) has a shift of its own against frame 0: errors are
    // measured about their mean.
    std::vector<double> ex, ey;
    for (int r = 0; r < kKeep; ++r) {
        const int f = FrameOfRow(ctx(), r);
        const PointResult& p = state().frames.point(f, 0);
        ex.push_back(p.dx - 2 * seq->truth(f).dx);
        ey.push_back(p.dy - 2 * seq->truth(f).dy);
    }
    auto mean = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); };
    const double mx = mean(ex), my = mean(ey);
    int halfStep = 0;
    for (int i = 0; i < kKeep; ++i) halfStep += std::abs(ex[i] - mx) <= 0.75 && std::abs(ey[i] - my) <= 0.75;
    EXPECT_GE(halfStep, kKeep - 1) << "frames within a resampled pixel of the true shift";
    EXPECT_EQ(state().workWidth, 2 * kW - 1);

    // Aligning again counts frame pixels.
    ASSERT_TRUE(AlignAll(ctx()));
    EXPECT_EQ(state().shiftGrid, 1.0);
}

TEST_F(OptimiserTest, ASecondPassRunsOnlyWhenTheFirstGainedEnough) {
    AlignAndLimit(Seeing(5), 16, 64, 10);
    controls().OptimizeSpin.setValue(50);
    // Alignment differences far above what the search finds: the first pass more than
    // halves the total, so a second one runs, which finds nothing better and ends it.
    for (int f = 0; f < 16; ++f) state().frames[f].alignDifference = 1e6f;
    ASSERT_TRUE(OptimizeandStack(ctx()));
    EXPECT_EQ(state().passCount, 2);

    // Differences nothing can beat: the total does not fall, one pass only.
    for (int f = 0; f < 16; ++f) state().frames[f].alignDifference = 1e-6f;
    ASSERT_TRUE(OptimizeandStack(ctx()));
    EXPECT_EQ(state().passCount, 1);
}

TEST_F(OptimiserTest, ReferenceFromTheBestFramesKeepsTheSelection) {
    sample::SampleOptions o = Seeing(9);
    o.noise = 3;
    AlignAndLimit(o, 80, 64, 70);
    // Some kept frames were switched off by hand; the reference stack must not change that.
    state().frames[FrameOfRow(ctx(), 3)].excluded = 1;
    state().frames[FrameOfRow(ctx(), 20)].excluded = 1;
    std::vector<uint8_t> before;
    for (int f = 0; f < 80; ++f) before.push_back(state().frames[f].excluded);

    controls().Refframes.value = 500;  // more than the kept frames: taken down to them
    RefframesChange(ctx());
    EXPECT_EQ(controls().Refframes.value, 70);
    controls().Refframes.value = 50;
    ASSERT_TRUE(Make_Reference(ctx()));
    EXPECT_EQ(state().stackedFrames, 48);  // ranks 0 .. 49 less the two switched off
    EXPECT_TRUE(state().referenceRenewed);
    EXPECT_FALSE(state().creatingReference);
    EXPECT_NE(std::find(state().batchRecording.begin(), state().batchRecording.end(), "LIMIT 69"),
              state().batchRecording.end());
    EXPECT_NE(std::find(state().batchRecording.begin(), state().batchRecording.end(), "CREATEREF 50"),
              state().batchRecording.end());
    for (int f = 0; f < 80; ++f) EXPECT_EQ(state().frames[f].excluded, before[f]) << f;
    EXPECT_EQ(controls().StackSlider.maxValue, 69);
    EXPECT_EQ(controls().differencecutslider.position, 1000);
    for (int r = 0; r < 70; ++r) EXPECT_EQ(state().frames.point(FrameOfRow(ctx(), r), 0).difference, kDifferenceNotMeasured);

    // The next run measures every frame against the new reference.
    ASSERT_TRUE(New_OptimizeandStack(ctx()));
    EXPECT_LT(state().frames.point(FrameOfRow(ctx(), 0), 0).difference, kDifferenceNotMeasured);
}

TEST_F(OptimiserTest, ReferenceFileOfAnotherSizeIsRefused) {
    AlignAndLimit(Seeing(2), 6, 64, 6);
    Bitmap24 small(kW - 40, kH);
    WriteBmp24(dir / "small.bmp", small);
    EXPECT_FALSE(LoadReference(ctx(), (dir / "small.bmp").string()));
    EXPECT_FALSE(state().useReferenceFile);
    ASSERT_FALSE(host.overlays.empty());
    EXPECT_EQ(host.overlays.back().text, "Referenceframe is not the same dimensions as the other frames");

    Bitmap24 right(kW, kH);
    right.setPixel(1, 1, 9, 9, 9);
    WriteBmp24(dir / "right.bmp", right);
    ASSERT_TRUE(LoadReference(ctx(), (dir / "right.bmp").string()));
    EXPECT_EQ(controls().UseReference.caption, "Reference:right.bmp");
    ShowPreviewFrame(ctx(), 0);
    EXPECT_EQ(state().FrameBitmap, right);
    EXPECT_EQ(controls().StatusBartext2.caption, "REFERENCEFRAME");
}

}  // namespace
}  // namespace corvane
