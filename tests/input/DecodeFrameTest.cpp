/*
 * Tests DecodeFrame, which loads one frame of the selected sequence into state().FrameBitmap, sets
 * its colour channel and applies the preview filters. ApplyPreStretch, ApplyNegative,
 * ApplyPreGamma and ApplyPreBlur are also tested on their own. The fixture writes textured PNGs
 * and selects them in batch mode; tests change controls or state between DecodeFrame calls, and
 * each call reads the settings as they stand.
 */
#include <gtest/gtest.h>

#include "input/DecodeFrame.h"
#include "input/PngFile.h"
#include "input/PreviewFilters.h"
#include "state/Failure.h"
#include "support/EngineFixture.h"
#include "support/Frames.h"

namespace corvane {
namespace {

using test::TexturedFrame;

class DecodeFrameTest : public test::EngineFixture {
protected:
    void selectPngs(const std::vector<std::string>& names, bool colour = false) {
        std::vector<std::string> paths;
        for (size_t i = 0; i < names.size(); ++i) {
            const auto p = dir / names[i];
            // The index i goes to TexturedFrame, and the third argument is the negation of colour.
            WritePng8(p, TexturedFrame(32, 24, colour, static_cast<int>(i)), !colour);
            paths.push_back(p.string());
        }
        state().batchMode = true;
        ASSERT_EQ(engine->Select(paths), SelectionOutcome::Sequence);
    }
};

TEST_F(DecodeFrameTest, ChannelComesFromTheNameSuffixOrTheTag) {
    selectPngs({"jup_R.png", "jup_G.png", "plain.png", "plain2.png"});
    controls().Colourstack.checked = false;

    // Index 1 is jup_G.png: the _G suffix gives channel 1, marks it known and ticks Colourstack.
    DecodeFrame(ctx(), 1);
    EXPECT_EQ(state().currentChannel, 1);
    EXPECT_TRUE(state().channelKnown);
    EXPECT_TRUE(controls().Colourstack.checked);  // a suffix switches colour on

    DecodeFrame(ctx(), 2);
    EXPECT_EQ(state().currentChannel, 1);  // nothing tells: green
    EXPECT_FALSE(state().channelKnown);

    // For plain2.png, a tag of 3 gives channel 3 and also makes LumiChannelUse visible and ticks
    // both LRGB boxes.
    state().ChannelTag[3] = 3;
    controls().Colourstack.checked = false;
    DecodeFrame(ctx(), 3);
    EXPECT_EQ(state().currentChannel, 3);
    EXPECT_TRUE(state().channelKnown);
    EXPECT_TRUE(controls().Colourstack.checked);
    EXPECT_TRUE(controls().LumiChannelUse.visible);
    EXPECT_TRUE(controls().LRGB.checked);
    EXPECT_TRUE(controls().LRGB2.checked);
}

TEST_F(DecodeFrameTest, AFrameThatCannotBeReadLeavesThePreviousFrame) {
    selectPngs({"a.png", "b.png"});
    DecodeFrame(ctx(), 1);
    const Bitmap24 before = state().FrameBitmap;
    // The PNG is replaced by a few bytes of text, so decoding must throw Failure and leave the
    // earlier bitmap. Index -1 throws as well.
    dir.write("b.png", "truncated");
    EXPECT_THROW(DecodeFrame(ctx(), 1), Failure);
    EXPECT_EQ(state().FrameBitmap, before);
    EXPECT_THROW(DecodeFrame(ctx(), -1), Failure);
}

TEST_F(DecodeFrameTest, PreviewFiltersActUnlessSuspended) {
    selectPngs({"a.png", "b.png"});
    DecodeFrame(ctx(), 0);
    const Bitmap24 plain = state().FrameBitmap;
    controls().negative.checked = true;
    DecodeFrame(ctx(), 0);
    // With negative ticked, every byte becomes 255 − v.
    EXPECT_EQ(state().FrameBitmap.pixel(5, 5)[1], 255 - plain.pixel(5, 5)[1]);
    state().previewFiltersSuspended = true;
    DecodeFrame(ctx(), 0);
    EXPECT_EQ(state().FrameBitmap, plain);
}

TEST(PreviewFilters, NegativeAndStretchMapEveryByte) {
    struct Case { int lo, hi, v, out; };
    // A byte maps to (v − lo) / (hi − lo) × 255, rounded and clamped. Swapped bounds give the same
    // result; with lo = hi, values at or below the bound give 0 and values above it 255.
    const Case cases[] = {
        {50, 150, 0, 0},     {50, 150, 50, 0},    {50, 150, 100, 128},  // 50 / 100 × 255 = 127.5 → 128
        {50, 150, 150, 255}, {50, 150, 200, 255}, {150, 50, 100, 128},  // swapped bounds
        {80, 80, 80, 0},     {80, 80, 81, 255},   {0, 255, 77, 77},
    };
    for (const Case& c : cases) {
        Bitmap24 b(1, 1);
        b.setPixel(0, 0, static_cast<uint8_t>(c.v), 0, 0);
        ApplyPreStretch(b, c.lo, c.hi);
        EXPECT_EQ(b.pixel(0, 0)[0], c.out) << c.lo << ".." << c.hi << " v " << c.v;
    }
    Bitmap24 n(2, 1);
    n.setPixel(1, 0, 0, 100, 255);
    ApplyNegative(n);
    EXPECT_EQ(n.pixel(1, 0)[0], 255);
    EXPECT_EQ(n.pixel(1, 0)[1], 155);
    EXPECT_EQ(n.pixel(1, 0)[2], 0);
}

TEST(PreviewFilters, GammaUsesTheSharedTable) {
    ProcessingState s;
    BuildGammaTable(s, 1.0 / 2.0);  // preview gamma 2
    Bitmap24 b(3, 1);
    b.setPixel(0, 0, 0, 64, 255);
    ApplyPreGamma(b, s.GammaTable);
    EXPECT_EQ(b.pixel(0, 0)[0], 0);    // round(255 × 0.000001^0.5) = round(0.255)
    EXPECT_EQ(b.pixel(0, 0)[1], 128);  // 255 × sqrt(64 / 255) = 127.75
    EXPECT_EQ(b.pixel(0, 0)[2], 255);
}

TEST(PreviewFilters, BlurSpreadsSymmetricallyInFixedPointAndRepeatsEdges) {
    Bitmap24 dot(21, 21);
    dot.setPixel(10, 10, 255, 255, 255);
    ApplyPreBlur(dot, 2);
    for (int d = 1; d <= 6; ++d) {
        EXPECT_EQ(dot.pixel(10 - d, 10)[0], dot.pixel(10 + d, 10)[0]) << d;
        EXPECT_EQ(dot.pixel(10, 10 - d)[1], dot.pixel(10, 10 + d)[1]) << d;
    }
    EXPECT_GT(dot.pixel(10, 10)[0], dot.pixel(12, 10)[0]);
    // The corner lies far from the dot and stays 0.
    EXPECT_EQ(dot.pixel(0, 0)[0], 0);

    // A flat image stays flat, edges included; each of the six passes truncates
    // sum × round(65536 / 5) >> 16, so 100 loses one level per pass.
    Bitmap24 flat(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) flat.setPixel(x, y, 100, 100, 100);
    ApplyPreBlur(flat, 2);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(flat.pixel(x, y)[0], 94) << x << "," << y;
}

}  // namespace
}  // namespace corvane
