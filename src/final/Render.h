#pragma once
#include <array>
#include <span>
#include <string>

#include "final/Histograms.h"
#include "state/Bitmap24.h"
#include "state/Image48.h"
#include "state/ParallelColumns.h"
#include "state/T2d_Varray.h"
#include "wavelets/Decomposition.h"

namespace corvane {

class Controls;

// ---- Slider arithmetic ----------------------------------------------------------------

// Contrast k = track bar / 250 (1..1000, 250 gives 1.0).
double ContrastFromSlider(int position);
// The contrast spin edit: round(k × 100).
int ContrastLevelFromSlider(int position);
// The track bar for a contrast spin value: round(level × 2.5).
int SliderFromContrastLevel(double level);
// Brightness br = track bar / 4 (−512..512).
double BrightnessFromSlider(int position);
// The brightness spin edit: round(br).
int BrightnessLevelFromSlider(int position);
// The track bar for a brightness spin value: round(level × 4).
int SliderFromBrightnessLevel(double level);

// The stretch a drag of the range slider (0..1024) sets within the range rlo..rhi:
// lo = rlo + minPos / 1024 × (rhi − rlo), hi likewise from maxPos; lo is raised to 0 and
// hi lowered to 255.
struct Stretch {
    double lo = 0;
    double hi = 255;
};
Stretch StretchFromRangeSlider(int minPos, int maxPos, double rlo, double rhi);

// Colour-mixer weights from the three track-bar positions: S = sum of the positions of the
// switched-on channels (1 when that is 0), each weight = its own position / S whether its
// channel is on or not. Captions "Red   n%", "Green n%", "Blue  n%" with n = round(w × 100).
struct MixerResult {
    double wR = 0, wG = 0, wB = 0;
    std::string redCaption, greenCaption, blueCaption;
};
MixerResult MixerWeights(int redPos, int greenPos, int bluePos, bool redOn, bool greenOn, bool blueOn);

// ---- Rendering ------------------------------------------------------------------------

struct RenderSettings {
    double contrast = 1.0;     // k
    double brightness = 0.0;   // br
    double lo = 0, hi = 255;   // stretch
    int oR = 0, oG = 0, oB = 0;                // channel offsets
    double bR = 1.0, bG = 1.0, bB = 1.0;       // channel balances
    double wR = 0.299, wG = 0.587, wB = 0.114; // colour-mixer weights (B/W image)
    bool showRed = true, showGreen = true, showBlue = true;
    bool createBW = false;
    bool colour = false;       // colour stack
    bool lrgb = false;         // colour stack whose green plane carries the luminance
    bool toneMasking = false;  // tone curve applied through the mask
    const T2d_Varray* mask = nullptr;  // image-sized plane of 0..1, read when toneMasking
    bool autoBalance = false;  // the caller runs AutomaticBalance after the render
};

// Settings from the form. The stretch is read from the two stretch spin edits, which
// always show the stretch in force; the mixer weights from the track bars and switches.
// Tone masking and automatic balance stay off (they are set by their own commands).
RenderSettings RenderSettingsFromControls(const Controls& c);

struct RenderInput {
    // Recombined results per channel (0 red, 1 green, 2 blue), area-relative: pixel (x, y)
    // of the image reads result[c][x - left][y - top]. Only green is read for a
    // monochrome or LRGB stack; the others may then be null.
    std::array<const T2d_Varray*, 3> result{nullptr, nullptr, nullptr};
    int left = 0, top = 0;
    PixelRange region;         // pixels drawn, image coordinates
    double smin = 0, smax = 0; // value range of the stack
    std::span<const float> toneCurve;  // 65001 entries (indices 0..64999 are read), 0..1
    // Unprocessed stack planes in image coordinates: the colour of an LRGB render.
    std::array<const T2d_Varray*, 3> stack{nullptr, nullptr, nullptr};
    int width = 0, height = 0; // image size
    int dxR = 0, dyR = 0, dxB = 0, dyB = 0;  // shifts of red and blue against green
    // Sub-pixel remainders of those shifts: a channel with one is interpolated bilinearly.
    double fxR = 0, fyR = 0, fxB = 0, fyB = 0;
};

// Renders every pixel of the region into the display (B, G, R bytes) and the 16-bit result
// (R, G, B samples):
//   t = clamp(round((R − Smin) × q), 0, 64999), q = 65000 k / (Smax − Smin + 0.000001);
//   I = curve[t] × 255 + br (with tone masking br + (curve[t] × 255 − t/255) × M + t/255);
//   I = (I − lo) / (hi − lo) × 255, at most 255 (no upper limit for the LRGB luminance);
//   8 bit clamp(round((o + I) × b), 0, 255), 16 bit round(clamp((o + I) × b × 255, 0, 65535)).
// Monochrome: the green sample goes to all three 16-bit channels and round(out16 / 255),
// at most 255, to all three display bytes. Colour: a display byte is written only while
// its mixer switch is on; the 16-bit samples always. LRGB: the luminance is shared out by
// the stack colour fractions f, 3 f I for the display and 2 f I for the 16-bit samples.
// B/W (colour stacks): the weighted sum of the switched-on 16-bit channels / 255 replaces
// all six values. Histograms are zeroed, then count the colour values before the B/W step.
// Pixels outside the region (or outside the display, the result or the planes) are left
// alone. Rounding is to the nearest, ties to even. Without tone masking the outputs are
// tabulated per tone index once per render. The rows are split over the two threads of
// `parallel` (null: one thread); the output is the same either way.
void RenderRegion(const RenderInput& in, const RenderSettings& settings, Bitmap24& display, Image48& result16,
                  RenderHistograms& histograms, ParallelColumns* parallel);

// ---- Automatic colour balance ---------------------------------------------------------

struct BalanceOffsets {
    int red = 0, green = 0, blue = 0;
};

// The offsets that bring the red and blue means (bins 15..240) onto the green one:
// R' = meanG − meanR + oR, B' = meanG − meanB + oB, G' = 0; when R' or B' is not strictly
// inside −100..100 all three are shifted so that it lands on the limit (R' > 100,
// R' < −100, B' > 100, B' < −100, in that order). Values rounded.
BalanceOffsets AutomaticBalance(const RenderHistograms& histograms, int oR, int oB);

// Puts the offsets on the three offset sliders (which keep them within −100..100).
void SetBalanceSliders(Controls& c, const BalanceOffsets& offsets);

}  // namespace corvane
