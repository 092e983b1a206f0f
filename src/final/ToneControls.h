#pragma once
#include "state/Context.h"

namespace corvane {

// The controls of the rendering: each stores its value and renders the area again (or
// recomputes the layers when the luminance the layers are made from changes).

// Contrast and brightness track bars released; their spin edits follow.
void ContrastBrightnessRelease(Context& ctx);
// A spin edit changed: the track bar follows, then a render.
void ContrastlevelChange(Context& ctx);
void BrightnesslevelChange(Context& ctx);
// "Reset" of the contrast panel: contrast 1, brightness 0.
void ContrastresetClick(Context& ctx);

// The gamma spin edit: the tone curve (i / 65000)^(1 / gamma), then a render. A value
// of 0 or less goes back to 1.
void Gamma1spinChange(Context& ctx);

// Offsets and balances stored by their controls: a render. "Reset": offsets 0, balances 1.
void ChannelBalanceChange(Context& ctx);
void resethisto1buttonClick(Context& ctx);

// "Stretch": lo, hi from the two spin edits; the range slider spans them afterwards.
void StretchClick(Context& ctx);
// The range slider dragged to minPos..maxPos (0..1024) within the spanned range.
void RangeSliderChange(Context& ctx, int minPos, int maxPos);
// "Reset" of the histogram panel: 0..255 everywhere.
void HistogramResetClick(Context& ctx);

// Colour mixer: a track bar released (weights and captions), "Reset", and the switches.
void MixerRelease(Context& ctx);
void MixerResetClick(Context& ctx);
void CreateBWClick(Context& ctx);
void CreateLuminanceClick(Context& ctx);
void LumiChannelUseClick(Context& ctx);

// A new image set: contrast, brightness and gamma back to neutral unless "Hold", the
// stretch always, and the layer weights unless "Hold Wavelet Setting".
void ResetRenderForNewImageSet(Context& ctx);

}  // namespace corvane
