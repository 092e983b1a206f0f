// Aligning every frame at every alignment point, on generated lunar frames whose parts
// move by a known local displacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "multipoint/PointEditing.h"
#include "registration/Alignment.h"
#include "registration/Optimiser.h"
#include "registration/Ranking.h"
#include "state/AtomicFile.h"
#include "state/ParallelColumns.h"
#include "support/EngineFixture.h"
#include "support/SampleFiles.h"

namespace corvane {
namespace {

// Fixture that turns a generated sample sequence into selected frames with alignment points
// already placed, so each test starts from the same layout and changes only the controls it
// checks.
class PointAlignment : public test::EngineFixture {
protected:
    // A grey lunar sequence of 320 × 240 bent by a local field of 1.5 px rms.
    static sample::SampleOptions Options() {
        sample::SampleOptions o;
        o.scene = sample::SceneKind::Moon;
        o.width = 320;
        o.height = 240;
        o.colour = false;
        o.seed = 11;
        o.jitter = 5;
        o.seeingMin = 0.6;
        o.seeingMax = 2.4;
        // The local field gives each point a shift of its own apart from the frame's global shift;
        // the first test checks that this really happened by requiring a local departure above 2
        // px.
        o.distortion = 1.5;
        o.distortionScale = 40;
        return o;
    }

    // Selects the frames (changed by `edit` first) and places points of box 64 on frame 0,
    // the master at the strongest of them: a matrix of nx × ny, or by estimation on the
    // detail (nx = 0).
    void Prepare(const sample::SampleSequence& seq, int nx, int ny,
                 void (*edit)(int, Bitmap24&) = nullptr) {
        std::vector<Bitmap24> frames(static_cast<size_t>(seq.frameCount()));
        sample::RgbImage img;
        for (int k = 0; k < seq.frameCount(); ++k) {
            seq.MakeFrame(k, img);
            sample::ToBitmap24(img, frames[static_cast<size_t>(k)]);
            if (edit) edit(k, frames[static_cast<size_t>(k)]);
        }
        selectFrames(frames);
        state().batchMode = true;
        Change_alignmethod(ctx(), 1);
        Controls& c = controls();
        c.Matrix_Xvalue.setValue(nx);
        c.Matrix_Yvalue.setValue(ny);
        c.MatrixEdgesetting.setValue(8);
        c.OtherMatrixFFT.itemIndex = 1;
        // Index 2 is used with a fixed matrix and index 1 with estimation on the detail:
        // Prepare(seq, 3, 2) gives a 3 × 2 matrix, and Prepare(seq, 0, 0) leaves the count to the
        // estimate.
        c.EstimateStyle.itemIndex = nx > 0 ? 2 : 1;
        Change_FFTGroup(ctx(), 1);
        c.MaxDist.setValue(40);
        ChangePreviewSlider(ctx(), 0);
        // The slider at 0 shows frame 0, so the points are estimated on it and StrongestPoint then
        // reads that same FrameBitmap to pick the master.
        NewestimateAlignpoints(ctx());
        MakePointMaster(ctx(), StrongestPoint(state(), state().FrameBitmap));
    }

    // Gathers results frame by frame, each frame's points in index order from 0 through
    // alignPointCount, so two runs can be compared as one flat block.
    std::vector<PointResult> Results() {
        std::vector<PointResult> out;
        for (int f = 0; f <= state().lastFrameIndex; ++f)
            for (int n = 0; n <= state().alignPointCount; ++n) out.push_back(state().frames.point(f, n));
        return out;
    }
};

TEST_F(PointAlignment, TheBetterHalfLiesWithinAPixelOfTheTrueLocalShift) {
    const sample::SampleSequence seq(Options(), 24);
    Prepare(seq, 0, 0);
    // As the command line aligns points: read at the master's shift, tapered, twice.
    controls().PointsFollowMaster.checked = true;
    controls().PointsMeasureTwice.checked = true;
    controls().TaperAlignbox.checked = true;
    controls().Misalignwarning.checked = false;
    ASSERT_TRUE(AlignAll(ctx()));
    const ProcessingState& s = state();
    ASSERT_GE(s.alignPointCount, 10);

    // The better half by the true seeing.
    std::vector<int> order(24);
    for (int k = 0; k < 24; ++k) order[k] = k;
    // Frame indices sorted by ascending true seeing; the first 12 (the smallest seeing values)
    // form the half that is checked.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return seq.truth(a).seeing < seq.truth(b).seeing; });
    int within = 0, all = 0;
    double largestLocal = 0;
    for (int h = 0; h < 12; ++h) {  // the better half
        const int k = order[h];
        for (int n = 1; n <= s.alignPointCount; ++n) {
            const AlignmentPoint& p = s.alignPoints[n];
            const sample::Displacement t = seq.TrueLocalShift(k, p.x, p.y);
            const PointResult& r = s.frames.point(k, n);
            // Records how far a point's true dx strays from its frame's global dx, to prove that a
            // single global shift would not have been enough.
            largestLocal = std::max(largestLocal, std::abs(t.dx - seq.truth(k).dx));
            ++all;
            // Both components must lie within 1 px: r.dx = 3 against t.dx = 2.4 passes (0.6), and
            // r.dx = 4 fails (1.6).
            within += std::abs(r.dx - t.dx) <= 1 && std::abs(r.dy - t.dy) <= 1;
        }
    }
    EXPECT_GE(within, 0.9 * all) << within << " of " << all;
    EXPECT_GT(largestLocal, 2.0);  // the points did have to follow their own shifts
}

TEST_F(PointAlignment, TheDriftLimitTiesPointsToTheMaster) {
    const sample::SampleSequence seq(Options(), 10);
    Prepare(seq, 3, 2);
    struct Case {
        int limit;
        bool allEqual;
    };
    // A limit of 0 must pin every point to the master (point 1). A limit of 1 allows at most one
    // pixel of difference but still expects some. A limit of 200 is wide enough to leave the
    // points free.
    for (const Case& k : {Case{0, true}, Case{1, false}, Case{200, false}}) {
        SCOPED_TRACE(k.limit);
        controls().Multipoint_Elasticity.setValue(k.limit);
        host.overlays.clear();
        ASSERT_TRUE(AlignAll(ctx()));
        const ProcessingState& s = state();
        int equal = 0, pairs = 0;
        for (int f = 0; f <= s.lastFrameIndex; ++f)
            for (int n = 2; n <= s.alignPointCount; ++n) {
                const PointResult& p = s.frames.point(f, n);
                const PointResult& m = s.frames.point(f, 1);
                if (k.limit > 0) {
                    // The `|| k.limit >= 200` lets the unbounded case skip the bound, while its
                    // equality count is still checked below.
                    EXPECT_TRUE((std::abs(p.dx - m.dx) <= k.limit && std::abs(p.dy - m.dy) <= k.limit) ||
                                k.limit >= 200);
                }
                ++pairs;
                equal += p.dx == m.dx && p.dy == m.dy;
            }
        if (k.allEqual) {
            EXPECT_EQ(equal, pairs);
        } else {
            EXPECT_LT(equal, pairs);
        }
        size_t shown = 0;
        for (const auto& o : host.overlays) shown += o.text.find("Drift limitation active") != std::string::npos;
        // The notice comes when limiting starts or stops, not for every frame.
        if (k.limit == 1) {
            EXPECT_GE(shown, 1u);
        }
        // At most one notice per frame, however many points were limited.
        EXPECT_LE(shown, static_cast<size_t>(s.lastFrameIndex + 1));
    }
}

TEST_F(PointAlignment, APointThatLosesItsFeatureKeepsTheFrame) {
    // In frame 5 the area of one point is wiped flat.
    const sample::SampleSequence seq(Options(), 10);
    // Static because the edit callback must be a capture-free lambda to convert to the plain
    // function pointer Prepare takes.
    static Point wiped;
    Prepare(seq, 3, 2);
    // The first Prepare only finds where point 4 sits. The second one rebuilds the frames with
    // that area wiped in frame 5. The point is then found again by its coordinates, since its
    // index need not stay 4.
    wiped = {state().alignPoints[4].x, state().alignPoints[4].y};
    Prepare(seq, 3, 2, [](int k, Bitmap24& b) {
        if (k != 5) return;
        // An 80 × 80 square of flat grey 90 centred on the point, clipped to the bitmap.
        for (int y = wiped.y - 40; y < wiped.y + 40; ++y)
            for (int x = wiped.x - 40; x < wiped.x + 40; ++x)
                if (x >= 0 && y >= 0 && x < b.width() && y < b.height()) b.setPixel(x, y, 90, 90, 90);
    });
    int point = 0;
    for (int n = 1; n <= state().alignPoints.count; ++n)
        if (state().alignPoints[n].x == wiped.x && state().alignPoints[n].y == wiped.y) point = n;
    // Index 1 is the master, so the wiped point must be another one.
    ASSERT_GT(point, 1);
    ASSERT_TRUE(AlignAll(ctx()));
    const ProcessingState& s = state();
    EXPECT_EQ(s.frames[5].excluded, 0);
    EXPECT_EQ(s.frames.point(5, point).difference, kDifferenceNotMeasured);
    // With no measurement, the point takes the master's shift in that frame.
    EXPECT_EQ(s.frames.point(5, point).dx, s.frames.point(5, 1).dx);
    EXPECT_EQ(s.frames.point(5, point).dy, s.frames.point(5, 1).dy);
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(PointAlignment, TwoCoresGiveTheResultsOfOne) {
    const sample::SampleSequence seq(Options(), 8);
    Prepare(seq, 4, 3);
    // Kept so that run 0 can go without the parallel columns and run 1 with them; it is restored
    // afterwards for the fixture.
    ParallelColumns* both = ctx().parallel;
    ASSERT_NE(both, nullptr);
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        controls().PointsFollowMaster.checked = follow;
        controls().PointsMeasureTwice.checked = follow;
        std::vector<PointResult> runs[2];
        for (int run = 0; run < 2; ++run) {
            ctx().parallel = run == 0 ? nullptr : both;
            ASSERT_TRUE(AlignAll(ctx()));
            runs[run] = Results();
        }
        ctx().parallel = both;
        ASSERT_EQ(runs[0].size(), runs[1].size());
        // Byte-for-byte equality, so even the smallest floating difference between the serial and
        // parallel runs fails.
        EXPECT_EQ(std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(PointResult)), 0);
    }
}

TEST_F(PointAlignment, AFrameThatCannotBeReadIsLeftOutAndTheRunGoesOn) {
    const sample::SampleSequence seq(Options(), 6);
    Prepare(seq, 3, 2);
    const std::string junk(300, 'j');
    // Frame 2's file is overwritten with 300 bytes of 'j', so it can no longer be read.
    WriteFileAtomically(state().FrameNameTable[2], {reinterpret_cast<const uint8_t*>(junk.data()), junk.size()});
    host.messages.clear();
    ASSERT_TRUE(AlignAll(ctx()));
    EXPECT_EQ(state().frames[2].excluded, 1);
    EXPECT_EQ(state().frames[5].excluded, 0);
    EXPECT_GT(state().frames.point(5, 1).quality, 0) << "the frames after it were aligned";
    // Exactly one file warning is expected, so an unreadable frame is reported once and not once
    // per point.
    ASSERT_EQ(host.countTitled("File warning"), 1u);
}

}  // namespace
}  // namespace corvane
