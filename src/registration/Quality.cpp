/*
 * Scores the sharpness of a frame on a box around (cx, cy) by the method picked in
 * QualityMethodCombo. Methods 0 and 1 take the FFT of the box luminance minus meanC, reduce it to
 * a radial profile and score a band of that profile. ShowPowerSpectrum can then draw the profile
 * on the graph. The other methods copy the box, shrunk by `margin`, and pass it to a quality::
 * routine or to the estimator library, which is loaded the first time it is needed.
 * ChangeQualityMethod keeps both method combos and the caption in step, and recomputes the FFT
 * data when the workflow is at stage 4.
 */
#include "registration/Quality.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "registration/Alignment.h"
#include "registration/Correlation.h"
#include "registration/FftWorkspace.h"
#include "registration/QualityMethods.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/Rounding.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// Copies the N × N box centred at (cx, cy) out of the frame; cells outside stay black.
void CopyAlignedBox(const Bitmap24& frame, int n, int cx, int cy, Bitmap24& box) {
    // Reallocates only when the box size changes, so repeated calls reuse the same bitmap.
    if (box.width() != n || box.height() != n) box.resize(n, n);
    // Zeroing first leaves every cell the frame does not cover black.
    std::memset(box.data(), 0, box.byteSize());
    const int x0 = cx - n / 2, y0 = cy - n / 2;
    // Box columns xs .. xe − 1 lie inside the frame. Example: n = 64 and cx = 10 give x0 = −22, so
    // xs = 22 and the first 22 columns stay black.
    const int xs = std::max(0, -x0), xe = std::min(n, frame.width() - x0);
    if (xe <= xs) return;
    for (int y = std::max(0, -y0); y < n && y0 + y < frame.height(); ++y)
        std::memcpy(box.pixel(xs, y), frame.pixel(x0 + xs, y0 + y), static_cast<size_t>(xe - xs) * 3);
}

// The spectral methods: the profile of the aligned box and its band.
float SpectralQuality(const Context& ctx, FftWorkspace& w, const Bitmap24& frame, bool weighted, int cx, int cy,
                      bool humanVisual) {
    const ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    const int n = w.N;
    // The box's top-left corner is (cx − n/2, cy − n/2), so (cx, cy) is its centre.
    ExtractBoxLuminance(ctx, w, frame, cx - n / 2, cy - n / 2, weighted);
    const float meanC = static_cast<float>(w.differenceSums.meanC);
    for (int x = 0; x < n; ++x) {
        const float* box = w.boxLuminance[x];
        float* re = w.workRe[x];
        float* im = w.workIm[x];
        for (int y = 0; y < n; ++y) {
            // Subtracting meanC centres the values before the real-only forward transform; the
            // imaginary inputs are zeroed.
            re[y] = box[y] - meanC;
            im[y] = 0;
        }
    }
    w.kernel.Forward2D(w.workRe, w.workIm);
    // Profile mode 1 is used for the human-visual method, and CentralHVS is passed as its
    // parameter.
    RadialSpectrum(w, humanVisual ? 1 : 0, c.CentralHVS.intValue());
    return static_cast<float>(quality::SpectralBand(w.profile, c.QualityFilter.value, c.QualFilterDX.value, humanVisual,
                                                    !s.alignRunQuality));
}

}  // namespace

std::string EstimatorLibraryPath(const Context& ctx) {
    // An empty setting falls back to "libquality.so". A name containing '/' is used exactly as
    // given.
    const std::string name = ctx.controls.QualityLibrary.text.empty() ? "libquality.so" : ctx.controls.QualityLibrary.text;
    if (name.find('/') != std::string::npos) return name;
    std::error_code ec;
    // The program's directory comes from /proc/self/exe. If that link cannot be read, `ec` is set
    // and the bare name is returned for the loader to search the library path.
    const fs::path beside = fs::read_symlink("/proc/self/exe", ec).parent_path() / name;
    if (!ec && fs::exists(beside, ec)) return beside.string();
    return name;
}

void ShowPowerSpectrum(Context& ctx, const FftWorkspace& w) {
    const int method = ctx.controls.QualityMethodCombo.itemIndex;
    if (method != 0 && method != 1) return;
    // The power-spectrum series of the registration graph through the display curve.
    Chart::Series& spectrum = ctx.controls.RegistrationGraph.seriesNamed("Power spectrum");
    spectrum.values.assign(51, 0);
    // Scales the profile so its maximum maps to index 1000 of GammaTable. A value at half the
    // maximum reads entry 500. Indices below 0 or above 65000 are drawn as 1.0.
    const double scale = 1000 / (w.profileMax + 1e-10);
    for (int k = 0; k <= 50; ++k) {
        const int index = RoundInt(w.profile[k] * scale);
        spectrum.values[k] = index > 65000 || index < 0 ? 1.0 : ctx.state.GammaTable[index];
    }
}

float MeasureQuality(const Context& ctx, FftWorkspace& w, const Bitmap24& frame, bool weighted, int cx, int cy,
                     int margin) {
    const ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    const int method = c.QualityMethodCombo.itemIndex;
    if (method == 0 || method == 1) return SpectralQuality(ctx, w, frame, weighted, cx, cy, method == 1);

    // The image-domain box is N − 2·margin wide and never less than 2. Example: N = 64 and margin
    // = 4 give 56.
    CopyAlignedBox(frame, std::max(2, w.N - 2 * margin), cx, cy, w.alignedBox);
    quality::Luma luma{s.luminance.a, s.luminance.b, s.luminance.c, weighted};
    quality::Luma weightedLuma = luma;
    // BlurDif always reads the weighted luminance, whatever `weighted` says; the other methods
    // follow `weighted`.
    weightedLuma.weighted = true;
    const double meanC = w.differenceSums.meanC;
    quality::Scratch& scratch = w.qualityScratch;
    switch (method) {
        case 2: return static_cast<float>(quality::Compress(w.alignedBox, RoundInt(c.Compresfactor.value), scratch));
        case 3: return static_cast<float>(quality::LocalContrast(w.alignedBox, luma, meanC, scratch));
        case 4:
            return static_cast<float>(quality::Gradient(w.alignedBox, luma, std::clamp(RoundInt(c.FOMspin.value), 1, 5),
                                                        c.Pix1.value, c.Pix2.value, c.Pix3.value, c.Ninox.checked, scratch));
        case 5: return static_cast<float>(quality::Gradient2(w.alignedBox, luma, c.Ninox.checked, scratch));
        case 6:
            return static_cast<float>(
                quality::BlurDif(w.alignedBox, weightedLuma, RoundInt(c.RxSpinEdit5.value), scratch));
        case 7: return static_cast<float>(quality::Deviation(w.alignedBox, luma, meanC));
        case 9: return static_cast<float>(quality::SmoothGradient(w.alignedBox, luma, scratch));
        case 8: {
            // The library is opened once and stays open in the workspace. A failed load throws a
            // Failure carrying the loader's message.
            if (!w.estimator.isOpen()) {
                std::string error;
                if (!w.estimator.open(EstimatorLibraryPath(ctx), error)) throw Failure("Error", "Quality DLL not found." + error);
            }
            return static_cast<float>(w.estimator.estimate(w.alignedBox));
        }
        // An index with no method scores 0.
        default: return 0;
    }
}

float EstimateQuality(Context& ctx, int cx, int cy) {
    // Measures the frame in the shared workspace with no margin; Colourstack chooses weighted
    // luminance or the green byte.
    const float q = MeasureQuality(ctx, *ctx.fft, ctx.state.FrameBitmap, ctx.controls.Colourstack.checked, cx, cy);
    ShowPowerSpectrum(ctx, *ctx.fft);
    return q;
}

std::string CurrentQualityText(int index) {
    static const char* texts[] = {"Classic",  "Human V.", "Compress", "Lcontrast", "Gradient",
                                  "Gradient2", "BlurDif", "STD", "User DLL", "SmoothGrad"};
    // Clamping means an index out of range shows the first or the last name and never reads past
    // the array.
    return std::string("Current Filter: ") + texts[std::clamp(index, 0, kQualityMethodCount - 1)];
}

void ChangeQualityMethod(Context& ctx, int index) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    index = std::clamp(index, 0, kQualityMethodCount - 1);
    c.QualityMethodCombo.itemIndex = c.CopyAlignmethods.itemIndex = index;
    c.Currentquality.caption = CurrentQualityText(index);
    c.Showgraph_QualityBox.visible = index <= 1;
    // Outside stage 4 only the controls change. At stage 4, qualityMethodRecalc is set only while
    // Recalc_FFT runs.
    if (s.WorkflowStage >= 4 && s.WorkflowStage < 5) {
        s.qualityMethodRecalc = true;
        Recalc_FFT(ctx);
        s.qualityMethodRecalc = false;
    }
}

}  // namespace corvane
