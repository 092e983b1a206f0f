#pragma once
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "make-sample/Synth.h"
#include "multipoint/PointEditing.h"
#include "registration/Alignment.h"
#include "registration/Ranking.h"
#include "support/SampleFiles.h"

namespace corvane::test {

// A small grey lunar sequence of 160 × 120 (shifts in whole pixels) selected, aligned at a
// row of `points` matrix points of box 64 and limited at its last frame.
inline void AlignAtMatrixPoints(Engine& engine, const TempDir& dir, const sample::SampleSequence& seq, int points) {
    Context& ctx = engine.context();
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    s.batchMode = true;
    ASSERT_EQ(engine.Select(WriteSamplePngs(dir, seq, true)), SelectionOutcome::Sequence);
    Change_alignmethod(ctx, 1);
    c.Matrix_Xvalue.setValue(points);
    c.Matrix_Yvalue.setValue(1);
    c.MatrixEdgesetting.setValue(8);
    c.OtherMatrixFFT.itemIndex = 1;  // 64
    c.EstimateStyle.itemIndex = 2;
    NewestimateAlignpoints(ctx);
    ASSERT_TRUE(AlignAll(ctx));
    ASSERT_EQ(s.alignPointCount, points);
    ChangePreviewSlider(ctx, seq.frameCount() - 1);
    Setlimit(ctx);
}

// The lunar scene of those tests: 160 × 120, grey, whole-pixel shifts.
inline sample::SampleOptions SmallLunarOptions(uint64_t seed, double jitter) {
    sample::SampleOptions o;
    o.scene = sample::SceneKind::Moon;
    o.width = 160;
    o.height = 120;
    o.colour = false;
    o.seed = seed;
    o.jitter = jitter;
    o.wholePixelShifts = true;
    return o;
}

}  // namespace corvane::test
