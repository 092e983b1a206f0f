#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "input/PngFile.h"
#include "make-sample/Synth.h"
#include "registration/Alignment.h"
#include "registration/Ranking.h"
#include "stacking/Stacking.h"
#include "support/EngineFixture.h"
#include "support/SampleFiles.h"

namespace corvane {
namespace {

// The whole chain on a generated sequence: align, keep the sharpest quarter, stack;
// compared with the generator's sharp, noise-free picture.
class StackQualityTest : public test::EngineFixture {
protected:
    static constexpr int kFrames = 60, kW = 240, kH = 180;

    double rmsAgainst(const Bitmap24& truth) {
        const T2d_Varray& g = state().stackSum[1];
        double sq = 0;
        int n = 0;
        // The border, where shifted frames leave gaps, is not judged.
        for (int y = 10; y < kH - 10; ++y)
            for (int x = 10; x < kW - 10; ++x) {
                const double d = g[x][y] - truth.pixel(x, y)[1];
                sq += d * d;
                ++n;
            }
        return std::sqrt(sq / n);
    }
    void stackRanks(int lastRank) {
        controls().StackSlider.position = controls().StackSlider.tag = lastRank;
        ASSERT_TRUE(Stacking(ctx()));
    }
};

TEST_F(StackQualityTest, BestQuarterBeatsThePlainMeanAndNearlyMatchesTrueShifts) {
    sample::SampleOptions o;
    o.width = kW;
    o.height = kH;
    o.colour = false;
    o.seed = 31;
    o.jitter = 6;
    o.wholePixelShifts = true;
    const sample::SampleSequence seq(o, kFrames);
    const std::vector<std::string> names = test::WriteSamplePngs(dir, seq, true);
    sample::RgbImage img;
    seq.scene().Render(0, 0, img);
    Bitmap24 truth;
    sample::ToBitmap24(img, truth);

    state().batchMode = true;
    ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
    // Green-only luminance so that the stack is on the picture's own scale.
    controls().RedLRGBSlider.position = 0;
    controls().GreenLRGBSlider.position = 1000;
    controls().BLueLRGBSlider.position = 0;
    Change_FFTGroup(ctx(), 2);
    ASSERT_TRUE(ChooseFeature(ctx(), kW / 2, kH / 2));
    ASSERT_TRUE(AlignAll(ctx()));
    const int keep = kFrames / 4;
    ChangePreviewSlider(ctx(), keep - 1);
    Setlimit(ctx());
    stackRanks(keep - 1);
    const double aligned = rmsAgainst(truth);

    // The same frames at their true shifts.
    for (int k = 0; k < kFrames; ++k) {
        state().frames.point(k, 0).dx = static_cast<int>(std::lround(seq.truth(k).dx));
        state().frames.point(k, 0).dy = static_cast<int>(std::lround(seq.truth(k).dy));
    }
    stackRanks(keep - 1);
    const double trueShifts = rmsAgainst(truth);

    // The plain mean of every frame, unshifted.
    for (int k = 0; k < kFrames; ++k) {
        state().frames[k].excluded = 0;
        state().frames.point(k, 0).dx = state().frames.point(k, 0).dy = 0;
        state().frames.point(k, 0).difference = 0;
    }
    stackRanks(kFrames - 1);
    const double plainMean = rmsAgainst(truth);

    std::printf("rms against the truth: best quarter aligned %.3f, true shifts %.3f, plain mean of all %.3f\n", aligned,
                trueShifts, plainMean);
    EXPECT_LT(aligned, plainMean);
    EXPECT_LT(aligned, trueShifts * 1.1);
}

}  // namespace
}  // namespace corvane
