#include "multipoint/PointOptimiser.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "input/FrameProgress.h"
#include "multipoint/PointBox.h"
#include "multipoint/PointSelection.h"
#include "registration/Alignment.h"
#include "registration/Correlation.h"
#include "registration/FftWorkspace.h"
#include "registration/Optimiser.h"
#include "state/Context.h"
#include "state/Rounding.h"

namespace corvane {

namespace {

int PointCount(const ProcessingState& s) { return std::min(s.alignPointCount, s.frames.pointsPerFrame() - 1); }

// The box size of point n for the transform and the optimiser's buffers, as a change of
// "Alignbox size" would set it, without starting the workflow over.
void SelectBoxSize(Context& ctx, int side, double filter) {
    Controls& c = ctx.controls;
    FftWorkspace& w = *ctx.fft;
    if (w.N != side) InitFFT(w, side);
    BuildFilterMask(w, filter);
    c.FFT_Group.itemIndex = c.CopyFFT_Group.itemIndex = BoxItem(side);
    c.FFTPanelCaption.caption = "FFT spectrum " + std::to_string(w.N) + "x" + std::to_string(w.N);
}

// Point n takes the align box's place; the reference frame is the reference image.
bool MoveToPoint(Context& ctx, int n) {
    ProcessingState& s = ctx.state;
    const AlignmentPoint& p = s.alignPoints[n];
    s.alignBox = PointBox(p);
    SelectBoxSize(ctx, PointSide(p), ctx.controls.FFTFilterspin.value);
    if (!ShowPreviewFrame(ctx, s.referenceFrame)) return false;
    ctx.fft->referenceImage = s.FrameBitmap;
    return true;
}

// The working slot of every frame takes point n's results; in "Multi-Quantity" mode the
// ranks are weighed by the quality at the point. Returns Σ difference ÷ 1000.
double LoadWorkingSlot(Context& ctx, int n) {
    ProcessingState& s = ctx.state;
    double sum = 0;
    for (int f = 0; f <= s.lastFrameIndex; ++f) {
        const PointResult& p = s.frames.point(f, n);
        PointResult& slot = s.frames.point(f, 0);
        slot.dx = p.dx;
        slot.dy = p.dy;
        slot.alignedDx = p.alignedDx;
        slot.alignedDy = p.alignedDy;
        slot.difference = p.difference;
        slot.peak = p.peak;
        sum += p.difference;
    }
    if (MultiQuantity(ctx.controls))
        for (int r = 0; r <= s.lastFrameIndex && static_cast<size_t>(r) < s.rankList.size(); ++r) {
            RankEntry& e = s.rankList[static_cast<size_t>(r)];
            e.key = s.frames.point(std::clamp(e.frameIndex, 0, s.lastFrameIndex), n).quality;
        }
    return sum / 1000.0;
}

// The optimised slot goes back to point n; its difference limit follows the difference
// slider over the largest difference measured there.
void KeepWorkingSlot(Context& ctx, int n) {
    ProcessingState& s = ctx.state;
    float largest = 0;
    for (int f = 0; f <= s.lastFrameIndex; ++f) {
        const PointResult& slot = s.frames.point(f, 0);
        PointResult& p = s.frames.point(f, n);
        p.dx = slot.dx;
        p.dy = slot.dy;
        p.difference = slot.difference;
        p.peak = slot.peak;
        if (p.difference != kDifferenceNotMeasured) largest = std::max(largest, p.difference);
    }
    s.alignPoints.differenceLimit[static_cast<size_t>(n)] =
        static_cast<float>(ctx.controls.Multi_DifSlider.position / 1000.0 * largest);
}

// What the points' turns borrow from the align box and give back afterwards: the rank
// keys and the frames' sub-pixel fractions, which are the master point's.
struct Borrowed {
    std::vector<float> keys;
    std::vector<float> shiftX, shiftY;

    explicit Borrowed(const ProcessingState& s) {
        for (int r = 0; r <= s.lastFrameIndex && static_cast<size_t>(r) < s.rankList.size(); ++r)
            keys.push_back(s.rankList[static_cast<size_t>(r)].key);
        for (int f = 0; f <= s.lastFrameIndex; ++f) {
            shiftX.push_back(s.frames[f].shiftX);
            shiftY.push_back(s.frames[f].shiftY);
        }
    }
    void restoreFractions(ProcessingState& s) const {
        for (size_t f = 0; f < shiftX.size(); ++f) {
            s.frames[f].shiftX = shiftX[f];
            s.frames[f].shiftY = shiftY[f];
        }
    }
    void restoreKeys(ProcessingState& s) const {
        for (size_t r = 0; r < keys.size(); ++r) s.rankList[r].key = keys[r];
    }
};

// The align box, the working slot and the transform are the master point's again.
void BackToMasterPoint(Context& ctx) {
    ProcessingState& s = ctx.state;
    const AlignmentPointSet& set = s.alignPoints;
    for (int f = 0; f <= s.lastFrameIndex; ++f) s.frames.point(f, 0) = s.frames.point(f, 1);
    s.alignBox = PointBox(set[1]);
    const bool haveReference = set.references.size() > 1 && set.references[1].N == PointSide(set[1]);
    SelectBoxSize(ctx, PointSide(set[1]), haveReference ? set.references[1].filter : ctx.controls.FFTFilterspin.value);
    if (!haveReference) return;
    FftWorkspace& w = *ctx.fft;
    const PointReference& r = set.references[1];
    for (int x = 0; x < w.N; ++x) {
        std::copy_n(r.re.data() + static_cast<size_t>(x) * w.N, w.N, w.refRe[x]);
        std::copy_n(r.im.data() + static_cast<size_t>(x) * w.N, w.N, w.refIm[x]);
    }
}

bool OptimisePoints(Context& ctx, bool newStyle, bool thenStack) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    AlignmentPointSet& set = s.alignPoints;
    if (s.WorkflowStage < 5) {
        ctx.host.message("Optimizer", "Press Limit first");
        return false;
    }
    const int k = PointCount(s);
    if (k < 1) return false;
    const Borrowed borrowed(s);
    const auto start = std::chrono::steady_clock::now();
    bool stopped = false;
    for (int n = k; n >= 1 && !stopped; --n) {
        const std::string name = " point " + std::to_string(n);
        if (const int done = k - n; done > 0) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            c.Statusbartext4.caption = "Time left: " + FrameProgress::TimeText(RoundInt(elapsed / done * n / 5.0) * 5.0);
        }
        c.OptimizerCaption.caption = " Starting alignment of " + name;
        if (!MoveToPoint(ctx, n)) {
            stopped = true;
            break;
        }
        if (!s.creatingReference) set.qualitySliderPos[static_cast<size_t>(n)] = c.StackSlider.maxValue;
        set.differenceSliderPos[static_cast<size_t>(n)] = 1000;
        s.totalDifference = LoadWorkingSlot(ctx, n);
        // A zero-padded point's alignment difference was taken over part of its box: the
        // new optimiser measures every frame afresh there.
        const bool notMeasured = newStyle ? set[n].zeroPad > 0 : c.Resampled.checked;
        const bool finished = OptimiseWorkingSlot(ctx, name, newStyle, notMeasured);
        KeepWorkingSlot(ctx, n);
        if (n > 1) borrowed.restoreFractions(s);
        ctx.host.pumpEvents();
        stopped = !finished || s.cancelRequested;
    }
    borrowed.restoreKeys(s);
    BackToMasterPoint(ctx);
    if (stopped) return false;

    SetEveryPointsLimits(ctx);
    // "Optimize to Wavelet" and automatic processing go on to the points' stack and its
    // layers; "Optimize && Stack" stacks and shows the layers as it does with one box.
    const bool toWavelets = PointChainStacks(c);
    if (!toWavelets && !thenStack) return true;
    if (s.cancelRequested) return false;
    return StackAndComputeWavelets(ctx, toWavelets || c.Stack_to_wavelet.checked);
}

}  // namespace

bool PointOptimisationApplies(const ProcessingState& s) {
    // While points are being placed alignPointCount is one more than the points and the
    // frame table has no entries for them yet.
    return s.alignMethod == 1 && s.alignPointCount >= 2 && s.frames.pointsPerFrame() > s.alignPointCount;
}

bool Optimize_AllAlignpoints(Context& ctx, bool thenStack) { return OptimisePoints(ctx, false, thenStack); }
bool NewOptimize_Allalignpoints(Context& ctx, bool thenStack) { return OptimisePoints(ctx, true, thenStack); }

bool OptimiseAllPoints(Context& ctx, bool thenStack) {
    return ctx.controls.Optimizerstyle.itemIndex == 0 ? Optimize_AllAlignpoints(ctx, thenStack)
                                                      : NewOptimize_Allalignpoints(ctx, thenStack);
}

bool PointChainStacks(const Controls& c) { return c.MultiOptimtoWavelet.checked || c.AutoProcess.checked; }

bool ResetAlignpoints(Context& ctx, bool toFirst) {
    ProcessingState& s = ctx.state;
    const std::string text = toFirst ? "This will reset all alignmentpoints to the initial values of alignpoint 1"
                                     : "This will reset all alignmentpoints to the initial values";
    if (ctx.Ask({" Reset alignment ", text, kYes | kNo, {}, false, kYes}).button != kYes) return false;
    const int k = PointCount(s);
    for (int f = 1; f <= s.lastFrameIndex; ++f)
        for (int n = 1; n <= k; ++n) {
            const PointResult& from = s.frames.point(f, toFirst ? 1 : n);
            PointResult& p = s.frames.point(f, n);
            p.dx = from.alignedDx;
            p.dy = from.alignedDy;
        }
    return true;
}

}  // namespace corvane
