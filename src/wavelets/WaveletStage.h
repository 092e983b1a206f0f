#pragma once
#include <array>
#include <string>

#include "final/Histograms.h"
#include "final/Hsl.h"
#include "final/ToneSpline.h"
#include "state/Bitmap24.h"
#include "state/Context.h"
#include "wavelets/Decomposition.h"
#include "wavelets/Recombination.h"
#include "wavelets/WaveletKernel.h"

namespace corvane {

// What the wavelet stage keeps between operations besides the shared state: the kernels
// in use, the flags of the layer computation, the layer-1 statistics, the displayed result
// and the stretch of the rendering. One instance, owned by the Engine.
struct WaveletWork {
    WaveletFilter filter;
    bool layersStale = true;       // kernel, spacing, channel mode or luminance changed
    bool statisticsBusy = false;   // layer-1 statistics are being computed
    bool fullyProcessed = false;   // every pixel of the image went through the layers
    bool areaMarkersShown = true;
    Layer1Statistics layer1;
    RenderHistograms histograms;
    Bitmap24 display;              // the result as shown on the Wavelets tab, W x H
    Bitmap24 savedDisplay;         // the display while a single layer is shown over it
    bool singleLayerShown = false;
    // Stretch of the rendering (lo, hi) and the range the range slider spans.
    double stretchLo = 0, stretchHi = 255, rangeLo = 0, rangeHi = 255;
    bool autoBalance = false;
    // Offsets of the red and blue planes against green, from the RGB alignment.
    int dxR = 0, dyR = 0, dxB = 0, dyB = 0;
    // Sub-pixel remainders of those offsets (−0.5..0.5), set only by a sub-pixel estimate:
    // while a channel's are 0 it is read at whole pixels.
    double fxR = 0, fyR = 0, fxB = 0, fyB = 0;
    Bitmap24 finalImage;           // the Final tab's image
    // The Final tab: the image before the flips, the chosen centre of rotation (and whether
    // the next click picks it), the hue tables of "Advanced HSL" (entry i: hue i / 10°)
    // and the hue histogram of the last render.
    Bitmap24 unflippedFinal;
    bool customRotationCentre = false, pickingRotationCentre = false;
    double rotationCentreX = 0, rotationCentreY = 0;
    std::vector<float> hueTable = std::vector<float>(3601), saturationTable = std::vector<float>(3601),
                       lightnessTable = std::vector<float>(3601);
    HueHistogram hueHistogram{};
    int hueMarker = -1;  // the hue under the pointer on the final image (−1: none shown)
    // The curves the hue tables are made from.
    std::array<ToneSpline, 3> hslCurves{NeutralHueCurve(), NeutralHueCurve(), NeutralHueCurve()};
    // The drawn tone curve, and whether the tone table came from the gamma value instead.
    ToneSpline toneSpline;
    bool toneFromGamma = true;
};

// Width and height of the stacked image the stage works on.
int StackWidth(const ProcessingState& s);
int StackHeight(const ProcessingState& s);

// The processing area as a rectangle.
AreaRect CurrentArea(const ProcessingState& s);

// ---- kernels, spacing and captions ------------------------------------------------------

// Start-up: the Gaussian kernels, then the default kernel, so "Default" is selected.
void InitWaveletStage(Context& ctx);
// Rebuilds the default kernel from the 25 spin edits and shows its centre weight.
void RebuildDefaultKernel(Context& ctx);
// Rebuilds the six Gaussian kernels from their widths, exponent and the spacing numbers.
void RebuildGaussianKernels(Context& ctx);
std::array<int, kWaveletLevels> CurrentSpacings(const Controls& c);
// "1 : " .. "6 : " followed by each level's spacing, on the layer switches.
void RefreshLayerCaptions(Controls& c);
// The weight of a layer slider as its button shows it: "1.0", "2.3", "12.5", "-0.5".
std::string LayerButtonCaption(int sliderPosition);
void RefreshLayerButtons(Controls& c);
// Slider positions of the six layers, in order.
std::array<int, kWaveletLevels> LayerSliderPositions(const Controls& c);
void SetLayerSliderPositions(Controls& c, const std::array<int, kWaveletLevels>& positions);

// Settings read into the controls at once (a loaded scheme): the kernels are rebuilt, the
// layers marked stale and the layer captions and buttons refreshed.
void ApplySchemeSettings(Context& ctx);

// ---- the layer computation ---------------------------------------------------------------

// Fills the wavelet input planes from the stack around the processing area (mono, colour
// with the red and blue offsets, or the LRGB luminance).
void PrepareWaveletInput(Context& ctx);
// Levels 1..6 for the processed channels, each announced in the status text.
void ComputeAllLevels(Context& ctx, const std::string& statusPrefix = {});
// "Process": recomputes the layers when they are stale, then recombines and renders.
void Calc_Waveletlayers(Context& ctx);
// Recombines the layers with the current weights and renders the result.
void Change_Layers(Context& ctx);
// Any layer slider change: button captions, render when "Automatic" is on, and the
// fully-processed flag from the area size.
void Start_LayerCHange(Context& ctx);
// Entering the Wavelets tab: recomputes after a new stack.
void TabSheet4Enter(Context& ctx);

// ---- controls ------------------------------------------------------------------------------

void Setwavelet(Context& ctx);                // "Set"
void REsetwaveletbuttonClick(Context& ctx);   // "Reset" of the filter editor
void SetGaussian(Context& ctx);               // "Set Gaussian" and the Gaussian widths
void SetFilterlayersClick(Context& ctx);      // "Set layers"
void ConvolvemethodClick(Context& ctx);       // "Default" / "Gaussian"
void WaveletschemeClick(Context& ctx);        // "Dyadic (2^n)" / "Linear"
void LevelStepChange(Context& ctx);           // also the step increment
void ProcessareaChange(Context& ctx);         // a new area side from the combo box
void ResetButtonClick(Context& ctx);          // "Reset" of the Wavelets tab
void DenoiseLayer1Click(Context& ctx);        // "Denoise/ Dering": statistics, then render
void RxSpinEdit6Change(Context& ctx);         // thresholds from the percentage
void NoiseTrackbarRelease(Context& ctx);      // percentage = position / 10
void AutobalancebuttonClick(Context& ctx);

// ---- the processing area -------------------------------------------------------------------

// Left button down on the result at image pixel (x, y): the area is centred there.
void AreaMouseDown(Context& ctx, int x, int y);
// Button up: the layers of the new area are computed and rendered.
void AreaMouseUp(Context& ctx);
// "Do All": every tile of the image; false when cancelled.
bool CALL_DOALL(Context& ctx);
// Tile origins "Do All" visits, row by row.
std::vector<std::pair<int, int>> DoAllTiles(int imageWidth, int imageHeight, int areaWidth, int areaHeight,
                                            int levelStep, int multiplicant);

// A layer button held: the area shows layer p (1..6) of the green plane, red where it
// decreases and green where it increases; released, the display comes back.
void ShowSingleLayer(Context& ctx, int level);
void HideSingleLayer(Context& ctx);

// ---- final tab -------------------------------------------------------------------------------

// The Final tab's image from the 16-bit result.
void Update_FinalBitmap(Context& ctx);

}  // namespace corvane
