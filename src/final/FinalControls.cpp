/*
 * Handlers for the final tab's rotation, hue-picking and HSL controls. Each updates the shared
 * Controls in the Context. Where the picture changes, it re-renders through Render, which does
 * nothing until wavelet work exists. Choosing a rotation centre takes two calls:
 * RxSpeedButton1Click sets the picking flag, and PickRotationCentre stores the clicked point and
 * clears the flag.
 */
#include "final/FinalControls.h"

#include <algorithm>
#include <cmath>

#include "wavelets/WaveletStage.h"

namespace corvane {

namespace {

// Without wavelet work the handlers still update their controls, but no final bitmap is rebuilt.
void Render(Context& ctx) {
    if (ctx.wavelet) Update_FinalBitmap(ctx);
}

}  // namespace

void RotationAngleChange(Context& ctx) {
    // Whole degrees.
    ctx.controls.RxSpinEdit4.value = static_cast<double>(ctx.controls.RxSpinEdit4.intValue());
    Render(ctx);
}

void ComboBox2Change(Context& ctx) {
    const int item = ctx.controls.ComboBox2.itemIndex;
    if (item < 0) return;
    // Preset items are 15 degrees apart, so item 3 sets 45. A negative index means no selection
    // and leaves the angle alone.
    ctx.controls.RxSpinEdit4.value = 15.0 * item;
    Render(ctx);
}

void JvDialButton1Change(Context& ctx) {
    Controls& c = ctx.controls;
    // The dial counts tenths of a degree. Integer division truncates the label, so 457 shows "45
    // degrees", while the mouse-up handler rounds it to 46.
    c.degx10label.caption = std::to_string(c.JvDialButton1.position / 10) + " degrees";
}

void JvDialButton1MouseUp(Context& ctx) {
    Controls& c = ctx.controls;
    c.RxSpinEdit4.value = static_cast<double>(std::lround(c.JvDialButton1.position / 10.0));
    Render(ctx);
}

void RxSpeedButton1Click(Context& ctx) {
    ctx.controls.RxSpinEdit4.value = 0;
    Render(ctx);
    // The angle was zeroed first, so the centre is clicked on the unrotated image.
    ctx.host.overlay(Panel::Final, "Click to Set Center of Rotation", 10);
    if (ctx.wavelet) ctx.wavelet->pickingRotationCentre = true;
}

void PickRotationCentre(Context& ctx, int x, int y) {
    if (!ctx.wavelet) return;
    WaveletWork& w = *ctx.wavelet;
    w.rotationCentreX = x;
    w.rotationCentreY = y;
    w.customRotationCentre = true;
    w.pickingRotationCentre = false;
}

void PointHue(Context& ctx, int x, int y) {
    if (!ctx.wavelet) return;
    const ProcessingState& s = ctx.state;
    int& marker = ctx.wavelet->hueMarker;
    marker = -1;
    // The marker is cleared first. It stays -1 when the image is rotated or the point lies outside
    // either the stack size or the 16-bit result.
    if (ctx.controls.RxSpinEdit4.value != 0 || x < 0 || y < 0 || x >= StackWidth(s) || y >= StackHeight(s) ||
        x >= s.resultImage16.width() || y >= s.resultImage16.height())
        return;
    const uint16_t* p = s.resultImage16.pixel(x, y);
    // A pixel whose brightest channel is below 100 is treated as too dark to give a hue, and no
    // marker is set.
    if (std::max({p[0], p[1], p[2]}) < 100) return;
    marker = static_cast<int>(std::lround(HueOf(p[0], p[1], p[2])));
}

void ForgetRotationCentre(Context& ctx) {
    if (!ctx.wavelet) return;
    ctx.wavelet->customRotationCentre = false;
    ctx.wavelet->pickingRotationCentre = false;
}

void FlipClick(Context& ctx) { Render(ctx); }

void HueSliderChanged(Context& ctx) {
    Controls& c = ctx.controls;
    c.Huelabel.caption = "Hue :" + std::to_string(c.HueSlider.position);
    c.Saturationlabel.caption = "Saturation :" + std::to_string(c.SaturationSlider.position);
    c.Lightnesslabel.caption = "Lightness :" + std::to_string(c.Lightnessslider.position);
    Render(ctx);
}

void resethslbuttonClick(Context& ctx) {
    Controls& c = ctx.controls;
    c.HueSlider.setPosition(0);
    c.SaturationSlider.setPosition(0);
    c.Lightnessslider.setPosition(0);
    c.Huelabel.caption = "Hue        :0";
    c.Saturationlabel.caption = "Saturation :0";
    c.Lightnesslabel.caption = "Lightness  :0";
    if (ctx.wavelet) {
        // The lookup tables and curves are reset along with the sliders, so the next render
        // applies neutral HSL.
        for (auto* t : {&ctx.wavelet->hueTable, &ctx.wavelet->saturationTable, &ctx.wavelet->lightnessTable})
            std::fill(t->begin(), t->end(), 0.0f);
        for (ToneSpline& curve : ctx.wavelet->hslCurves) curve = NeutralHueCurve();
    }
    Render(ctx);
}

void HslCurveReleased(Context& ctx, int which) {
    // Index 0 is hue, 1 is saturation and 2 is lightness; any other value is ignored.
    if (!ctx.wavelet || which < 0 || which > 2) return;
    WaveletWork& w = *ctx.wavelet;
    std::vector<float>* tables[] = {&w.hueTable, &w.saturationTable, &w.lightnessTable};
    *tables[which] = HueCurveTable(w.hslCurves[which]);
    Render(ctx);
}

}  // namespace corvane
