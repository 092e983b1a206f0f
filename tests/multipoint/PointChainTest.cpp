// What follows the optimisation of the alignment points: their stack and the wavelet
// layers ("Optimize to Wavelet", "Optimize && Stack"), a stop on the way, and the
// warning of "Fast method".
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "make-sample/Synth.h"
#include "multipoint/PointEditing.h"
#include "multipoint/PointOptimiser.h"
#include "registration/Alignment.h"
#include "registration/Optimiser.h"
#include "registration/Ranking.h"
#include "stacking/PointStack.h"
#include "support/AlignedPoints.h"
#include "support/EngineFixture.h"
#include "support/SampleFiles.h"
#include "wavelets/WaveletStage.h"

namespace corvane {
namespace {

// Fixture with no SetUp of its own: each test calls AlignAtPoints first, which leaves the engine
// with points placed and aligned but nothing stacked.
class PointChainTest : public test::EngineFixture {
protected:
    // A generated lunar sequence aligned at three points and limited, ready to optimise.
    void AlignAtPoints() {
        const sample::SampleSequence seq(test::SmallLunarOptions(11, 3), 10);
        // Aligns the ten generated frames at three points laid out by the helper.
        test::AlignAtMatrixPoints(*engine, dir, seq, 3);
        const ProcessingState& s = state();
        // A failed ASSERT here ends only this helper, not the calling test. The two checks confirm
        // that point optimisation applies and that any stack seen later comes from the command
        // under test.
        ASSERT_TRUE(PointOptimisationApplies(s));
        ASSERT_EQ(s.stackedFrames, 0);
    }
};

// One row per way of starting the optimiser: the command, the two checkboxes that may chain it to
// stacking, and whether a stack is expected afterwards.
struct ChainCase {
    const char* name;
    bool (*command)(Context&);
    bool optimizeToWavelet;
    bool autoProcess;
    bool stacks;
};

class PointChainCases : public PointChainTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(PointChainCases, StacksAtThePointsAndComputesTheLayersOnlyWhenChained) {
    AlignAtPoints();
    const ChainCase& k = GetParam();
    ProcessingState& s = state();
    Controls& c = controls();
    // Stack_to_wavelet is on in every row, so whether the layers follow depends only on the
    // command and the two flags.
    c.MultiOptimtoWavelet.checked = k.optimizeToWavelet;
    c.AutoProcess.checked = k.autoProcess;
    c.Stack_to_wavelet.checked = true;
    ASSERT_TRUE(k.command(ctx()));

    // Only the OptimizeOnly row gets here: optimising alone must leave the stacked frame count at
    // zero.
    if (!k.stacks) {
        EXPECT_EQ(s.stackedFrames, 0);
        return;
    }
    // Stage 5 is where every stacking row must end, whichever command started it.
    EXPECT_EQ(s.WorkflowStage, 5);
    ASSERT_GT(s.stackedFrames, 1);
    EXPECT_TRUE(PointStackApplies(ctx()));
    // The layers were computed from this stack: the wavelet stage shows a picture of its size.
    EXPECT_FALSE(s.stackChanged);
    ASSERT_NE(ctx().wavelet, nullptr);
    EXPECT_EQ(ctx().wavelet->display.width(), StackWidth(s));
    EXPECT_EQ(ctx().wavelet->display.height(), StackHeight(s));
}

// The name generator turns each row's name into the test suffix, e.g.
// Commands/PointChainCases.StacksAtThePointsAndComputesTheLayersOnlyWhenChained/AutoProcess.
INSTANTIATE_TEST_SUITE_P(
    Commands, PointChainCases,
    ::testing::Values(ChainCase{"OptimizeToWavelet", Call_optimize, true, false, true},
                      ChainCase{"AutoProcess", Call_optimize, false, true, true},
                      ChainCase{"OptimizeOnly", Call_optimize, false, false, false},
                      ChainCase{"OptimizeAndStack", CALL_OPTIMIZE_STACK, false, false, true}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST_F(PointChainTest, StopDuringThePoints_NothingIsStacked) {
    AlignAtPoints();
    ProcessingState& s = state();
    controls().MultiOptimtoWavelet.checked = true;
    host.onPump = [&s] { s.cancelRequested = true; };  // Cancel pressed while the points are optimised
    // The first pump during optimisation raises the cancel flag, so the command returns false and
    // nothing is stacked even though optimise-to-wavelet is on.
    EXPECT_FALSE(Call_optimize(ctx()));
    EXPECT_EQ(s.stackedFrames, 0);
}

TEST_F(PointChainTest, FastMethod_WarnsOnlyBesideResamplingOrDrizzling) {
    struct Case {
        bool fast, resampled, drizzle, warns;
    };
    // Fast alone warns nothing; fast with either resampling or drizzling warns; the last row has
    // both on but fast off and stays silent.
    const Case cases[] = {{true, true, false, true},   {true, false, true, true}, {true, false, false, false},
                          {false, true, true, false}};
    for (const Case& k : cases) {
        Controls& c = controls();
        // Controls and messages persist across iterations, so each case clears the messages and
        // sets all three boxes itself.
        host.messages.clear();
        c.FastStack.checked = k.fast;
        c.Resampled.checked = k.resampled;
        c.Drizzle2.checked = k.drizzle;
        FastStackClick(ctx());
        // Names the case in failure output, since all cases run inside one test.
        const std::string where = "fast " + std::to_string(k.fast) + " resampled " + std::to_string(k.resampled) +
                                  " drizzle " + std::to_string(k.drizzle);
        ASSERT_EQ(host.messages.size(), k.warns ? 1u : 0u) << where;
        if (k.warns) {
            EXPECT_EQ(host.messages[0].title, "WARNING");
            EXPECT_EQ(host.messages[0].text,
                      "Drizzling/Resampling cannot be done using the Fast Method in multi-point alignment");
        }
        // The warning changes no option.
        EXPECT_EQ(c.FastStack.checked, k.fast) << where;
        EXPECT_EQ(c.Resampled.checked, k.resampled) << where;
        EXPECT_EQ(c.Drizzle2.checked, k.drizzle) << where;
    }
}

}  // namespace
}  // namespace corvane
