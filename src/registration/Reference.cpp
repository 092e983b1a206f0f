/*
 * Builds and swaps the registration reference. Make_Reference temporarily rewrites the selection
 * and the stacking options, then runs the optimise-and-stack chain on the best ranks. It waits for
 * the person's "Continue" and then hands over to Restart_Optimizer, which makes the processed
 * wavelet image the reference and recomputes its FFT. LoadReference puts a picture file in its
 * place instead, and UseReferenceClick switches whether that picture is used. Once Make_Reference
 * has started, the frames' excluded flags are parked in savedExcluded and written back before it
 * returns, so the person's selection survives a cancel as well as a finished run.
 */
#include "registration/Reference.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <vector>

#include "input/BmpFile.h"
#include "input/Calibration.h"
#include "input/JpegFile.h"
#include "input/PngFile.h"
#include "multipoint/PointOptimiser.h"
#include "registration/Correlation.h"
#include "registration/FftWorkspace.h"
#include "registration/Optimiser.h"
#include "registration/Ranking.h"
#include "state/Failure.h"
#include "state/Rounding.h"
#include "state/TextUtil.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

// What "Create" changes for the duration and puts back afterwards.
struct RememberedOptions {
    bool optimizeToStack, stackToWavelet, histostretch, drizzle, expand;
    double resample;
    int differenceCut, stackTag;

    // Captures the controls at construction, so it must be built before Make_Reference touches any
    // of them.
    explicit RememberedOptions(const Controls& c)
        : optimizeToStack(c.Optimize_to_stack.checked), stackToWavelet(c.Stack_to_wavelet.checked),
          histostretch(c.Histostretch.checked), drizzle(c.Drizzle2.checked), expand(c.Expandstack.checked),
          resample(c.ResampleSpin.value), differenceCut(c.differencecutslider.position), stackTag(c.StackSlider.tag) {}

    // Make_Reference calls this both on the cancel path and after Restart_Optimizer, so the
    // changed options last only for the run.
    void restore(Controls& c) const {
        c.Optimize_to_stack.checked = optimizeToStack;
        c.Stack_to_wavelet.checked = stackToWavelet;
        c.Histostretch.checked = histostretch;
        c.Drizzle2.checked = drizzle;
        c.Expandstack.checked = expand;
        c.ResampleSpin.value = resample;
        c.differencecutslider.position = differenceCut;
    }
};

// With alignment points each point takes its own n best frames (by its quality, among
// the ranks 0..h that were in): they are put in, and the quality of its n-th becomes the
// point's quality limit. Returns the last rank holding any of them.
int IncludeBestAtPoints(Context& ctx, int h, int n) {
    ProcessingState& s = ctx.state;
    AlignmentPointSet& set = s.alignPoints;
    std::vector<int> ranks;
    // Only ranks whose saved flag shows them in compete here; the caller has set every live flag
    // to excluded.
    for (int r = 0; r <= h; ++r)
        if (!s.frames[FrameOfRow(ctx, r)].savedExcluded) ranks.push_back(r);
    int lastRank = 0;
    // Points are visited as 1..alignPointCount. A pass only ever clears exclusions, so a frame
    // among any point's best n stays in.
    for (int k = s.alignPointCount; k >= 1; --k) {
        auto quality = [&](int r) { return s.frames.point(FrameOfRow(ctx, r), k).quality; };
        std::vector<int> order = ranks;
        // Equal qualities keep rank order. Example: n = 3, kept ranks {0, 2, 5, 7} with qualities
        // .8, .9, .95, .5 give the order 5, 2, 0. Those three are put in, the limit becomes .8 and
        // lastRank 5.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return quality(a) > quality(b); });
        // Fewer candidates than n means all of them are taken; with none, the point's quality
        // limit is left as it was.
        const int taken = std::min(n, static_cast<int>(order.size()));
        for (int i = 0; i < taken; ++i) {
            s.frames[FrameOfRow(ctx, order[i])].excluded = 0;
            lastRank = std::max(lastRank, order[i]);
        }
        if (taken > 0) set.qualityLimit[static_cast<size_t>(k)] = quality(order[taken - 1]);
    }
    return lastRank;
}

}  // namespace

bool Make_Reference(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    if (s.WorkflowStage < 5) {
        ctx.host.message("Reference frame", "Press Limit first");
        return false;
    }
    // h is the last kept rank, held inside the frame table, and n then lies in 1..h+1. Example:
    // limitIndex 9 with a Refframes value of 20 gives h = 9 and n = 10.
    const int h = std::clamp(s.limitIndex, 0, std::max(0, s.lastFrameIndex));
    RefframesChange(ctx);
    const int n = std::clamp(RoundInt(c.Refframes.value), 1, h + 1);

    // 1–3.
    s.creatingReference = true;
    // Taken before any control below changes, so restore brings back the person's own settings.
    const RememberedOptions remembered(c);
    c.Optimize_to_stack.checked = c.Stack_to_wavelet.checked = true;
    s.batchRecording.push_back("CREATEREF " + std::to_string(n));
    s.stackName = "Reference";
    c.differencecutslider.position = 1001;  // beyond the track: no frame is cut
    // Factor 1 and no drizzle or expansion keep the stack at the frame size, which
    // Restart_Optimizer demands of the processed image.
    c.ResampleSpin.value = 1;
    c.Histostretch.checked = false;
    c.Drizzle2.checked = c.Expandstack.checked = false;
    c.ContinueButton.visible = true;
    c.RestartAlign.enabled = false;
    c.Refframes.maxValue = h + 1;

    // 4–6. The selection is kept aside; the stack takes the n best ranks.
    for (int r = 0; r <= h; ++r) {
        FrameRecord& rec = s.frames[FrameOfRow(ctx, r)];
        rec.savedExcluded = rec.excluded;
        rec.excluded = 1;
    }
    int lastRank = n - 1;
    if (PointOptimisationApplies(s)) {
        lastRank = IncludeBestAtPoints(ctx, h, n);
    } else {
        // Without alignment points the selection goes straight back, and the stack slider alone
        // limits the stack to ranks 0..n−1.
        for (int r = 0; r <= h; ++r) {
            FrameRecord& rec = s.frames[FrameOfRow(ctx, r)];
            rec.excluded = rec.savedExcluded;
        }
    }
    // The stack slider ends at the last rank in use; LimitStack counts frames, hence lastRank + 1.
    c.StackSlider.tag = c.StackSlider.maxValue = lastRank;
    c.StackSlider.position = lastRank;
    c.LimitStack.maxValue = lastRank + 1;

    // 7–8. Optimise with the current reference, stack, sharpen; then the person's turn.
    const bool chained = CALL_OPTIMIZE_STACK(ctx);
    s.stackName.clear();
    // The layers are rebuilt only when the chain ran and stacked at least one frame, so the
    // sharpening starts from the new stack.
    if (chained && ctx.wavelet && s.stackedFrames > 0) {
        ctx.wavelet->layersStale = true;
        Calc_Waveletlayers(ctx);
    }
    bool cancelled = !chained;
    if (!cancelled) {
        ctx.host.overlay(Panel::Wavelet, " Reference frame created, enhance and press \"Continue\"", 10);
        s.continueRequested = false;
        s.cancelRequested = false;
        // In batch mode the loop is skipped and the run goes on as if Continue had been pressed.
        // pumpEvents is what lets the buttons set the two flags.
        while (!s.continueRequested && !s.cancelRequested && !s.batchMode) {
            ctx.host.pumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a wait, not a busy loop
        }
        // If both flags were set during the same pump, Continue wins.
        cancelled = s.cancelRequested && !s.continueRequested;
    }

    // 9–10. The selection and the sliders come back.
    s.creatingReference = false;
    c.Refframes.value = n;
    // Runs on both the cancel and the continue path, so the selection always comes back here.
    for (int r = 0; r <= h; ++r) {
        FrameRecord& rec = s.frames[FrameOfRow(ctx, r)];
        rec.excluded = rec.savedExcluded;
    }
    c.ContinueButton.visible = false;
    c.RestartAlign.enabled = true;
    // The sliders span the whole kept range 0..h again; LimitStack is one more because it counts
    // frames.
    c.StackSlider.tag = c.StackSlider.maxValue = h;
    c.AlignSlider.position = c.AlignSlider.maxValue = h;
    c.StackSlider.position = h;
    c.LimitStack.maxValue = c.StackSlider.maxValue + 1;
    c.LimitStack.value = c.StackSlider.maxValue + 1;
    c.Refframes.maxValue = h + 1;
    if (cancelled) {
        remembered.restore(c);
        return false;
    }

    // 11–12. Every kept frame is measured again against the new reference.
    for (int r = 0; r <= h; ++r) {
        const int f = FrameOfRow(ctx, r);
        for (int p = 0; p < s.frames.pointsPerFrame(); ++p) s.frames.point(f, p).difference = kDifferenceNotMeasured;
        s.frames[f].improvement = 90;
    }
    // Runs while the run's options are still in force; restore follows whatever it returns.
    const bool taken = Restart_Optimizer(ctx);
    remembered.restore(c);
    return taken;
}

void START_CONTINUETOOPTIMIZER(Context& ctx) { ctx.state.continueRequested = true; }

bool Restart_Optimizer(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    // The reference comes from the wavelet panel's display. An empty display, or one of another
    // size, is refused with a message and nothing changes.
    if (!ctx.wavelet || ctx.wavelet->display.empty()) {
        ctx.host.message("Reference frame", "There is no processed image to take as reference");
        return false;
    }
    const Bitmap24& processed = ctx.wavelet->display;
    if (processed.width() != s.frameWidth || processed.height() != s.frameHeight) {
        ctx.host.message("Reference frame", "The processed image does not have the size of the frames");
        return false;
    }
    // 2. Back to the state after choosing the feature.
    s.alignRunQuality = false;
    // Tracking is zeroed so the next align run starts from the feature rather than the old track.
    s.trackX = s.trackY = s.trackVelX = s.trackVelY = 0;
    c.StatusBartext2.caption = " Not defined ";
    // 3–4. The processed image is the reference from now on.
    s.FrameBitmap = processed;
    s.ReferenceImage = processed;
    // Re-centres the align box of side N (the FFT size) on the feature before
    // CalculateReferenceFFT runs: feature.x 200 with N 64 gives boxLeft 168.
    s.alignBox.boxLeft = s.alignBox.feature.x - ctx.fft->N / 2;
    s.alignBox.boxTop = s.alignBox.feature.y - ctx.fft->N / 2;
    CalculateReferenceFFT(ctx);
    s.referenceRenewed = true;
    // 5.
    c.OptimizeButton.enabled = c.OptimizeStackButton.enabled = true;
    return true;
}

bool LoadReference(Context& ctx, const std::string& path) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    // An empty path clears the reference use and disables the toggle.
    if (path.empty()) {
        s.useReferenceFile = false;
        c.UseReference.enabled = false;
        UpdateCalibrationMenu(ctx);
        return false;
    }
    // Upper-casing makes .png and .PNG match alike; any other extension is refused before reading.
    const std::string ext = ToUpper(fs::path(path).extension().string());
    Bitmap24 image;
    std::string type;
    try {
        if (ext == ".BMP") {
            ReadBmp(path, image);
            type = "BMP";
        } else if (ext == ".PNG") {
            ReadPng(path, image, nullptr);
            type = "PNG";
        } else if (ext == ".JPG" || ext == ".JPEG") {
            ReadJpeg(path, image);
            type = "JPG";
        } else {
            ctx.host.message("Reference frame", "A reference frame is a BMP, PNG or JPEG picture");
            return false;
        }
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        return false;
    }
    // The type is stored as soon as the file decodes, even if its size is rejected next.
    ctx.registry.write("Files", "LastReferenceType", type);
    // The size must match exactly. On a mismatch the toggle is unchecked and useReferenceFile
    // cleared, but an earlier ReferenceImage stays.
    if (image.width() != s.frameWidth || image.height() != s.frameHeight) {
        s.useReferenceFile = false;
        c.UseReference.caption = "USe Referenceframe";
        c.UseReference.checked = false;
        UpdateCalibrationMenu(ctx);
        ctx.host.overlay(Panel::Align, "Referenceframe is not the same dimensions as the other frames", 5);
        return false;
    }
    s.ReferenceImage = std::move(image);
    s.useReferenceFile = true;
    c.UseReference.enabled = c.UseReference.checked = true;
    c.UseReference.caption = "Reference:" + fs::path(path).filename().string();
    UpdateCalibrationMenu(ctx);
    s.FrameBitmap = s.ReferenceImage;
    return true;
}

void UseReferenceClick(Context& ctx) {
    Controls& c = ctx.controls;
    c.UseReference.checked = !c.UseReference.checked;
    // The box may stay checked while use remains off until a picture is loaded.
    ctx.state.useReferenceFile = c.UseReference.checked && !ctx.state.ReferenceImage.empty();
    UpdateCalibrationMenu(ctx);
}

void RefframesChange(Context& ctx) {
    Controls& c = ctx.controls;
    // kept counts ranks 0..limitIndex and is at least 1, while the maximum never drops below 2.
    // Example: limitIndex 0 gives a maximum of 2 and a value pulled down to 1.
    const int kept = std::max(1, ctx.state.limitIndex + 1);
    c.Refframes.maxValue = std::max(2, kept);
    if (c.Refframes.value >= kept) c.Refframes.value = kept;
}

}  // namespace corvane
