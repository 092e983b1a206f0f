/*
 * Drives the tone controls through the engine fixture: each test sets a control on controls(),
 * calls the matching handler with ctx(), then checks the linked controls and the values the
 * handler wrote into the engine's wavelet settings or state.
 */
#include <gtest/gtest.h>

#include "final/ToneControls.h"
#include "support/EngineFixture.h"
#include "wavelets/WaveletStage.h"

namespace corvane::test {
namespace {

class ToneControlsTest : public EngineFixture {};

TEST_F(ToneControlsTest, SpinEditsAndTrackBarsFollowEachOther) {
    controls().Contrastlevel.value = 150;
    ContrastlevelChange(ctx());
    // The expected positions show the contrast slider is 2.5 times the level (150 → 375, and 100 →
    // 250 after the reset).
    EXPECT_EQ(controls().ContrastSlider.position, 375);
    controls().Brightnesslevel.value = -20;
    BrightnesslevelChange(ctx());
    // The brightness slider runs at four times the level, so -20 gives -80.
    EXPECT_EQ(controls().Brightnessslider.position, -80);
    // One reset click restores both pairs: contrast to 100/250 and brightness to 0.
    ContrastresetClick(ctx());
    EXPECT_EQ(controls().ContrastSlider.position, 250);
    EXPECT_EQ(controls().Contrastlevel.value, 100);
    EXPECT_EQ(controls().Brightnesslevel.value, 0);
}

TEST_F(ToneControlsTest, RangeSliderSpansTheLastStretch) {
    controls().LovalSpin.value = 40;
    controls().Hivalspin.value = 200;
    StretchClick(ctx());
    EXPECT_EQ(engine->wavelet().stretchLo, 40);
    // After a stretch the range slider runs 0..1024 over the stretch just applied, 40..200.
    EXPECT_EQ(controls().mkRangeSlider1.maxPos, 1024);
    RangeSliderChange(ctx(), 256, 768);  // a quarter in from each end of 40..200
    // 256 / 1024 = 0.25, so 40 + 0.25 × 160 = 80; 768 / 1024 = 0.75 gives 40 + 120 = 160.
    EXPECT_DOUBLE_EQ(engine->wavelet().stretchLo, 80);
    EXPECT_DOUBLE_EQ(engine->wavelet().stretchHi, 160);
    EXPECT_DOUBLE_EQ(controls().Hivalspin.value, 160);
    // The histogram reset returns both the stretch and the range to the full 0..255.
    HistogramResetClick(ctx());
    EXPECT_EQ(engine->wavelet().stretchLo, 0);
    EXPECT_EQ(engine->wavelet().rangeHi, 255);
}

TEST_F(ToneControlsTest, GammaSpinShapesTheToneCurve) {
    const auto& curve = engine->state().GammaTable;
    for (const auto& [gamma, expected] : {std::pair{2.0, 0.5}, {0.5, 0.0625}, {0.0, 0.25}}) {
        controls().Gamma1spin.value = gamma;
        Gamma1spinChange(ctx());
        // The table holds 65001 entries, so index 16250 is 16250 / 65000 = 0.25 of the input:
        // gamma 2 gives 0.25^0.5 = 0.5 and gamma 0.5 gives 0.25^2 = 0.0625.
        ASSERT_EQ(curve.size(), 65001u);
        // A quarter of the range comes out as 0.25^(1 / gamma); 0 is taken as 1.
        EXPECT_NEAR(curve[16250], expected, 1e-4) << gamma;
        EXPECT_NEAR(curve[65000], 1.0, 1e-4);
    }
    // The loop left 0.0 in the spin, and the handler rewrote the spin itself to 1.0.
    EXPECT_EQ(controls().Gamma1spin.value, 1.0);
}

TEST_F(ToneControlsTest, MixerCaptionsAndLuminanceSwitches) {
    controls().RedLRGBSlider.position = 500;
    controls().GreenLRGBSlider.position = 250;
    controls().BLueLRGBSlider.position = 250;
    MixerRelease(ctx());
    // Positions are out of 1000, so 500 reads 50% and 250 reads 25%; the name is padded so the
    // percentages line up.
    EXPECT_EQ(controls().RedMixLabel.caption, "Red   50%");
    EXPECT_EQ(controls().BlueMixLabel.caption, "Blue  25%");
    // Moving the mixer marks the wavelet layers stale.
    EXPECT_TRUE(engine->wavelet().layersStale);
    controls().CreateLuminance.checked = true;
    // Ticking CreateLuminance also ticks both LRGB boxes.
    CreateLuminanceClick(ctx());
    EXPECT_TRUE(controls().LRGB2.checked);
    EXPECT_TRUE(controls().LRGB.checked);
}

TEST_F(ToneControlsTest, NewImageSetKeepsWhatIsHeld) {
    controls().ContrastSlider.position = 400;
    controls().Layer2slider.position = 35;
    controls().HoldWavelets.checked = true;
    ResetRenderForNewImageSet(ctx());
    // HoldWavelets keeps the layer slider at 35, while contrast still goes back to 250.
    EXPECT_EQ(controls().ContrastSlider.position, 250);
    EXPECT_EQ(controls().Layer2slider.position, 35);

    controls().ContrastSlider.position = 400;
    controls().HoldContrastBrightness.checked = true;
    controls().HoldWavelets.checked = false;
    ResetRenderForNewImageSet(ctx());
    EXPECT_EQ(controls().ContrastSlider.position, 400);
    // Without HoldWavelets the layer slider returns to 10 and its button caption to "1.0".
    EXPECT_EQ(controls().Layer2slider.position, 10);
    EXPECT_EQ(controls().Layer2button.caption, "1.0");
}

}  // namespace
}  // namespace corvane::test
