#pragma once
#include "state/Context.h"

namespace corvane {

// The Final tab's controls of the turn, the flips and the colours; each renders the final
// image again.

// The angle typed, turned on the dial or chosen from the list (item i: 15 × i degrees).
void RotationAngleChange(Context& ctx);
void ComboBox2Change(Context& ctx);
// The dial turning: its label shows the whole degrees; let go, the angle takes them rounded.
void JvDialButton1Change(Context& ctx);
void JvDialButton1MouseUp(Context& ctx);
// "Set Centre of Rotation": unturned, and the next click on the image picks the centre.
void RxSpeedButton1Click(Context& ctx);
// A click on the final image while picking: that pixel becomes the centre of rotation.
void PickRotationCentre(Context& ctx, int x, int y);
// The pointer over the final image at (x, y): the hue of that pixel of the 16-bit result
// marks the hue graph, unless the image is turned, the pixel is nearly black or outside.
void PointHue(Context& ctx, int x, int y);
// A new set of frames: the chosen centre and the picking are forgotten.
void ForgetRotationCentre(Context& ctx);
// "Flip X", "Flip Y".
void FlipClick(Context& ctx);
// The three sliders: their labels, then a render.
void HueSliderChanged(Context& ctx);
// "Reset HSL": sliders 0, the hue tables 0, the curves back to their neutral points.
void resethslbuttonClick(Context& ctx);
// A hue-dependent curve edited (0 hue, 1 saturation, 2 lightness): its table, a render.
void HslCurveReleased(Context& ctx, int which);

}  // namespace corvane
