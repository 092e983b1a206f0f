/*
 * Handlers for the tone and colour controls of the rendered image: contrast, brightness, gamma,
 * channel offsets and balances, histogram stretch and range, and the LRGB colour mixer. Each
 * handler writes its values into the controls and, where a wavelet stage exists, into WaveletWork.
 * It then either redraws through Change_Layers or, when the luminance the layers are built from
 * changed in LRGB mode, recomputes the layers with Calc_Waveletlayers. ResetRenderForNewImageSet
 * returns these settings to neutral when a new image set arrives, unless the "Hold" switches are
 * on.
 */
#include "final/ToneControls.h"

#include "final/Render.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

namespace {

void Render(Context& ctx) {
    // Nothing is drawn without a wavelet stage or before any frame is stacked.
    if (ctx.wavelet && ctx.state.stackedFrames > 0) Change_Layers(ctx);
}

void ShowToneLevels(Controls& c) {
    // The level fields are derived from the track bar positions, so the bars are the source of
    // truth after a release.
    c.Contrastlevel.value = ContrastLevelFromSlider(c.ContrastSlider.position);
    c.Brightnesslevel.value = BrightnessLevelFromSlider(c.Brightnessslider.position);
}

// Writes the stretch bounds to the spin edits and, when a wavelet stage exists, to its stretch
// fields; the range bounds are left alone.
void SetStretch(Context& ctx, double lo, double hi) {
    Controls& c = ctx.controls;
    c.LovalSpin.value = lo;
    c.Hivalspin.value = hi;
    if (ctx.wavelet) {
        ctx.wavelet->stretchLo = lo;
        ctx.wavelet->stretchHi = hi;
    }
}

// The luminance the layers are made from follows the mixer in LRGB mode.
void MixerOrLuminanceChanged(Context& ctx) {
    if (!ctx.wavelet) return;
    // In LRGB mode the mixer feeds the luminance behind the layers, so they are recomputed;
    // otherwise a redraw is enough.
    if (ctx.controls.LRGB2.checked) {
        if (ctx.state.stackedFrames > 0) Calc_Waveletlayers(ctx);
    } else {
        Render(ctx);
    }
}

}  // namespace

void ContrastBrightnessRelease(Context& ctx) {
    ShowToneLevels(ctx.controls);
    Render(ctx);
}

void ContrastlevelChange(Context& ctx) {
    Controls& c = ctx.controls;
    // The reverse direction of ShowToneLevels: the slider is moved to match the typed level.
    c.ContrastSlider.setPosition(SliderFromContrastLevel(c.Contrastlevel.value));
    Render(ctx);
}

void BrightnesslevelChange(Context& ctx) {
    Controls& c = ctx.controls;
    c.Brightnessslider.setPosition(SliderFromBrightnessLevel(c.Brightnesslevel.value));
    Render(ctx);
}

void ContrastresetClick(Context& ctx) {
    Controls& c = ctx.controls;
    // Positions 250 and 0 are the neutral slider settings; the level fields are then recomputed
    // from them.
    c.ContrastSlider.setPosition(250);
    c.Brightnessslider.setPosition(0);
    ShowToneLevels(c);
    Render(ctx);
}

void Gamma1spinChange(Context& ctx) {
    SpinEdit& gamma = ctx.controls.Gamma1spin;
    // Values of 0 or below are replaced by 1 before 1 / value is taken, so the exponent is always
    // finite. Example: gamma 2 gives exponent 0.5.
    if (gamma.value <= 0) gamma.value = 1;
    BuildGammaTable(ctx.state, 1.0 / gamma.value);
    if (ctx.wavelet) ctx.wavelet->toneFromGamma = true;  // the graph shows the table
    Render(ctx);
}

void ChannelBalanceChange(Context& ctx) { Render(ctx); }

void resethisto1buttonClick(Context& ctx) {
    Controls& c = ctx.controls;
    c.RedSlider.setPosition(0);
    c.GreenSlider.setPosition(0);
    c.blueslider.setPosition(0);
    c.Rbalance.setValue(1);
    c.Gbalance.setValue(1);
    c.Bbalance.setValue(1);
    Render(ctx);
}

void StretchClick(Context& ctx) {
    Controls& c = ctx.controls;
    const double lo = c.LovalSpin.value, hi = c.Hivalspin.value;
    SetStretch(ctx, lo, hi);
    // The range is set to the new stretch as well, which is why the slider is then moved to its
    // full span.
    if (ctx.wavelet) {
        ctx.wavelet->rangeLo = lo;
        ctx.wavelet->rangeHi = hi;
    }
    Render(ctx);
    c.mkRangeSlider1.minPos = c.mkRangeSlider1.minValue;
    c.mkRangeSlider1.maxPos = c.mkRangeSlider1.maxValue;
}

void RangeSliderChange(Context& ctx, int minPos, int maxPos) {
    Controls& c = ctx.controls;
    c.mkRangeSlider1.minPos = minPos;
    c.mkRangeSlider1.maxPos = maxPos;
    // Without a wavelet stage the slider maps onto 0..255.
    const double rlo = ctx.wavelet ? ctx.wavelet->rangeLo : 0, rhi = ctx.wavelet ? ctx.wavelet->rangeHi : 255;
    const Stretch s = StretchFromRangeSlider(minPos, maxPos, rlo, rhi);
    SetStretch(ctx, s.lo, s.hi);
    Render(ctx);
}

void HistogramResetClick(Context& ctx) {
    Controls& c = ctx.controls;
    SetStretch(ctx, 0, 255);
    if (ctx.wavelet) {
        ctx.wavelet->rangeLo = 0;
        ctx.wavelet->rangeHi = 255;
    }
    c.mkRangeSlider1.minPos = c.mkRangeSlider1.minValue;
    c.mkRangeSlider1.maxPos = c.mkRangeSlider1.maxValue;
    Render(ctx);
}

void MixerRelease(Context& ctx) {
    Controls& c = ctx.controls;
    const MixerResult m = MixerWeights(c.RedLRGBSlider.position, c.GreenLRGBSlider.position, c.BLueLRGBSlider.position,
                                       c.Showred.checked, c.Showgreen.checked, c.Showblue.checked);
    c.RedMixLabel.caption = m.redCaption;
    c.GreenMixLabel.caption = m.greenCaption;
    c.BlueMixLabel.caption = m.blueCaption;
    // Marked stale before the check below, so the layers are rebuilt on the next computation even
    // when no stack exists yet.
    if (ctx.wavelet) ctx.wavelet->layersStale = true;
    MixerOrLuminanceChanged(ctx);
}

void MixerResetClick(Context& ctx) {
    Controls& c = ctx.controls;
    // The mixer's default weights; MixerRelease recomputes captions and weights from these
    // positions.
    c.RedLRGBSlider.setPosition(299);
    c.GreenLRGBSlider.setPosition(587);
    c.BLueLRGBSlider.setPosition(114);
    MixerRelease(ctx);
}

void CreateBWClick(Context& ctx) { MixerOrLuminanceChanged(ctx); }

void CreateLuminanceClick(Context& ctx) {
    Controls& c = ctx.controls;
    // Both LRGB switches follow this check box, and MixerOrLuminanceChanged then reads LRGB2.
    c.LRGB2.checked = c.LRGB.checked = c.CreateLuminance.checked;
    if (ctx.wavelet) ctx.wavelet->layersStale = true;
    MixerOrLuminanceChanged(ctx);
}

void LumiChannelUseClick(Context& ctx) {
    Controls& c = ctx.controls;
    c.LRGB2.checked = c.LRGB.checked = c.LumiChannelUse.checked;
    if (!ctx.wavelet) return;
    ctx.wavelet->layersStale = true;
    // Unlike MixerOrLuminanceChanged, the layers are recomputed here whatever the LRGB state,
    // provided frames are stacked.
    if (ctx.state.stackedFrames > 0) Calc_Waveletlayers(ctx);
}

void ResetRenderForNewImageSet(Context& ctx) {
    Controls& c = ctx.controls;
    if (!c.HoldContrastBrightness.checked) {
        c.ContrastSlider.setPosition(250);
        c.Brightnessslider.setPosition(0);
        c.Gamma1spin.setValue(1.0);
        // With "Hold" off the gamma table is rebuilt for gamma 1 directly, not through
        // Gamma1spinChange, so no render happens here.
        BuildGammaTable(ctx.state, 1.0);
        if (ctx.wavelet) ctx.wavelet->toneFromGamma = true;
        ShowToneLevels(c);
    }
    SetStretch(ctx, 0, 255);
    if (ctx.wavelet) {
        ctx.wavelet->rangeLo = 0;
        ctx.wavelet->rangeHi = 255;
    }
    // All six layer sliders go to 10; skipped when "Hold Wavelet Setting" is on or no wavelet
    // stage exists.
    if (!c.HoldWavelets.checked && ctx.wavelet) SetLayerSliderPositions(c, {10, 10, 10, 10, 10, 10});
}

}  // namespace corvane
