/*
 * Turns the stacked image into six wavelet levels plus a residual inside the processing area,
 * recombines them with the layer weights and thresholds, and renders the outcome into the wavelet
 * display and the 16-bit result. Control handlers rebuild the kernel in WaveletWork::filter and
 * set layersStale. Calc_Waveletlayers then runs PrepareWaveletInput (stack sums into stackAux),
 * ComputeAllLevels (levels into area.planes) and Change_Layers (Recombine, then RenderRegion).
 * Weight and threshold changes need only Change_Layers. CALL_DOALL repeats these steps over
 * overlapping tiles to cover the whole image.
 */
#include "wavelets/WaveletStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "final/FinalGeometry.h"
#include "final/FinalImage.h"
#include "final/Render.h"
#include "final/RgbAlign.h"
#include "state/MemoryReport.h"
#include "state/Rounding.h"
#include "wavelets/ImageInfoName.h"
#include "wavelets/Stamp.h"

namespace corvane {

namespace {

// Every helper that goes through Work dereferences ctx.wavelet without a check, so it must be set
// before any function that uses it runs.
WaveletWork& Work(Context& ctx) { return *ctx.wavelet; }

// Index p holds the control of level p + 1; the other layer arrays below keep the same order.
std::array<Slider*, kWaveletLevels> LayerSliders(Controls& c) {
    return {&c.Layer1Slider, &c.Layer2slider, &c.Layer3slider, &c.layer4slider, &c.Layer5slider, &c.Layer6slider};
}
std::array<const Slider*, kWaveletLevels> LayerSliders(const Controls& c) {
    return {&c.Layer1Slider, &c.Layer2slider, &c.Layer3slider, &c.layer4slider, &c.Layer5slider, &c.Layer6slider};
}
std::array<CheckBox*, kWaveletLevels> LayerSwitches(Controls& c) {
    return {&c.ShowLayer1, &c.ShowLayer2, &c.ShowLayer3, &c.ShowLayer4, &c.ShowLayer5, &c.Showlayer6};
}
std::array<Button*, kWaveletLevels> LayerButtons(Controls& c) {
    return {&c.Layer1button, &c.Layer2button, &c.Layer3button, &c.Layer4button, &c.Layer5button, &c.layer6button};
}
// The spins are ordered row by row (Y, then X) so that index i matches KernelIntegers; Filter22
// lands at index 12, the centre.
std::array<SpinEdit*, 25> FilterSpins(Controls& c) {
    return {&c.Filter00, &c.Filter10, &c.Filter20, &c.Filter30, &c.Filter40,  //
            &c.Filter01, &c.Filter11, &c.Filter21, &c.Filter31, &c.Filter41,  //
            &c.Filter02, &c.Filter12, &c.Filter22, &c.Filter32, &c.Filter42,  //
            &c.Filter03, &c.Filter13, &c.Filter23, &c.Filter33, &c.Filter43,  //
            &c.Filter04, &c.Filter14, &c.Filter24, &c.Filter34, &c.Filter44};
}
std::array<SpinEdit*, kWaveletLevels> GaussWidths(Controls& c) {
    return {&c.Gausslayer1, &c.Gausslayer2, &c.Gausslayer3, &c.Gausslayer4, &c.Gausslayer5, &c.Gausslayer6};
}

bool ColourStack(const Controls& c) { return c.Colourstack.checked; }
// LRGB counts only inside a colour stack; with Colourstack off, the LRGB2 box is ignored.
bool LrgbStack(const Controls& c) { return c.Colourstack.checked && c.LRGB2.checked; }

std::vector<int> Channels(const Controls& c) { return ProcessedChannels(ColourStack(c), LrgbStack(c)); }

bool Inside(int x, int y, int w, int h) { return x >= 0 && y >= 0 && x < w && y < h; }

ChannelShift RedShift(const WaveletWork& w) { return {w.dxR, w.dyR, w.fxR, w.fyR}; }
ChannelShift BlueShift(const WaveletWork& w) { return {w.dxB, w.dyB, w.fxB, w.fyB}; }

// How far a level reads from a processed pixel.
long long KernelReach(const WaveletWork& work, const std::array<int, kWaveletLevels>& spacings) {
    long long reach = 0;
    for (int p = 0; p < kWaveletLevels; ++p) {
        const long long taps = work.filter.kind == WaveletFilterKind::Default
                                   ? 2
                                   : std::clamp(work.filter.gaussian.level[p].halfWidth, 0, kGaussianReach);
        reach = std::max(reach, taps * spacings[p]);
    }
    return reach;
}

// Discards the previous render so that pixels outside the area being drawn show the plain stack.
void ResetDisplayFromStack(Context& ctx) { Work(ctx).display = ctx.state.StackImage; }

// Whole only when the area covers the image: an area as large as the image but placed
// off its origin leaves a strip unprocessed.
void UpdateFullyProcessedFromArea(Context& ctx) {
    const ProcessingState& s = ctx.state;
    const ProcessingArea& a = s.area;
    // Example: an area at (0, 0) of 512 × 512 on an 800 × 600 stack does not count as whole.
    Work(ctx).fullyProcessed = a.areaLeft <= 0 && a.areaTop <= 0 && a.areaLeft + a.areaWidth >= StackWidth(s) &&
                               a.areaTop + a.areaHeight >= StackHeight(s);
}

}  // namespace

int StackWidth(const ProcessingState& s) { return s.StackImage.width(); }
int StackHeight(const ProcessingState& s) { return s.StackImage.height(); }

AreaRect CurrentArea(const ProcessingState& s) {
    return {s.area.areaLeft, s.area.areaTop, s.area.areaWidth, s.area.areaHeight};
}

// ---- kernels, spacing and captions ------------------------------------------------------

std::array<int, kWaveletLevels> CurrentSpacings(const Controls& c) {
    // Only item 0 means Dyadic; any other index is treated as Linear.
    const SpacingScheme scheme = c.Waveletscheme.itemIndex == 0 ? SpacingScheme::Dyadic : SpacingScheme::Linear;
    return LayerSpacings(scheme, c.LevelStep.intValue(), c.Multiplicant.intValue());
}

void RefreshLayerCaptions(Controls& c) {
    const auto captions = LayerCaptions(CurrentSpacings(c));
    const auto switches = LayerSwitches(c);
    // The layer switches carry the "level : spacing" captions, for example "3 : 4" for dyadic
    // level 3.
    for (int p = 0; p < kWaveletLevels; ++p) switches[p]->caption = captions[p];
}

std::string LayerButtonCaption(int sliderPosition) {
    const double weight = sliderPosition / 10.0;
    // The weight with one decimal, shown as "<whole>.<tenth>".
    const long tenths = std::lround(weight * 10.0);
    const long whole = tenths / 10, tenth = std::labs(tenths % 10);
    std::string text = (tenths < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + "." + std::to_string(tenth) + "00";
    // Four characters keep one decimal for two-digit or negative weights; three are enough
    // otherwise.
    const size_t keep = (weight >= 10 || weight < 0) ? 4 : 3;
    return text.substr(0, keep);
}

void RefreshLayerButtons(Controls& c) {
    const auto sliders = LayerSliders(c);
    const auto buttons = LayerButtons(c);
    for (int p = 0; p < kWaveletLevels; ++p) buttons[p]->caption = LayerButtonCaption(sliders[p]->position);
}

std::array<int, kWaveletLevels> LayerSliderPositions(const Controls& c) {
    std::array<int, kWaveletLevels> out{};
    const auto sliders = LayerSliders(c);
    for (int p = 0; p < kWaveletLevels; ++p) out[p] = sliders[p]->position;
    return out;
}

void SetLayerSliderPositions(Controls& c, const std::array<int, kWaveletLevels>& positions) {
    const auto sliders = LayerSliders(c);
    for (int p = 0; p < kWaveletLevels; ++p) sliders[p]->setPosition(positions[p]);
    RefreshLayerButtons(c);
}

void RebuildDefaultKernel(Context& ctx) {
    Controls& c = ctx.controls;
    KernelIntegers taps{};
    const auto spins = FilterSpins(c);
    // The spin values go in FilterSpins order, which is the KernelIntegers layout.
    for (int i = 0; i < 25; ++i) taps[i] = spins[i]->intValue();
    Work(ctx).filter.defaultKernel = MakeDefaultKernel(taps);
    c.CentreWavelet.caption = "centre :" + std::to_string(CentrePercent(Work(ctx).filter.defaultKernel)) + " %";
    // This label shows the raw centre integer, while CentreWavelet shows its normalised share; the
    // Reset values give 50 and 51 %.
    c.Waveletcentrelabel.caption = "Wavelet centre: " + std::to_string(c.Filter22.intValue());
}

void RebuildGaussianKernels(Context& ctx) {
    Controls& c = ctx.controls;
    GaussianParameters params;
    const auto widths = GaussWidths(c);
    // The per-level widths come from the Gausslayer spins; Gauss itself only feeds the centre
    // label.
    for (int p = 0; p < kWaveletLevels; ++p) params.layerWidth[p] = widths[p]->value;
    // The exponent is clamped and written back first, so the control shows the value the kernels
    // actually use.
    c.GaussSquare.setValue(ClampGaussianExponent(c.GaussSquare.value));
    params.exponent = c.GaussSquare.value;
    params.levelStep = c.LevelStep.intValue();
    params.multiplicant = c.Multiplicant.intValue();
    Work(ctx).filter.gaussian = MakeGaussianKernels(params);
    c.CentreGaussian.caption = GaussianCentreLabel(c.Gauss.value, Work(ctx).filter.gaussian);
}

void InitWaveletStage(Context& ctx) {
    // Both kernels are built so that either filter is ready, and Default is selected in both
    // method groups. Setting layersStale makes the next Calc_Waveletlayers compute the levels.
    RebuildGaussianKernels(ctx);
    RebuildDefaultKernel(ctx);
    Work(ctx).filter.kind = WaveletFilterKind::Default;
    ctx.controls.ConvolveMethod.itemIndex = ctx.controls.CopyConvolveMethod.itemIndex = 0;
    RefreshLayerCaptions(ctx.controls);
    RefreshLayerButtons(ctx.controls);
    Work(ctx).layersStale = true;
}

// ---- the layer computation ---------------------------------------------------------------

void PrepareWaveletInput(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    WaveletWork& work = Work(ctx);
    const int W = StackWidth(s), H = StackHeight(s);
    const PixelRange area = ClampArea(CurrentArea(s), W, H);
    // When ClampArea leaves no pixels, stackAux is left as it was.
    if (area.empty()) return;
    // Only what the levels read is prepared: the area widened by the kernel's reach.
    const long long reach = KernelReach(work, CurrentSpacings(c));
    const int x0 = static_cast<int>(std::max<long long>(0, area.x0 - reach));
    const int x1 = static_cast<int>(std::min<long long>(W - 1, area.x1 + reach));
    const int y0 = static_cast<int>(std::max<long long>(0, area.y0 - reach));
    const int y1 = static_cast<int>(std::min<long long>(H - 1, area.y1 + reach));
    const size_t rows = static_cast<size_t>(y1 - y0 + 1);

    const bool colour = ColourStack(c), lrgb = LrgbStack(c);
    const auto& stack = s.stackSum;
    auto& input = s.stackAux;
    // Plane 1 gets a plain copy for mono, for RGB colour, and for LRGB with the luminance channel
    // (taken from stackPlane3). LRGB without the luminance channel is mixed below instead.
    if (!colour || !lrgb || c.LumiChannelUse.checked) {
        const T2d_Varray& green = (colour && lrgb) ? s.stackPlane3 : stack[1];
        RunSplit(ctx.parallel, x0, x1 + 1, [&](int a, int b) {
            // Each column x is a run of floats along y, so one memcpy copies rows y0..y1 of that
            // column.
            for (int x = a; x < b; ++x) std::memcpy(input[1][x] + y0, green[x] + y0, rows * sizeof(float));
        });
    }
    if (colour && !lrgb) {
        // Red and blue read at their offsets, only where those lie inside the image.
        const int dx[2] = {work.dxR, work.dxB}, dy[2] = {work.dyR, work.dyB};
        const ChannelShift shift[2] = {RedShift(work), BlueShift(work)};
        for (int k = 0; k < 2; ++k) {
            // k = 0 is red (plane 0) and k = 1 is blue (plane 2); green is copied unshifted above.
            const int ch = k == 0 ? 0 : 2;
            RunSplit(ctx.parallel, x0, x1 + 1, [&](int a, int b) {
                // A fractional shift samples through ShiftedSample. A whole shift indexes
                // directly, and pixels whose source lies off the image keep the value stackAux
                // already held.
                if (!shift[k].whole()) {
                    for (int x = a; x < b; ++x)
                        for (int y = y0; y <= y1; ++y) ShiftedSample(stack[ch], x, y, shift[k], W, H, input[ch][x][y]);
                    return;
                }
                for (int x = a; x < b; ++x)
                    for (int y = y0; y <= y1; ++y)
                        if (Inside(x + dx[k], y + dy[k], W, H)) input[ch][x][y] = stack[ch][x + dx[k]][y + dy[k]];
            });
        }
    } else if (colour && lrgb && !c.LumiChannelUse.checked) {
        // The mixed luminance goes into plane 1 only, and each colour contributes only while its
        // Show box is on.
        const MixerResult mix = MixerWeights(c.RedLRGBSlider.position, c.GreenLRGBSlider.position,
                                             c.BLueLRGBSlider.position, c.Showred.checked, c.Showgreen.checked,
                                             c.Showblue.checked);
        const bool useR = c.Showred.checked, useG = c.Showgreen.checked, useB = c.Showblue.checked;
        const ChannelShift red = RedShift(work), blue = BlueShift(work);
        // A single fractional shift sends the whole area through the sampling path; the return
        // keeps the whole-pixel path below from overwriting it.
        if (!red.whole() || !blue.whole()) {
            RunSplit(ctx.parallel, x0, x1 + 1, [&](int a, int b) {
                for (int x = a; x < b; ++x)
                    for (int y = y0; y <= y1; ++y) {
                        float v = 0, sample = 0;
                        // The result of ShiftedSample decides whether the red sample is added at
                        // all.
                        if (useR && ShiftedSample(stack[0], x, y, red, W, H, sample))
                            v += static_cast<float>(mix.wR) * sample;
                        if (useG) v += static_cast<float>(mix.wG) * stack[1][x][y];
                        if (useB && ShiftedSample(stack[2], x, y, blue, W, H, sample))
                            v += static_cast<float>(mix.wB) * sample;
                        input[1][x][y] = v;
                    }
            });
            return;
        }
        RunSplit(ctx.parallel, x0, x1 + 1, [&](int a, int b) {
            for (int x = a; x < b; ++x)
                for (int y = y0; y <= y1; ++y) {
                    float v = 0;
                    if (useR && Inside(x + work.dxR, y + work.dyR, W, H))
                        v += static_cast<float>(mix.wR) * stack[0][x + work.dxR][y + work.dyR];
                    if (useG) v += static_cast<float>(mix.wG) * stack[1][x][y];
                    if (useB && Inside(x + work.dxB, y + work.dyB, W, H))
                        v += static_cast<float>(mix.wB) * stack[2][x + work.dxB][y + work.dyB];
                    input[1][x][y] = v;
                }
        });
    }
}

void ComputeAllLevels(Context& ctx, const std::string& statusPrefix) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    WaveletWork& work = Work(ctx);
    const int W = StackWidth(s), H = StackHeight(s);
    const auto spacings = CurrentSpacings(c);
    const auto channels = Channels(c);
    T2d_Varray* planes[3] = {&s.stackAux[0], &s.stackAux[1], &s.stackAux[2]};
    for (int p = 1; p <= kWaveletLevels; ++p) {
        // A non-empty prefix replaces the per-level text, so tiled runs show the tile position
        // instead.
        c.StatusBartext2.caption = statusPrefix.empty() ? "Calculating Layer " + std::to_string(p) : statusPrefix;
        // Levels run from 1 to 6 in order, each with its own spacing, and read stackAux.
        // Change_Layers later passes stackAux to Recombine as the residual, so PrepareWaveletInput
        // must run first.
        ComputeLevel(planes, s.waveletTemp, s.area.planes, channels, CurrentArea(s), work.filter, p, spacings[p - 1],
                     ctx.parallel, W, H);
    }
    RefreshLayerCaptions(c);
}

void Calc_Waveletlayers(Context& ctx) {
    WaveletWork& work = Work(ctx);
    // While layer-1 statistics are being collected, nothing is recomputed or rendered.
    if (work.statisticsBusy) return;
    ResetDisplayFromStack(ctx);
    // The levels are recomputed only when something marked them stale; otherwise only the
    // recombination below runs.
    if (work.layersStale) {
        PrepareWaveletInput(ctx);
        ComputeAllLevels(ctx);
        work.layersStale = false;
        ReportMemory(ctx);
    }
    ctx.controls.StatusBartext2.caption = "Calculating wavelets done";
    Change_Layers(ctx);
}

void Change_Layers(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    WaveletWork& work = Work(ctx);
    const int W = StackWidth(s), H = StackHeight(s);
    if (W <= 0 || H <= 0) return;
    const AreaRect area = CurrentArea(s);
    const auto channels = Channels(c);

    RecombineSettings rs;
    // Weights come from the slider positions; the switch states travel separately in layerOn.
    rs.weight = LayerWeights(LayerSliderPositions(c));
    const auto switches = LayerSwitches(c);
    for (int p = 0; p < kWaveletLevels; ++p) rs.layerOn[p] = switches[p]->checked;
    rs.denoise = c.Denoisethreshold.checked;
    rs.softThreshold = c.Softthresh.checked;
    rs.dering = c.DeringingThreshold.checked;
    rs.darkSide = c.Dark_side.checked;
    rs.darkPosition = c.Waveletthresh.position;
    rs.brightSide = c.Bright_side.checked;
    rs.brightPosition = c.WaveletthreshBright.position;
    rs.activityMax = s.maxLocalContrast;
    // The mask plane applies only when both CreateMask and MaskUsed are checked.
    RecombineMask mask{&s.stackPlane3, c.CreateMask.checked && c.MaskUsed.checked};
    const T2d_Varray* residual[3] = {&s.stackAux[0], &s.stackAux[1], &s.stackAux[2]};
    const T2d_Varray* stack[3] = {&s.stackSum[0], &s.stackSum[1], &s.stackSum[2]};
    Recombine(s.area.planes, residual, stack, channels, area, rs, work.layer1, mask, ctx.parallel, W, H);

    RenderInput in;
    for (int ch = 0; ch < 3; ++ch) {
        in.result[ch] = &s.area.planes[0][ch];
        in.stack[ch] = &s.stackSum[ch];
    }
    in.left = area.left;
    in.top = area.top;
    // Only the area plus a margin derived from LevelStep and Multiplicant is redrawn; the rest of
    // the display stays as it is.
    in.region = DrawnRange(area, W, H, DisplayMargin(c.LevelStep.intValue(), c.Multiplicant.intValue()));
    in.smin = s.stackMin;
    in.smax = s.stackMax;
    in.toneCurve = s.GammaTable;
    in.width = W;
    in.height = H;
    in.dxR = work.dxR;
    in.dyR = work.dyR;
    in.dxB = work.dxB;
    in.dyB = work.dyB;
    in.fxR = work.fxR;
    in.fyR = work.fyR;
    in.fxB = work.fxB;
    in.fyB = work.fyB;
    RenderSettings settings = RenderSettingsFromControls(c);
    settings.lo = work.stretchLo;
    settings.hi = work.stretchHi;
    settings.autoBalance = work.autoBalance;
    // A display of another size, such as after a new stack, is replaced by the stack before
    // anything is drawn into it.
    if (work.display.width() != W || work.display.height() != H) ResetDisplayFromStack(ctx);
    RenderRegion(in, settings, work.display, s.resultImage16, work.histograms, ctx.parallel);
    // Auto balance sets all three colour sliders from the histograms just filled, starting from
    // the current red and blue positions.
    if (work.autoBalance) {
        const BalanceOffsets o = AutomaticBalance(work.histograms, c.RedSlider.position, c.blueslider.position);
        c.RedSlider.setPosition(o.red);
        c.GreenSlider.setPosition(o.green);
        c.blueslider.setPosition(o.blue);
    }
    FillHistogramCharts(c, work.histograms, ColourStack(c));
    // The proposed save name records the settings of what is shown.
    if (c.ActiveImageinfo.checked) c.ImageInfoName.text = ImageInfoName(c, s.stackedFrames);
}

void Start_LayerCHange(Context& ctx) {
    Controls& c = ctx.controls;
    c.StatusBartext2.caption = "layer setting changed";
    RefreshLayerButtons(c);
    // Only the recombination is redone, because weights and switches do not change the levels
    // themselves.
    if (c.Autoprocessbox.checked) Change_Layers(ctx);
    UpdateFullyProcessedFromArea(ctx);
}

void TabSheet4Enter(Context& ctx) {
    // The flag is cleared before processing, so entering the tab again does nothing until the
    // stack changes.
    if (!ctx.state.stackChanged) return;
    ctx.state.stackChanged = false;
    Work(ctx).layersStale = true;
    UpdateFullyProcessedFromArea(ctx);
    Calc_Waveletlayers(ctx);
}

// ---- controls ------------------------------------------------------------------------------

void Setwavelet(Context& ctx) {
    ctx.controls.ConvolveMethod.itemIndex = ctx.controls.CopyConvolveMethod.itemIndex = 0;
    Work(ctx).filter.kind = WaveletFilterKind::Default;
    // Setting layersStale forces Calc_Waveletlayers to recompute the levels with the default
    // kernel.
    Work(ctx).layersStale = true;
    RebuildDefaultKernel(ctx);
    Calc_Waveletlayers(ctx);
}

void REsetwaveletbuttonClick(Context& ctx) {
    // The spins are set before the kernel is rebuilt, because RebuildDefaultKernel reads them.
    const KernelIntegers defaults = DefaultKernelIntegers();
    const auto spins = FilterSpins(ctx.controls);
    for (int i = 0; i < 25; ++i) spins[i]->setValue(defaults[i]);
    RebuildDefaultKernel(ctx);
    Calc_Waveletlayers(ctx);
}

void SetGaussian(Context& ctx) {
    // This mirrors Setwavelet for the Gaussian filter; the kernels are rebuilt so they reflect the
    // current widths, exponent and spacing numbers.
    ctx.controls.ConvolveMethod.itemIndex = ctx.controls.CopyConvolveMethod.itemIndex = 1;
    Work(ctx).filter.kind = WaveletFilterKind::Gaussian;
    Work(ctx).layersStale = true;
    RebuildGaussianKernels(ctx);
    Calc_Waveletlayers(ctx);
}

void SetFilterlayersClick(Context& ctx) {
    Controls& c = ctx.controls;
    // A Gauss of 0 is replaced in the control as well, so the label and later clicks see 0.05.
    if (c.Gauss.value == 0) c.Gauss.value = 0.05;
    const auto widths = GaussianLayerWidths(c.Gauss.value, c.Gaussstart.value, c.Gaussstep.value);
    const auto spins = GaussWidths(c);
    // Example: Gauss 0.1, start 1 and step 1 set the widths 0.1, 0.2 … 0.6.
    for (int p = 0; p < kWaveletLevels; ++p) spins[p]->value = widths[p];
    SetGaussian(ctx);
}

void ConvolvemethodClick(Context& ctx) {
    Controls& c = ctx.controls;
    if (c.ConvolveMethod.itemIndex == 1)
        SetGaussian(ctx);
    else
        Setwavelet(ctx);
    Start_LayerCHange(ctx);
    c.CopyConvolveMethod.itemIndex = c.ConvolveMethod.itemIndex;
}

void WaveletschemeClick(Context& ctx) {
    Controls& c = ctx.controls;
    Work(ctx).layersStale = true;
    const bool linear = c.Waveletscheme.itemIndex == 1;
    // Only Linear uses LevelStep and Multiplicant in the spacings, so their edits are enabled just
    // for Linear.
    c.LevelStep.enabled = c.Multiplicant.enabled = linear;
    RefreshLayerCaptions(c);
    Calc_Waveletlayers(ctx);
}

void LevelStepChange(Context& ctx) {
    Controls& c = ctx.controls;
    Work(ctx).layersStale = true;
    // The Gaussian tap distances follow the spacing numbers.
    RebuildGaussianKernels(ctx);
    RefreshLayerCaptions(c);
    // Without Autoprocess the levels stay stale until the next Calc_Waveletlayers, and the hint
    // appears only once frames are stacked.
    if (c.Autoprocessbox.checked)
        Calc_Waveletlayers(ctx);
    else if (ctx.state.stackedFrames > 0)
        ctx.host.overlay(Panel::Wavelet, "Wavelet scheme changed. Press Process to update or set Autoprocess ", 3);
}

void ApplySchemeSettings(Context& ctx) {
    Controls& c = ctx.controls;
    RebuildGaussianKernels(ctx);
    RebuildDefaultKernel(ctx);
    // The method is read from ConvolveMethod as the scheme set it. Nothing is computed here; the
    // levels are only marked stale.
    Work(ctx).filter.kind = c.ConvolveMethod.itemIndex == 1 ? WaveletFilterKind::Gaussian : WaveletFilterKind::Default;
    Work(ctx).layersStale = true;
    RefreshLayerCaptions(c);
    RefreshLayerButtons(c);
}

void ProcessareaChange(Context& ctx) {
    // atoi yields 0 for text that is not a number, so such text is ignored along with non-positive
    // sides.
    const int side = std::atoi(ctx.controls.Processarea.text().c_str());
    if (side <= 0) return;
    ProcessingState& s = ctx.state;
    // The origin stays, moved in only as far as the new side keeps the area on the image.
    const int left = std::clamp(s.area.areaLeft, 0, std::max(0, StackWidth(s) - side));
    // Example: stack width 800, side 512 and left 400 give left 288. A side wider than the stack
    // puts the origin at 0.
    const int top = std::clamp(s.area.areaTop, 0, std::max(0, StackHeight(s) - side));
    SetProcessingAreaSize(s, side);
    s.area.areaWidth = s.area.areaHeight = side;
    s.area.areaLeft = left;
    s.area.areaTop = top;
    Work(ctx).layersStale = true;
    // A smaller area leaves the rest of the image unprocessed until "Do All".
    UpdateFullyProcessedFromArea(ctx);
}

void ResetButtonClick(Context& ctx) {
    Controls& c = ctx.controls;
    c.LevelStep.setValue(1);
    c.Multiplicant.setValue(0);
    Work(ctx).layersStale = true;
    // Slider position 10 means weight 1.0 for every level.
    SetLayerSliderPositions(c, {10, 10, 10, 10, 10, 10});
    RebuildGaussianKernels(ctx);
    RefreshLayerCaptions(c);
    Calc_Waveletlayers(ctx);
}

void DenoiseLayer1Click(Context& ctx) {
    WaveletWork& work = Work(ctx);
    // statisticsBusy blocks Calc_Waveletlayers for as long as the statistics pass runs.
    work.statisticsBusy = true;
    ComputeLayer1Statistics(ctx.state.area.planes, CurrentArea(ctx.state), work.layer1);
    work.statisticsBusy = false;
    // The thresholds follow from the layer-1 statistics and the RxSpinEdit6 value; then only the
    // recombination is redone.
    SetDenoiseThresholds(work.layer1, ctx.controls.RxSpinEdit6.intValue());
    Change_Layers(ctx);
}

void RxSpinEdit6Change(Context& ctx) {
    SetDenoiseThresholds(Work(ctx).layer1, ctx.controls.RxSpinEdit6.intValue());
    Change_Layers(ctx);
}

void NoiseTrackbarRelease(Context& ctx) {
    Controls& c = ctx.controls;
    // Integer division: trackbar position 57 sets the spin to 5, while the caption shows 57.
    c.RxSpinEdit6.setValue(c.NoiseTrackbar.position / 10);
    c.Denoisethreshold.caption =
        c.Denoisethreshold.checked ? "De-noising: " + std::to_string(c.NoiseTrackbar.position) : "De-noising";
    RxSpinEdit6Change(ctx);
}

void AutobalancebuttonClick(Context& ctx) {
    WaveletWork& work = Work(ctx);
    work.autoBalance = true;
    // The first pass fills the histograms and moves the colour sliders; the second runs from those
    // positions and histograms. autoBalance is reset afterwards so that ordinary redraws leave the
    // sliders alone.
    Change_Layers(ctx);
    Change_Layers(ctx);
    work.autoBalance = false;
}

// ---- the processing area -------------------------------------------------------------------

void AreaMouseDown(Context& ctx, int x, int y) {
    ProcessingArea& a = ctx.state.area;
    // The area is centred on the click and held at 0 on the left and top. Example: a click at x
    // 100 with width 256 gives left 0.
    a.areaLeft = std::max(0, x - a.areaWidth / 2);
    a.areaTop = std::max(0, y - a.areaHeight / 2);
}

void AreaMouseUp(Context& ctx) {
    ProcessingState& s = ctx.state;
    ResetDisplayFromStack(ctx);
    PrepareWaveletInput(ctx);
    ComputeAllLevels(ctx, "X1= " + std::to_string(s.area.areaLeft) + " Y1=" + std::to_string(s.area.areaTop));
    // The levels now match the moved area, so they are no longer stale.
    Work(ctx).layersStale = false;
    // The display went back to the stack outside the new area: the image is whole only
    // when the area covers it.
    UpdateFullyProcessedFromArea(ctx);
    Change_Layers(ctx);
}

std::vector<std::pair<int, int>> DoAllTiles(int imageWidth, int imageHeight, int areaWidth, int areaHeight,
                                            int levelStep, int multiplicant) {
    // d is the overlap between neighbouring tiles and grows with the spacing numbers; it is 12 for
    // LevelStep 1 and Multiplicant 0.
    const int d = 2 * (levelStep + 5 * multiplicant) + 10;
    // A step of at least one pixel, whatever the overlap of a small area asks for.
    const int stepX = std::max(1, areaWidth - d), stepY = std::max(1, areaHeight - d);
    // An area as wide as the image gives a single column at x 0. Example: image 1000 × 800, area
    // 256 × 256 and d 12 give step 244, x at 0, 244, 488, 732, 976 and y at 0, 244, 488, 732, for
    // 20 tiles in all.
    const int cols = imageWidth == areaWidth ? 0 : imageWidth / stepX;
    const int rows = imageHeight == areaHeight ? 0 : imageHeight / stepY;
    std::vector<std::pair<int, int>> tiles;
    for (int r = 0; r <= rows; ++r)
        for (int q = 0; q <= cols; ++q) tiles.emplace_back(stepX * q, stepY * r);
    return tiles;
}

bool CALL_DOALL(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    WaveletWork& work = Work(ctx);
    // The flag is set at the start and cleared only on cancel, so a finished run leaves the image
    // marked whole.
    work.fullyProcessed = true;
    // The display restarts from the stack, and each tile's Change_Layers draws its part into it.
    ResetDisplayFromStack(ctx);
    work.areaMarkersShown = false;
    const int savedLeft = s.area.areaLeft, savedTop = s.area.areaTop;
    const auto tiles = DoAllTiles(StackWidth(s), StackHeight(s), s.area.areaWidth, s.area.areaHeight,
                                  c.LevelStep.intValue(), c.Multiplicant.intValue());
    const int total = static_cast<int>(tiles.size());
    s.cancelRequested = false;
    bool cancelled = false;
    c.StatusBar_ProgressBar.maxValue = total;
    for (int i = 0; i < total; ++i) {
        // Cancel is checked before each tile, and pumpEvents at the end of a tile lets a cancel
        // request arrive.
        if (s.cancelRequested) {
            cancelled = true;
            break;
        }
        s.area.areaLeft = tiles[i].first;
        s.area.areaTop = tiles[i].second;
        c.StatusBar_ProgressBar.position = i + 1;
        ctx.host.progress(i + 1, total);
        PrepareWaveletInput(ctx);
        ComputeAllLevels(ctx, "position X1= " + std::to_string(s.area.areaLeft) + " Y1=" + std::to_string(s.area.areaTop));
        Change_Layers(ctx);
        ctx.host.pumpEvents();
    }
    // After the tiles, the levels are recomputed at the user's own area so that area.planes and
    // stackAux match it for later recombinations and single-layer views.
    s.area.areaLeft = savedLeft;
    s.area.areaTop = savedTop;
    PrepareWaveletInput(ctx);
    ComputeAllLevels(ctx);
    work.layersStale = false;
    Change_Layers(ctx);
    work.areaMarkersShown = true;
    ctx.host.progress(0, 0);
    c.StatusBartext2.caption = "Do_all processing finished";
    // A cancelled run leaves part of the image unprocessed, so the image is not marked whole and
    // the call returns false.
    if (cancelled) work.fullyProcessed = false;
    return !cancelled;
}

void ShowSingleLayer(Context& ctx, int level) {
    if (level < 1 || level > kWaveletLevels) return;
    ProcessingState& s = ctx.state;
    WaveletWork& work = Work(ctx);
    // The display is saved only on the first show, so switching between levels still restores the
    // processed image.
    if (!work.singleLayerShown) work.savedDisplay = work.display;
    work.singleLayerShown = true;
    const AreaRect area = CurrentArea(s);
    const PixelRange r = ClampArea(area, work.display.width(), work.display.height());
    if (r.empty()) return;
    // The level is read from plane 1 (green or luminance), indexed from the area origin.
    const T2d_Varray& layer = s.area.planes[level][1];
    auto value = [&](int x, int y) { return layer[x - area.left][y - area.top]; };
    float mn = 1e10f, mx = -1e10f;
    // Min and max skip a 10-pixel border. For an area 20 pixels or less across, no pixel is
    // visited, the range comes out negative and is taken as 1.
    for (int x = r.x0 + 10; x <= r.x1 - 10; ++x)
        for (int y = r.y0 + 10; y <= r.y1 - 10; ++y) {
            mn = std::min(mn, value(x, y));
            mx = std::max(mx, value(x, y));
        }
    float range = mx - mn;
    if (!(range > 0)) range = 1;
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) {
            const float v = value(x, y);
            // Example: with min -4 and max 4, v = -4 gives t 0 and full red, v = 4 gives t 255 and
            // full green, and v = 0 lights neither.
            const int t = std::clamp(RoundInt((v - mn) / range * 255.0), 0, 255);
            const uint8_t red = v < 0 ? static_cast<uint8_t>(255 - t) : 0;
            const uint8_t green = v > 0 ? static_cast<uint8_t>(t) : 0;
            work.display.setPixel(x, y, 0, green, red);
        }
    // The key text is drawn in yellow over the level view at the area's top left.
    DrawText(work.display, area.left + 5, area.top, "Red=decreasing , Green=increasing (*when layer is enhanced*)",
             255, 255, 0);
}

void HideSingleLayer(Context& ctx) {
    WaveletWork& work = Work(ctx);
    if (!work.singleLayerShown) return;
    work.display = work.savedDisplay;
    work.singleLayerShown = false;
}

// ---- final tab -------------------------------------------------------------------------------

void Update_FinalBitmap(Context& ctx) {
    const ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    WaveletWork& w = Work(ctx);
    FinalLook look;
    // The rotation, centre, HSL adjustments and flips are gathered from the controls and
    // WaveletWork for BuildFinalImage, which reads the 16-bit result at the stack size.
    look.angle = c.RxSpinEdit4.value;
    look.customCentre = w.customRotationCentre;
    look.centreX = w.rotationCentreX;
    look.centreY = w.rotationCentreY;
    look.hsl = {c.HueSlider.position, c.SaturationSlider.position, c.Lightnessslider.position,
                w.hueTable,           w.saturationTable,           w.lightnessTable};
    look.flipX = c.FlipX.checked;
    look.flipY = c.FlipY.checked;
    // The hue histogram is zeroed before each build that it is passed to.
    w.hueHistogram.fill(0);
    BuildFinalImage(s.resultImage16, StackWidth(s), StackHeight(s), look, w.finalImage, &w.hueHistogram,
                    &w.unflippedFinal);
}

}  // namespace corvane
