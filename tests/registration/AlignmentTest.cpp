/*
 * Tests the alignment stage from box and feature choice through a full alignment run and the
 * settings around it. Each test selects frames built from generated scenes, sets the transform box
 * with Change_FFTGroup and a feature with ChooseFeature (or a centroid with CalcGravityCentre),
 * and then runs AlignAll. It then checks the per-frame results kept in state().frames. The host
 * records questions, messages and overlays and replays queued answers and clicks, so interactive
 * paths run without a user. Several tests run the same alignment on one core and on two and
 * compare the frame tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "input/BmpFile.h"
#include "input/PngFile.h"
#include "make-sample/Synth.h"
#include "registration/Alignment.h"
#include "registration/Correlation.h"
#include "registration/FftWorkspace.h"
#include "registration/Optimiser.h"
#include "registration/Quality.h"
#include "registration/Ranking.h"
#include "state/ParallelColumns.h"
#include "state/Rounding.h"
#include "state/AtomicFile.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

// The helpers build frames and select them, set box item 2 with a feature on it, and read the
// whole-pixel shift of point 0 of a frame.
class AlignmentTest : public test::EngineFixture {
protected:
    // Makes every frame of a generated sequence and selects them.
    void selectSequence(const sample::SampleSequence& seq) {
        // There is one bitmap per frame; the one RgbImage is passed to every MakeFrame call and
        // converted into that frame's slot.
        std::vector<Bitmap24> frames(seq.frameCount());
        sample::RgbImage img;
        for (int k = 0; k < seq.frameCount(); ++k) {
            seq.MakeFrame(k, img);
            sample::ToBitmap24(img, frames[k]);
        }
        selectFrames(frames);
    }
    // The sharp planet of a 320 × 240 scene moved by (dx, dy).
    static Bitmap24 planet(double dx, double dy) {
        // The scene is built on the first call and shared by every later call, so frames differ
        // only by the shift passed in.
        static const sample::SampleScene scene(320, 240, false, 5);
        sample::RgbImage img;
        scene.Render(dx, dy, img);
        Bitmap24 b;
        sample::ToBitmap24(img, b);
        return b;
    }
    // Box 128 (item 2) and a feature on the planet's detail.
    void prepare(Point feature = {160, 120}, int item = 2) {
        // The box size must be set before the feature, because the border margin that
        // ChooseFeature checks depends on N.
        Change_FFTGroup(ctx(), item);
        ASSERT_TRUE(ChooseFeature(ctx(), feature.x, feature.y));
    }
    // These give only whole pixels; the fractional part of a sub-pixel run is kept in
    // FrameRecord::shiftX and shiftY.
    int dx(int i) { return state().frames.point(i, 0).dx; }
    int dy(int i) { return state().frames.point(i, 0).dy; }
};

TEST_F(AlignmentTest, TheReferenceFrameAlignsOntoItselfWithNoDifference) {
    selectFrames({planet(0, 0), planet(0, 0), planet(3, -2)});
    prepare();
    // Choosing a feature moves the workflow to stage 4; a refused feature leaves it at 2, as the
    // next test shows.
    EXPECT_EQ(state().WorkflowStage, 4);
    ASSERT_TRUE(AlignAll(ctx()));
    EXPECT_EQ(dx(0), 0);
    EXPECT_EQ(dy(0), 0);
    EXPECT_EQ(state().frames.point(0, 0).difference, 0);
    EXPECT_EQ(state().frames.point(1, 0).difference, 0);
    // Frame 1 is the same picture as frame 0, so its correlation peak must equal the reference's
    // own peak.
    EXPECT_EQ(state().frames[1].peak, state().frames[0].peak);
    EXPECT_EQ(dx(2), 3);
    EXPECT_EQ(dy(2), -2);
    EXPECT_EQ(state().frames.point(2, 0).difference, 0);  // the same picture, moved by whole pixels
    EXPECT_EQ(state().batchRecording.back(), "ALIGN");
    EXPECT_EQ(state().frames.point(2, 0).alignedDx, 3);
    // The aligned shift is copied into alignedDx, and the run leaves a positive reference
    // difference for the optimiser.
    EXPECT_GT(state().optimizerReferenceDifference, 0);
}

TEST_F(AlignmentTest, FeatureTooCloseToTheBorderIsRefused) {
    selectFrames({planet(0, 0), planet(1, 1)});
    Change_FFTGroup(ctx(), 2);  // N = 128: margin 64
    // x = 60 is inside the 64-pixel margin on the left.
    EXPECT_FALSE(ChooseFeature(ctx(), 60, 120));
    ASSERT_EQ(host.overlays.size(), 1u);
    EXPECT_EQ(host.overlays[0].text, "Alignment warning: Choosen feature too close to image border");
    EXPECT_EQ(state().WorkflowStage, 2);
    EXPECT_FALSE(ChooseFeature(ctx(), 160, 176));  // 240 − 64 − 1 = 175 is the last row allowed
    // Both edges are at their limit: the box left is 64 − 64 = 0 and the box top is 175 − 64 =
    // 111.
    EXPECT_TRUE(ChooseFeature(ctx(), 64, 175));
    EXPECT_EQ(state().alignBox.boxLeft, 0);
    EXPECT_EQ(state().alignBox.boxTop, 111);
}

TEST_F(AlignmentTest, BoxLargerThanTheFrameStepsBack) {
    Bitmap24 wide(640, 480);
    selectFrames({wide, wide});
    // Item 4 is requested on a 640 × 480 frame; the group steps back to item 3 (N = 256). Both
    // radio groups and the panel caption follow that step.
    Change_FFTGroup(ctx(), 4);
    EXPECT_EQ(controls().FFT_Group.itemIndex, 3);
    EXPECT_EQ(controls().CopyFFT_Group.itemIndex, 3);
    EXPECT_EQ(ctx().fft->N, 256);
    // No feature has been chosen, so the stage stays at 2.
    EXPECT_EQ(state().WorkflowStage, 2);
    EXPECT_EQ(controls().FFTPanelCaption.caption, "FFT spectrum 256x256");
}

TEST_F(AlignmentTest, TrackingFollowsADriftAndPredictionAddsHalfTheLastStep) {
    std::vector<Bitmap24> frames;
    // Frame i is moved 2i pixels right, so a full run spans shifts 0 to 14.
    for (int i = 0; i < 8; ++i) frames.push_back(planet(2.0 * i, 0));
    // Both runs, with and without prediction, must recover every shift and leave the same tracking
    // values.
    for (bool predict : {false, true}) {
        selectFrames(frames);
        controls().predicttrack.checked = predict;
        prepare();
        ASSERT_TRUE(AlignAll(ctx()));
        for (int i = 0; i < 8; ++i) EXPECT_EQ(dx(i), 2 * i) << "frame " << i << " predict " << predict;
        // After the last frame: the box offset is its shift, the prediction term
        // (shift(i − 1) − shift(i)) / 2 = −1.
        EXPECT_EQ(state().trackX, 14);
        EXPECT_EQ(state().trackVelX, -1);
        EXPECT_EQ(state().trackVelY, 0);
    }
}

TEST_F(AlignmentTest, MisalignmentQuestionFollowsTheDetectLevel) {
    std::vector<Bitmap24> frames;
    // The shifts cycle through 0–2 in x and 0–1 in y, so each frame stays close to the feature.
    for (int i = 0; i < 6; ++i) frames.push_back(planet(i % 3, i % 2));
    frames[3] = Bitmap24(320, 240);  // the feature is gone
    selectFrames(frames);
    prepare();
    // At detect level 0 the blank frame asks nothing.
    controls().TrackDetect.value = 0;
    ASSERT_TRUE(AlignAll(ctx()));
    EXPECT_TRUE(host.questions.empty());

    controls().TrackDetect.value = 1;  // every drop of the peak asks
    // Six Ignore answers are queued, one per frame at most, so every question the run asks gets
    // Ignore. Ignore deselects frame 3, both in the frame table and in the checklist.
    for (int i = 0; i < 6; ++i) host.willAnswer(kIgnore);
    ASSERT_TRUE(AlignAll(ctx()));
    ASSERT_FALSE(host.questions.empty());
    EXPECT_EQ(host.questions[0].title, "Alignment ");
    EXPECT_EQ(host.questions[0].buttons, unsigned(kOk | kIgnore | kAll));
    EXPECT_EQ(state().frames[3].excluded, 1);
    EXPECT_FALSE(controls().Selected_FramesChecklist.lines[3].checked);
}

TEST_F(AlignmentTest, MisalignmentAnswersDeselectIgnoreAllOrTakeAClick) {
    std::vector<Bitmap24> frames = {planet(0, 0), planet(1, 0), Bitmap24(320, 240), planet(2, 2)};
    selectFrames(frames);
    prepare();

    // OK: the click decides the frame's shift.
    host.willAnswer(kOk);
    // The click goes at (165, 118) against the feature at (160, 120), so the shift becomes 165 −
    // 160 = 5 and 118 − 120 = −2.
    host.clicks.push_back({165, 118});
    ASSERT_TRUE(AlignAll(ctx()));
    EXPECT_EQ(dx(2), 5);
    EXPECT_EQ(dy(2), -2);
    EXPECT_EQ(state().frames[2].excluded, 0);

    // All: the frame keeps its correlation result and later losses deselect silently.
    host.questions.clear();
    // All latches Ignoredefault and keeps the frame's own correlation result, still with a single
    // question asked.
    host.willAnswer(kAll);
    ASSERT_TRUE(AlignAll(ctx()));
    EXPECT_TRUE(controls().Ignoredefault.checked);
    EXPECT_EQ(state().frames[2].excluded, 0);
    EXPECT_EQ(host.questions.size(), 1u);
    // Frame 2's point results are reset and the frame is reselected before the run with
    // Ignoredefault latched.
    for (auto& f : state().frames.points(2)) f = {};
    state().frames[2].excluded = 0;
    ASSERT_TRUE(AlignAll(ctx()));
    EXPECT_EQ(host.questions.size(), 1u);  // no new question
    EXPECT_EQ(state().frames[2].excluded, 1);

    // OK, then the wait for the click is cancelled: the run stops.
    controls().Ignoredefault.checked = false;
    state().frames[2].excluded = 0;
    // No click is queued this time.
    host.willAnswer(kOk);
    EXPECT_FALSE(AlignAll(ctx()));

    // Batch mode asks nothing and deselects.
    state().frames[2].excluded = 0;
    state().batchMode = true;
    const size_t asked = host.questions.size();
    ASSERT_TRUE(AlignAll(ctx()));
    EXPECT_EQ(host.questions.size(), asked);
    EXPECT_EQ(state().frames[2].excluded, 1);
}

TEST_F(AlignmentTest, GeneratedSequenceShiftsAreRecovered) {
    struct Case { bool sharp; int tolerance; };
    // Sharp frames with whole-pixel shifts must be recovered exactly. Blurred, noisy frames may be
    // off by one pixel after the true shift is rounded with lround.
    for (const Case c : {Case{true, 0}, Case{false, 1}}) {
        sample::SampleOptions o;
        o.width = 320;
        o.height = 240;
        o.colour = false;
        o.seed = 21;
        o.jitter = 8;
        o.wholePixelShifts = c.sharp;
        o.seeingMin = c.sharp ? 0 : 0.8;
        o.seeingMax = c.sharp ? 0 : 2.5;
        o.noise = c.sharp ? 0 : 4;
        const sample::SampleSequence seq(o, 24);
        selectSequence(seq);
        // The warning is turned off so that no question can stop the run.
        controls().Misalignwarning.checked = false;
        prepare();
        ASSERT_TRUE(AlignAll(ctx()));
        for (int k = 0; k < 24; ++k) {
            EXPECT_LE(std::abs(dx(k) - std::lround(seq.truth(k).dx)), c.tolerance) << "frame " << k << " sharp " << c.sharp;
            EXPECT_LE(std::abs(dy(k) - std::lround(seq.truth(k).dy)), c.tolerance) << "frame " << k << " sharp " << c.sharp;
        }
    }
}

TEST_F(AlignmentTest, SubpixelAlignmentPlacesExactFractionsBetweenThePixels) {
    // Noise-free, unblurred frames moved by known fractions (and whole pixels).
    const double shifts[][2] = {{0, 0}, {0.25, -0.4}, {0.5, 0.5}, {-0.3, 0.1}, {2.6, -1.7}, {-3.45, 0.8}};
    std::vector<Bitmap24> frames;
    for (const auto& d : shifts) frames.push_back(planet(d[0], d[1]));
    selectFrames(frames);
    controls().SubpixelAlign.checked = true;
    prepare();
    ASSERT_TRUE(AlignAll(ctx()));
    for (size_t k = 0; k < frames.size(); ++k) {
        const FrameRecord& r = state().frames[k];
        // Only the sum of whole and fractional parts is checked, so how the run splits a shift
        // such as −3.45 between them is left open.
        EXPECT_NEAR(dx(k) + r.shiftX, shifts[k][0], 0.05) << "frame " << k;
        EXPECT_NEAR(dy(k) + r.shiftY, shifts[k][1], 0.05) << "frame " << k;
        // The aligned copies of the fraction must match what the run stored.
        EXPECT_EQ(r.alignedShiftX, r.shiftX);
        EXPECT_EQ(r.alignedShiftY, r.shiftY);
    }
    // Interlaced frames keep whole pixels.
    controls().interlaced.checked = true;
    ASSERT_TRUE(AlignAll(ctx()));
    for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(state().frames[k].shiftX, 0.0f) << "frame " << k;
        EXPECT_EQ(state().frames[k].shiftY, 0.0f) << "frame " << k;
    }
}

TEST_F(AlignmentTest, SubpixelAlignmentOnSeeingAndNoiseKeepsTheWholeShifts) {
    // Frames of median seeing with noise: the fraction is found within a quarter pixel
    // and the whole-pixel results are those of an ordinary run.
    sample::SampleOptions o;
    o.width = 320;
    o.height = 240;
    o.colour = false;
    o.seed = 23;
    o.jitter = 6;
    o.seeingMin = 1.5;
    o.seeingMax = 2.0;
    o.noise = 3;
    constexpr int kFrames = 12;
    const sample::SampleSequence seq(o, kFrames);
    selectSequence(seq);
    controls().Misalignwarning.checked = false;
    prepare();
    ASSERT_TRUE(AlignAll(ctx()));
    // The whole-pixel results of a run without sub-pixel alignment are kept for comparison, and
    // that run stores no fraction.
    std::vector<PointResult> whole;
    for (int k = 0; k < kFrames; ++k) {
        whole.push_back(state().frames.point(k, 0));
        EXPECT_EQ(state().frames[k].shiftX, 0.0f);
    }

    controls().SubpixelAlign.checked = true;
    ASSERT_TRUE(AlignAll(ctx()));
    double sq = 0;
    for (int k = 0; k < kFrames; ++k) {
        const PointResult& p = state().frames.point(k, 0);
        // A sub-pixel run must leave each PointResult byte-for-byte as the plain run left it.
        EXPECT_EQ(std::memcmp(&p, &whole[k], sizeof p), 0) << "frame " << k;
        const FrameRecord& r = state().frames[k];
        // The error is taken against the truth relative to frame 0, because frame 0 is the
        // reference and has shift zero.
        const double ex = p.dx + r.shiftX - (seq.truth(k).dx - seq.truth(0).dx);
        const double ey = p.dy + r.shiftY - (seq.truth(k).dy - seq.truth(0).dy);
        sq += ex * ex + ey * ey;
    }
    // There are two axes per frame, so the sum of squares is divided by 2 · kFrames to give a
    // per-axis rms.
    const double rms = std::sqrt(sq / (2 * kFrames));
    std::printf("sub-pixel alignment: rms error per axis %.3f px\n", rms);
    EXPECT_LT(rms, 0.25);

    // The optimiser's reset returns to the alignment's shift, fraction included.
    ChangePreviewSlider(ctx(), kFrames - 1);
    Setlimit(ctx());
    // Every fraction is overwritten with 0.9 so that the reset visibly restores the aligned
    // values.
    for (int k = 0; k < kFrames; ++k) state().frames[k].shiftX = state().frames[k].shiftY = 0.9f;
    PrepareOptimiserRun(ctx(), false);
    for (int k = 0; k < kFrames; ++k) {
        EXPECT_EQ(state().frames[k].shiftX, state().frames[k].alignedShiftX) << "frame " << k;
        EXPECT_EQ(state().frames[k].shiftY, state().frames[k].alignedShiftY) << "frame " << k;
    }
}

TEST_F(AlignmentTest, TwoCoresGiveTheResultsOfOne) {
    // On two cores a frame is correlated on one while the other measures the difference,
    // quality and fraction of the frame before it: every value of the frame table must be
    // what one core finds, with tracking (the default) and without. Frame 4 repeats
    // frame 3 (a repeated frame), frame 6 is another scene (a weak peak, deselected).
    sample::SampleOptions o;
    o.width = 320;
    o.height = 240;
    o.colour = true;
    o.seed = 31;
    o.jitter = 5;
    o.noise = 2;
    constexpr int kFrames = 9;
    const sample::SampleSequence seq(o, kFrames);
    std::vector<Bitmap24> frames(kFrames);
    sample::RgbImage img;
    for (int k = 0; k < kFrames; ++k) {
        // Frame 4 is rendered from frame 3's index, so it is an exact repeat.
        seq.MakeFrame(k == 4 ? 3 : k, img);
        sample::ToBitmap24(img, frames[k]);
    }
    // A frame from the planet scene, moved far, gives a weak peak.
    frames[6] = planet(40, -30);
    selectFrames(frames);
    // The fixture provides the two-core columns; the test swaps them out for the one-core run and
    // back afterwards.
    ASSERT_NE(ctx().parallel, nullptr);
    controls().DropFrameChecking.checked = true;
    controls().SubpixelAlign.checked = true;
    controls().Ignoredefault.checked = true;  // lost frames are deselected without asking

    struct Case {
        const char* name;
        int method;
        bool colour, gravity, taper, track;
    };
    const Case cases[] = {{"Gradient2", 5, false, false, false, true},
                          {"Gradient2 without tracking", 5, false, false, false, false},
                          {"Classic, colour", 0, true, false, true, true},
                          {"Human visual", 1, false, false, false, true},
                          {"Compress", 2, false, false, false, true},
                          {"Local contrast, colour", 3, true, false, false, true},
                          {"Smooth gradient", 9, false, false, true, true},
                          {"centre of gravity", 5, false, true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controls().Trackobject.checked = c.track;
        controls().Colourstack.checked = c.colour;
        controls().TaperAlignbox.checked = c.taper;
        controls().GravityCentre.checked = c.gravity;
        ChangeQualityMethod(ctx(), c.method);
        // The centre-of-gravity case places its box through CalcGravityCentre instead of a chosen
        // feature.
        if (c.gravity) {
            Change_FFTGroup(ctx(), 2);
            CalcGravityCentre(ctx());
        } else {
            prepare();
        }
        std::vector<FrameRecord> records[2];
        std::vector<PointResult> points[2];
        std::vector<std::string> graphTitle(2);
        ParallelColumns* both = ctx().parallel;
        for (int run = 0; run < 2; ++run) {
            // Every frame is reselected before each run so that both runs start from the same
            // selection.
            for (int k = 0; k < kFrames; ++k) state().frames[k].excluded = 0;
            // Run 0 is forced onto one core by clearing the parallel columns; run 1 uses the saved
            // pointer.
            ctx().parallel = run == 0 ? nullptr : both;
            ASSERT_TRUE(AlignAll(ctx()));
            for (int k = 0; k < kFrames; ++k) {
                records[run].push_back(state().frames[k]);
                points[run].push_back(state().frames.point(k, 0));
            }
            graphTitle[run] = controls().RegistrationGraph.title;
        }
        ctx().parallel = both;
        // Drop-frame checking marks the repeated frame 4 as dropped.
        EXPECT_EQ(records[0][4].dropped, 1);
        EXPECT_EQ(graphTitle[0], graphTitle[1]);
        for (int k = 0; k < kFrames; ++k) {
            EXPECT_EQ(std::memcmp(&points[0][k], &points[1][k], sizeof(PointResult)), 0) << "frame " << k;
            const FrameRecord& a = records[0][k];
            const FrameRecord& b = records[1][k];
            // std::tie compares all these fields at once, and any mismatch prints both tuples.
            EXPECT_EQ(std::tie(a.shiftX, a.shiftY, a.alignDifference, a.excluded, a.dropped, a.peak, a.meanLevel),
                      std::tie(b.shiftX, b.shiftY, b.alignDifference, b.excluded, b.dropped, b.peak, b.meanLevel))
                << "frame " << k;
        }
    }
}

TEST_F(AlignmentTest, TaperedBoxEdgesKeepASurfaceBoxOnTheTruth) {
    // A box on a cratered surface cuts through detail at its borders. Those cuts stay put
    // while the surface moves and pull the untapered peak toward the box offset.
    sample::SampleOptions o;
    // A cratered surface scene with fixed seeing and light noise.
    o.scene = sample::SceneKind::Moon;
    o.width = 320;
    o.height = 240;
    o.colour = false;
    o.seed = 1;
    o.jitter = 6;
    o.seeingMin = o.seeingMax = 1.5;
    o.noise = 2;
    constexpr int kFrames = 16;
    const sample::SampleSequence seq(o, kFrames);
    selectSequence(seq);
    controls().Misalignwarning.checked = false;
    controls().SubpixelAlign.checked = true;
    auto rmsError = [&](bool taper) -> double {
        controls().TaperAlignbox.checked = taper;
        EXPECT_TRUE(ShowPreviewFrame(ctx(), 0));  // the reference is frame 0 both times
        // The feature at (200, 120) puts the box on surface detail.
        prepare({200, 120}, 2);
        EXPECT_TRUE(AlignAll(ctx()));
        double sq = 0;
        for (int k = 0; k < kFrames; ++k) {
            const FrameRecord& r = state().frames[k];
            const double ex = dx(k) + r.shiftX - (seq.truth(k).dx - seq.truth(0).dx);
            const double ey = dy(k) + r.shiftY - (seq.truth(k).dy - seq.truth(0).dy);
            sq += ex * ex + ey * ey;
        }
        // This rms is taken per point over both axes together, so it divides by kFrames alone.
        return std::sqrt(sq / kFrames);
    };
    const double untapered = rmsError(false), tapered = rmsError(true);
    std::printf("surface box: rms error %.3f px untapered, %.3f px tapered\n", untapered, tapered);
    EXPECT_LT(tapered, 0.1);
    // The taper must both reach sub-0.1-pixel accuracy and at least halve the untapered error.
    EXPECT_LT(tapered, untapered / 2);
}

TEST_F(AlignmentTest, CentreOfGravityUsesTheCentroidShift) {
    selectFrames({planet(0, 0), planet(4, -3), planet(-2, 5)});
    Change_FFTGroup(ctx(), 2);
    controls().GravityCentre.checked = true;
    // The centroid path reaches stage 4 without ChooseFeature.
    CalcGravityCentre(ctx());
    EXPECT_EQ(state().WorkflowStage, 4);
    ASSERT_TRUE(AlignAll(ctx()));
    EXPECT_EQ(dx(1), 4);
    EXPECT_EQ(dy(1), -3);
    EXPECT_EQ(dx(2), -2);
    EXPECT_EQ(dy(2), 5);
    // A threshold above every pixel: the centroid is (0, 0).
    controls().GravityLo.value = 256;
    // With no pixel above the threshold, the weight sum is zero and the centroid falls back to the
    // origin.
    EXPECT_EQ(Calc_Imagecentre(ctx(), state().FrameBitmap), (Point{0, 0}));
}

TEST_F(AlignmentTest, CentroidIsTheWeightedMeanOfTheRoundedLuminanceAboveTheThreshold) {
    // Colour and grey pixels at random: the centroid equals the plain sum over the pixels
    // of round(a·R + b·G + c·B) above the threshold (border pixels left out).
    Bitmap24 frame(61, 47);
    // A linear congruential generator; its top byte fills each channel.
    uint32_t seed = 12345;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            uint8_t* p = frame.pixel(x, y);
            for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
            // Every third column is made grey with R = G = B, so both grey and colour pixels are
            // checked.
            if (x % 3 == 0) p[0] = p[2] = p[1];
        }
    // The thresholds cover everything counted (0), partial cuts and nothing counted (256).
    for (const int threshold : {0, 48, 200, 256}) {
        controls().GravityLo.value = threshold;
        const LuminanceFormula& f = state().luminance;
        double sw = 0, swx = 0, swy = 0;
        // The first and last row and column are left out.
        for (int y = 1; y <= frame.height() - 2; ++y)
            for (int x = 1; x <= frame.width() - 2; ++x) {
                const uint8_t* p = frame.pixel(x, y);
                // Only pixels strictly above the threshold count, weighted by their excess: at
                // threshold 48, L = 50 adds weight 2 and L = 48 adds nothing.
                const int L = RoundInt(f.a * p[2] + f.b * p[1] + f.c * p[0]);
                if (L <= threshold) continue;
                sw += L - threshold;
                swx += (L - threshold) * x;
                swy += (L - threshold) * y;
            }
        // An empty sum is replaced by 1 so that the centroid is (0, 0) instead of a division by
        // zero.
        if (sw == 0) sw = 1;
        const Centroid c = ImageCentroid(ctx(), frame);
        // All sums are integers small enough to be exact in a double, so bit-exact equality holds
        // whatever order the pixels are summed in.
        EXPECT_EQ(c.x, swx / sw) << "threshold " << threshold;
        EXPECT_EQ(c.y, swy / sw) << "threshold " << threshold;
    }
}

TEST_F(AlignmentTest, RunExcludesRepeatedAndMisfitFramesAndCanBeCancelled) {
    // Frames 1 and 2 are identical, so frame 2 is the repeat that drop checking must catch.
    std::vector<Bitmap24> frames = {planet(0, 0), planet(1, 0), planet(1, 0), planet(2, 1)};
    selectFrames(frames);
    // Frame 3 is replaced by a smaller picture after selection.
    WritePng8(state().FrameNameTable[3], Bitmap24(200, 100), false);
    controls().DropFrameChecking.checked = true;
    prepare();
    ASSERT_TRUE(AlignAll(ctx()));
    EXPECT_EQ(state().frames[2].dropped, 1);
    EXPECT_EQ(state().frames[2].excluded, 1);
    // A dropped frame gets quality 0.
    EXPECT_EQ(state().frames.point(2, 0).quality, 0);
    EXPECT_EQ(state().frames[1].dropped, 0);
    EXPECT_EQ(state().frames[3].excluded, 1);
    ASSERT_EQ(host.countTitled("Filesize warning"), 1u);
    EXPECT_NE(host.messages[0].text.find("File has different dimensions, excluded from processing !!"), std::string::npos);
    // The differently sized file leaves the frame size at the selected 320.
    EXPECT_EQ(state().frameWidth, 320);

    // A cancel between frames stops the run.
    struct CancellingHost : test::ScriptedHost {
        ProcessingState* s = nullptr;
        // The run pumps events between frames, and each pump requests a cancel.
        void pumpEvents() override { s->cancelRequested = true; }
    };
    CancellingHost cancelling;
    cancelling.s = &state();
    Context c2 = ctx();
    // The context is the same except for the host, so only the cancelling host differs from the
    // normal runs.
    Context cancelCtx{c2.state, c2.controls, cancelling, c2.registry, c2.recent, c2.workingFolder, c2.fft};
    EXPECT_FALSE(Alignallframes(cancelCtx));
}

TEST_F(AlignmentTest, FramesThatCannotBeReadAreLeftOutAndTheRunGoesOn) {
    selectFrames({planet(0, 0), planet(1, 0), planet(2, 1), planet(0, 1), planet(1, 1)});
    // Frame 1 truncated, frame 3 no picture at all, after the selection.
    const std::string cut = ReadWholeFile(state().FrameNameTable[1]).substr(0, 60);
    WriteFileAtomically(state().FrameNameTable[1], {reinterpret_cast<const uint8_t*>(cut.data()), cut.size()});
    // Frame 3's file is replaced with 300 bytes that form no picture.
    const std::string junk(300, 'j');
    WriteFileAtomically(state().FrameNameTable[3], {reinterpret_cast<const uint8_t*>(junk.data()), junk.size()});
    prepare();
    ParallelColumns* both = ctx().parallel;
    // The two-core run comes first, then the one-core run; the parallel pointer is restored after
    // the loop.
    for (ParallelColumns* cores : {both, static_cast<ParallelColumns*>(nullptr)}) {
        SCOPED_TRACE(cores ? "two cores" : "one core");
        // The selection and messages are reset so that each pass is checked on its own.
        for (int k = 0; k < 5; ++k) state().frames[k].excluded = 0;
        host.messages.clear();
        ctx().parallel = cores;
        ASSERT_TRUE(AlignAll(ctx()));
        EXPECT_EQ(state().frames[1].excluded, 1);
        EXPECT_EQ(state().frames[3].excluded, 1);
        EXPECT_EQ(state().frames[4].excluded, 0);
        // Frame 4, moved by (1, 1), is still aligned, so the run went past both failures.
        EXPECT_EQ(dx(4), 1);
        // The first is told at once, the count at the end.
        ASSERT_EQ(host.countTitled("File warning"), 2u);
        EXPECT_NE(host.messages[0].text.find("The frame is left out."), std::string::npos) << host.messages[0].text;
        EXPECT_NE(host.messages[1].text.find("2 frames could not be read"), std::string::npos) << host.messages[1].text;
    }
    ctx().parallel = both;
}

TEST_F(AlignmentTest, InterlacedFramesStoreTheSecondFieldShift) {
    selectFrames({planet(0, 0), planet(2, 4), planet(-1, 2)});
    controls().interlaced.checked = true;
    prepare();
    ASSERT_TRUE(AlignAll(ctx()));
    EXPECT_EQ(dx(1), 2);
    EXPECT_EQ(dy(1), 4);
    EXPECT_EQ(state().frames[1].secondField.dx, 2);
    EXPECT_EQ(state().frames[1].secondField.dy, 4);
    // In these frames the stored second-field shift equals the frame's whole shift: frame 2 is
    // planet(−1, 2), so dy = 2.
    EXPECT_EQ(state().frames[2].secondField.dy, 2);
}

TEST_F(AlignmentTest, UserSetBoxChoosesTheTransformAboveItWithPadding) {
    struct Case { int size, n, item, padding; };
    // Each box goes up to the next transform size, and the rest becomes padding: 48 in N = 64
    // gives 16, 66 in 128 gives 62, 200 in 256 gives 56.
    for (const Case c : {Case{48, 64, 1, 16}, Case{64, 64, 1, 0}, Case{66, 128, 2, 62}, Case{200, 256, 3, 56},
                         Case{256, 256, 3, 0}}) {
        controls().UserSetAPbox.checked = true;
        controls().UserAPBoxsize.value = c.size;
        UserSetAPboxChange(ctx());
        EXPECT_EQ(ctx().fft->N, c.n) << c.size;
        EXPECT_EQ(controls().FFT_Group.itemIndex, c.item) << c.size;
        EXPECT_EQ(controls().Zeropadding.intValue(), c.padding) << c.size;
        // The margin on each side is half the padding.
        EXPECT_EQ(state().zeroPadMargin, c.padding / 2) << c.size;
    }
}

TEST_F(AlignmentTest, FilterSpinRegionOfInterestAndMethodNone) {
    selectFrames({planet(0, 0), planet(2, 1), planet(1, 3)});
    prepare();
    // A user's filter value: negative becomes 2, the manual latch stops automatic values.
    FFTFilterspinChange(ctx(), -4, true);
    EXPECT_EQ(controls().FFTFilterspin.value, 2);
    EXPECT_TRUE(controls().ManualFFT.checked);
    EXPECT_EQ(ctx().registry.readString("Settings", "FFTFilter"), "2");
    Recalc_FFT(ctx());
    // With the manual latch set, recalculating the transform keeps the user's value.
    EXPECT_EQ(controls().FFTFilterspin.value, 2);

    RegionOfInterestToggle(ctx(), true);
    // Corners (200, 150) and (100, 20) give left = 100, the smaller x, and bottom = 150, the
    // larger y.
    SetRegionOfInterest(ctx(), 200, 150, 100, 20);  // corners in any order
    EXPECT_TRUE(state().roiActive);
    EXPECT_EQ(state().roiLeft, 100);
    EXPECT_EQ(state().roiBottom, 150);
    // The region is 60 − 10 = 50 pixels wide and is refused; the checkbox is cleared.
    SetRegionOfInterest(ctx(), 10, 10, 60, 200);  // 50 wide: too small
    EXPECT_EQ(host.overlays.back().text, "Region of interest too small, neglected");
    EXPECT_FALSE(controls().RegionOfInterest.checked);

    ASSERT_TRUE(AlignAll(ctx()));
    // The bounds scan the aligned shifts: x shifts 0, 2 and 1 give a maximum of 2; y shifts 0, 1
    // and 3 give a maximum of 3.
    ASSERT_TRUE(Scan_Frames(ctx()));
    EXPECT_TRUE(state().scanBounds.valid);
    EXPECT_EQ(state().scanBounds.maxDx, 2);
    EXPECT_EQ(state().scanBounds.maxDy, 3);
    EXPECT_EQ(state().scanBounds.minDx, 0);
    // Method 2 is the "None" method.
    Change_alignmethod(ctx(), 2);  // "None": no shifts, straight to the limit
    EXPECT_EQ(dx(1), 0);
    EXPECT_EQ(dy(2), 0);
    // With no shifts there is nothing to optimise: only Limit stays enabled, and the manual box is
    // disabled.
    EXPECT_TRUE(controls().LimitButton.enabled);
    EXPECT_FALSE(controls().OptimizeButton.enabled);
    EXPECT_FALSE(controls().Manualalignbox.enabled);
}

}  // namespace
}  // namespace corvane
