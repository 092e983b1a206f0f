/*
 * Tests Stacking on frames whose registration results are set by hand instead of computed. A
 * fixture writes PNG frames, selects them, fills each frame's point-0 shift, quality, difference
 * and mean level, ranks them, and sets the slider to cover every rank. Each test then changes
 * controls and checks one or more of: the float sums in stackSum and stackWeight, the 8-bit
 * StackImage and 16-bit stackImage16 views, the chosen StackFrameList and the status text.
 * Cancellation and the thread count are varied by building a Context that differs only in its host
 * or parallel member.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "input/PngFile.h"
#include "registration/Ranking.h"
#include "stacking/Stacking.h"
#include "support/EngineFixture.h"
#include "support/Frames.h"

namespace corvane {
namespace {

// Stacking on prepared registration results: frames are written as PNG files, their
// shifts, qualities and differences set by hand as alignment and ranking would.
class StackingTest : public test::EngineFixture {
protected:
    // Defaults mean no shift, quality 1 and zero difference and mean level, so brace lists name
    // only what a test needs.
    struct FrameSpec {
        Bitmap24 image;
        int dx = 0, dy = 0;
        float quality = 1, difference = 0, meanLevel = 0;
    };

    static Bitmap24 Flat(int w, int h, uint8_t v) {
        Bitmap24 b(w, h);
        std::memset(b.data(), v, b.byteSize());
        return b;
    }

    // Names run f100, f101, … so file order follows index order; rank entry i holds frame i with
    // its quality before RankAfterAlignment orders the list, and the slider ends at the last rank
    // so every frame is in range.
    void prepare(const std::vector<FrameSpec>& frames) {
        std::vector<std::string> names;
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto p = dir / ("f" + std::to_string(100 + i) + ".png");
            WritePng8(p, frames[i].image, false, kPngFastCompression);
            names.push_back(p.string());
        }
        state().batchMode = true;
        ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
        ProcessingState& s = state();
        for (size_t i = 0; i < frames.size(); ++i) {
            PointResult& p = s.frames.point(i, 0);
            p.dx = frames[i].dx;
            p.dy = frames[i].dy;
            p.quality = frames[i].quality;
            p.difference = frames[i].difference;
            p.meanLevel = frames[i].meanLevel;
            s.rankList[i] = {static_cast<int>(i), frames[i].quality, 0, 0, 0};
        }
        s.WorkflowStage = 4;
        RankAfterAlignment(ctx(), 0);
        controls().StackSlider.position = static_cast<int>(frames.size()) - 1;
        controls().StackSlider.tag = static_cast<int>(frames.size()) - 1;
    }
    // The sum arrays are indexed column first, then row.
    float green(int x, int y) { return state().stackSum[1][x][y]; }
};

TEST_F(StackingTest, StacksTheRankRangeInFileOrder) {
    std::vector<FrameSpec> frames;
    // Quality i % 3 + 0.1i gives frame 5 2.5, frame 2 2.2, frame 4 1.4, frame 1 1.1, frame 3 0.3
    // and frame 0 0.
    for (int i = 0; i < 6; ++i) frames.push_back({Flat(64, 48, static_cast<uint8_t>(10 * i)), 0, 0, static_cast<float>(i % 3 + i * 0.1f)});
    prepare(frames);
    // Ranks by quality: frames 5 (2.5), 2 (2.2), 4 (1.4), 1 (1.1), 3 (0.3), 0 (0).
    controls().StackSlider.position = 2;
    ASSERT_TRUE(Stacking(ctx()));
    // Slider at 2 keeps ranks 0..2, frames 5, 2 and 4, and the list holds them in file order; the
    // luminance weights sum to 1, so green is the plain mean 110 / 3.
    EXPECT_EQ(state().StackFrameList, (std::vector<int32_t>{2, 4, 5}));
    EXPECT_EQ(state().stackedFrames, 3);
    EXPECT_NEAR(green(10, 10), (20 + 40 + 50) / 3.0 * (0.299 + 0.587 + 0.114), 1e-3);
    EXPECT_EQ(controls().Statusbartext3.caption, "Stack size (n=3) - (64x48)");
    EXPECT_EQ(controls().StackSlider.tag, 2);
}

TEST_F(StackingTest, DifferenceCutOffAtHalfKeepsTheCloseFrames) {
    // Differences are 1, 4, 2 and 2.5.
    prepare({{Flat(32, 32, 10), 0, 0, 5, 1.0f}, {Flat(32, 32, 20), 0, 0, 4, 4.0f}, {Flat(32, 32, 30), 0, 0, 3, 2.0f},
             {Flat(32, 32, 40), 0, 0, 2, 2.5f}});
    controls().differencecutslider.position = 500;  // cut-off: half of the largest difference, 2.0
    ASSERT_TRUE(Stacking(ctx()));
    // Frame 2's difference equals the 2.0 cut-off and is still kept; frames 1 and 3 are above it.
    EXPECT_EQ(state().StackFrameList, (std::vector<int32_t>{0, 2}));
}

TEST_F(StackingTest, ShiftedFramesLeaveTheirEdgeToTheOthers) {
    prepare({{Flat(64, 48, 100)}, {Flat(64, 48, 200), 5, 0}});
    // Green-only luminance makes each sum equal to the frames' byte value.
    controls().RedLRGBSlider.position = 0;
    controls().GreenLRGBSlider.position = 1000;
    controls().BLueLRGBSlider.position = 0;
    ASSERT_TRUE(Stacking(ctx()));
    EXPECT_FLOAT_EQ(green(10, 10), 150);
    EXPECT_FLOAT_EQ(green(58, 10), 150);
    // Columns 59..63 get only the unshifted frame; dividing by its own weight keeps them at 100,
    // not 50.
    for (int x = 59; x <= 63; ++x) EXPECT_FLOAT_EQ(green(x, 10), 100) << x;
}

TEST_F(StackingTest, ExpansionHoldsEveryShiftedFrame) {
    // X shifts run from -3 to 7, a span of 10, so the width is 40 + 10 = 50; y shifts span 2, so
    // the height is 32; the offsets are the largest shifts, 7 and 2.
    prepare({{Flat(40, 30, 100), -3, 0}, {Flat(40, 30, 100), 7, 2}, {Flat(40, 30, 100), 0, 0}});
    controls().Expandstack.checked = true;
    ASSERT_TRUE(Stacking(ctx()));
    EXPECT_EQ(state().workWidth, 50);
    EXPECT_EQ(state().workHeight, 32);
    EXPECT_EQ(state().expandOffsetX, 7);
    EXPECT_EQ(state().expandOffsetY, 2);
    EXPECT_EQ(state().StackImage.width(), 50);
}

TEST_F(StackingTest, EdgeWidthAndUnreachedCells) {
    prepare({{Flat(20, 20, 100)}, {Flat(20, 20, 100)}});
    // On a 20×20 frame an edge width of 3 leaves only columns and rows 3..16 reached; border cells
    // sum to zero and show black.
    controls().Edgewidth.value = 3;
    ASSERT_TRUE(Stacking(ctx()));
    EXPECT_GT(green(3, 3), 0);
    EXPECT_EQ(green(2, 10), 0);   // inside the left border: no frame reaches it
    EXPECT_GT(green(10, 16), 0);
    EXPECT_EQ(green(10, 17), 0);  // rows 17..19 are border
    EXPECT_EQ(state().StackImage.pixel(2, 10)[1], 0);
}

TEST_F(StackingTest, ViewAndDeepImagesMatch255To65025) {
    controls().Colourstack.checked = true;
    controls().AutoDetectColour.checked = true;
    Bitmap24 colour = Flat(16, 16, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) colour.setPixel(x, y, 10, 128, 255);
    prepare({{colour}, {colour}});
    ASSERT_TRUE(Stacking(ctx()));
    // 8-bit and 16-bit values relate by × 255, with 255 giving 65025; the 255 channel sits at
    // index 2 of StackImage but index 0 of stackImage16.
    EXPECT_EQ(state().StackImage.pixel(4, 4)[2], 255);
    EXPECT_EQ(state().stackImage16.pixel(4, 4)[0], 65025);
    EXPECT_EQ(state().stackImage16.pixel(4, 4)[1], 32640);  // 128 × 255
    EXPECT_EQ(state().StackImage.pixel(4, 4)[0], 10);
    EXPECT_EQ(state().resultImage16, state().stackImage16);
    EXPECT_EQ(state().stackMin, 0);
    EXPECT_EQ(state().stackMax, 255);
}

TEST_F(StackingTest, IntensityBalanceWeightsFramesByOnePlusMeanLevel) {
    // Mean levels 10 and 30 give weights 11 and 31.
    prepare({{Flat(16, 16, 0), 0, 0, 1, 0, 10}, {Flat(16, 16, 42), 0, 0, 1, 0, 30}});
    controls().IntensBalance.checked = true;
    controls().RedLRGBSlider.position = 0;
    controls().GreenLRGBSlider.position = 1000;
    controls().BLueLRGBSlider.position = 0;
    ASSERT_TRUE(Stacking(ctx()));
    EXPECT_FLOAT_EQ(green(5, 5), 42.0f * 31 / 42);  // (11·0 + 31·42) / (11 + 31)
}

TEST_F(StackingTest, CancelKeepsTheOldViewAndNoFramesQuietlyGivesZero) {
    prepare({{Flat(16, 16, 60)}, {Flat(16, 16, 60)}, {Flat(16, 16, 60)}});
    ASSERT_TRUE(Stacking(ctx()));
    const Bitmap24 before = state().StackImage;
    // The replacement host requests cancellation on its first event pump; the copied Context
    // differs only in its host.
    struct CancellingHost : test::ScriptedHost {
        ProcessingState* s = nullptr;
        void pumpEvents() override { s->cancelRequested = true; }
    } cancelling;
    cancelling.s = &state();
    Context c = ctx();
    Context cancelCtx{c.state, c.controls, cancelling, c.registry, c.recent, c.workingFolder, c.fft, c.parallel};
    EXPECT_FALSE(Stacking(cancelCtx));
    // A cancelled run returns false and leaves the previous view untouched.
    EXPECT_EQ(state().StackImage, before);

    for (int i = 0; i < 3; ++i) state().frames[i].excluded = 1;
    EXPECT_FALSE(Stacking(ctx()));
    EXPECT_EQ(host.messages.back().text, "No frames to stack, please change slider(s)");
    // With every frame excluded the run reports the message and fails, while in quiet mode it
    // succeeds silently with a zero image.
    state().quietStacking = true;
    const size_t shown = host.messages.size();
    EXPECT_TRUE(Stacking(ctx()));
    EXPECT_EQ(host.messages.size(), shown);
    EXPECT_EQ(state().StackImage.pixel(5, 5)[1], 0);
}

TEST_F(StackingTest, OneOrTwoThreadsGiveTheSameStack) {
    std::vector<FrameSpec> frames;
    for (int i = 0; i < 5; ++i) frames.push_back({test::TexturedFrame(200, 120, true, i), i - 2, 2 - i, 1.0f + i});
    controls().Colourstack.checked = true;
    controls().AutoDetectColour.checked = true;
    prepare(frames);
    ASSERT_TRUE(Stacking(ctx()));
    const T2d_Varray red = state().stackSum[0], weight = state().stackWeight;
    const Image48 deep = state().stackImage16;
    Context c = ctx();
    // A null parallel member runs the stack on one thread.
    Context single{c.state, c.controls, c.host, c.registry, c.recent, c.workingFolder, c.fft, nullptr};
    ASSERT_TRUE(Stacking(single));
    // memcmp demands identical bits, not just close values, from the two thread counts.
    EXPECT_EQ(std::memcmp(red.data(), state().stackSum[0].data(), sizeof(float) * red.columns() * red.rows()), 0);
    EXPECT_EQ(std::memcmp(weight.data(), state().stackWeight.data(), sizeof(float) * weight.columns() * weight.rows()), 0);
    EXPECT_EQ(deep, state().stackImage16);
}

TEST_F(StackingTest, ASingleStillImageIsStackedAtSelection) {
    const Bitmap24 frame = test::TexturedFrame(48, 32, false);
    const auto p = dir / "moon.png";
    WritePng8(p, frame, true);
    // A single still image is stacked during selection itself, asking nothing, so the stacked
    // green equals the frame's.
    ASSERT_EQ(engine->Select({p.string()}), SelectionOutcome::SingleImage);
    EXPECT_EQ(state().stackedFrames, 1);
    EXPECT_TRUE(host.questions.empty());
    EXPECT_EQ(state().StackImage.width(), 48);
    EXPECT_EQ(state().StackImage.pixel(7, 9)[1], frame.pixel(7, 9)[1]);
}

}  // namespace
}  // namespace corvane
