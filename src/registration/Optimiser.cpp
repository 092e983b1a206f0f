#include "registration/Optimiser.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "input/DecodeFrame.h"
#include "input/FrameReadAhead.h"
#include "input/FrameProgress.h"
#include "input/Interlace.h"
#include "multipoint/PointOptimiser.h"
#include "registration/FftWorkspace.h"
#include "registration/OptimiserSearch.h"
#include "registration/PreFilter.h"
#include "registration/Ranking.h"
#include "stacking/DrizzleStack.h"
#include "stacking/Stacking.h"
#include "state/Failure.h"
#include "state/Rounding.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

namespace {

// A run whose total keeps rising would otherwise search again and again.
constexpr int kMaxPasses = 50;

std::array<SpinEdit*, 9> PreFilterSpins(Controls& c) {
    return {&c.Prefilter11, &c.Prefilter12, &c.Prefilter13, &c.Prefilter21, &c.Prefilter22,
            &c.Prefilter23, &c.Prefilter31, &c.Prefilter32, &c.prefilter33};
}

Kernel3x3 PreFilterKernel(Controls& c) {
    std::array<int, 9> k{};
    const auto spins = PreFilterSpins(c);
    for (int i = 0; i < 9; ++i) k[i] = spins[i]->intValue();
    return MakeKernel(k);
}

// The search range: 25 for the diamond search, "Search area" for the exhaustive one.
int SearchRange(const Controls& c) {
    return c.FastOptim.checked ? kFastSearchRange : std::clamp(RoundInt(c.SearchArea.value), 0, kFastSearchRange);
}

// Luminance of a picture as the optimiser compares it (weighted or green, dark subtracted).
BitmapLuminance OptimiserLuminance(Context& ctx, const Bitmap24& image) {
    const Controls& c = ctx.controls;
    const T2d_Varray* dark = c.UseDarkframe.checked ? &ctx.state.darkLuminance : nullptr;
    return BitmapLuminance{image, c.Colourstack.checked, ctx.state.luminance, dark, ctx.state.darkScale};
}

BufferBias OptimiserBias(const Controls& c) { return BufferBias{c.Blurbox.checked, c.Bias.value}; }

// A resampled picture's luminance: the dark went into its bytes before resampling.
BitmapLuminance PatchLuminance(Context& ctx, const Bitmap24& patch) {
    return BitmapLuminance{patch, ctx.controls.Colourstack.checked, ctx.state.luminance, nullptr, 0};
}

// The reference buffer depends only on the feature, the reference image and the range.
// On resampled frames (shiftGrid above 1) it is read from the reference enlarged the same way.
void FillReferenceBuffer(Context& ctx, int range) {
    FftWorkspace& fft = *ctx.fft;
    OptimiserBuffers& b = fft.optimiser;
    const Point feature = ctx.state.alignBox.feature;
    b.Prepare(fft.N, range);
    if (const double grid = ctx.state.shiftGrid; grid != 1) {
        const Bitmap24& ref = fft.referenceImage;
        int cx = EnlargedPosition(feature.x, ref.width(), grid), cy = EnlargedPosition(feature.y, ref.height(), grid);
        const Bitmap24 patch = ResampledPatch(ctx, ref, grid, cx, cy, fft.N / 2 + range + 1);
        FillOptimiserBuffer(b.OptRefBuffer, fft.N, range, cx, cy, patch.width(), patch.height(),
                            PatchLuminance(ctx, patch), OptimiserBias(ctx.controls));
        return;
    }
    FillOptimiserBuffer(b.OptRefBuffer, fft.N, range, feature.x, feature.y, fft.referenceImage.width(),
                        fft.referenceImage.height(), OptimiserLuminance(ctx, fft.referenceImage),
                        OptimiserBias(ctx.controls));
}

int LastKept(const ProcessingState& s) { return std::clamp(s.limitIndex, 0, std::max(0, s.lastFrameIndex)); }

double SumDifferences(Context& ctx) {
    const ProcessingState& s = ctx.state;
    double sum = 0;
    for (int r = 0; r <= LastKept(s); ++r) sum += s.frames.point(FrameOfRow(ctx, r), 0).difference;
    return sum / 1000.0;
}

// Every kept frame is searched again from scratch against a new reference.
double ResetForNewReference(Context& ctx) {
    ProcessingState& s = ctx.state;
    for (int r = 0; r <= LastKept(s); ++r) {
        const int f = FrameOfRow(ctx, r);
        s.frames.point(f, 0).difference = kDifferenceNotMeasured;
        s.frames[f].improvement = 100;
    }
    return SumDifferences(ctx);
}

std::string Percent(double before, double after) {
    return std::to_string(RoundInt((1.0 - after / (before == 0 ? 1e-20 : before)) * 100.0));
}

// Sets b and the total after a reset: the stop rule starts from 100 T, the total from 90 T.
void ApplyReset(Context& ctx, double& before) {
    const double t = ResetForNewReference(ctx);
    before = 100.0 * t;
    ctx.state.totalDifference = 90.0 * t;
}

// Repeats passes while the total falls by more than the set percentage.
bool PassLoop(Context& ctx, double& before) {
    ProcessingState& s = ctx.state;
    const double spin = ctx.controls.OptimizeSpin.value;
    for (int passes = 0; (1.0 - spin / 100.0) * before > s.totalDifference && passes < kMaxPasses; ++passes) {
        const double t = s.totalDifference;
        s.passLabel = before < t ? " restart optimizing due to new referece" : "(% improvement :" + Percent(before, t) + ")";
        before = t;
        if (!Run_Optimizer(ctx)) return false;
        if (s.totalDifference > before) {
            before = 1.5 * s.totalDifference;
            for (int r = 0; r <= LastKept(s); ++r) s.frames[FrameOfRow(ctx, r)].improvement = 100;
        }
    }
    return true;
}

// After the first pass: a total that rose means the reference changed under the frames.
void RestartCheck(Context& ctx, double& before) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    if (s.totalDifference <= before) return;
    bool reset = true;
    if (c.Warnings.checked && !s.batchMode) {
        const Answer a = ctx.Ask({"Optimizing", "Differences increased due to new reference, continue ?", kYes | kNo,
                                  "Do not repeat this type of warning", false, kYes});
        if (a.checkBox) c.Warnings.checked = false;
        reset = a.button == kYes;
    }
    if (reset)
        ApplyReset(ctx, before);
    else
        s.totalDifference = before;
}

// The stack, and the layers of the wavelet stage, after the passes.
bool StackAfterOptimising(Context& ctx, bool stack) {
    Controls& c = ctx.controls;
    c.StackSlider.position = c.StackSlider.tag;
    if (!stack) return true;
    return StackAndComputeWavelets(ctx, c.Stack_to_wavelet.checked);
}

// The start of a run: every kept frame goes back to its alignment shift, improvement 90.
// Its difference is the one of its alignment, the one its working slot holds already
// (`fromSlot`, an alignment point loaded there), or "not measured".
double PrepareRun(Context& ctx, bool notMeasured, bool fromSlot) {
    ProcessingState& s = ctx.state;
    // On resampled frames the search starts from the alignment's shifts enlarged.
    const double grid = fromSlot ? 1 : ResampleFactorOfFrames(ctx);
    s.shiftGrid = grid;
    double sum = 0;
    for (int r = 0; r <= LastKept(s); ++r) {
        const int f = FrameOfRow(ctx, r);
        PointResult& p = s.frames.point(f, 0);
        FrameRecord& rec = s.frames[f];
        if (notMeasured)
            p.difference = kDifferenceNotMeasured;
        else if (!fromSlot)
            p.difference = rec.alignDifference;
        rec.improvement = 90;
        const GridShift start = ShiftOnGrid(1, grid, p.alignedDx, p.alignedDy, rec.alignedShiftX, rec.alignedShiftY);
        p.dx = start.dx;
        p.dy = start.dy;
        rec.shiftX = start.fx;
        rec.shiftY = start.fy;
        sum += p.difference;
    }
    s.totalDifference = sum / 1000.0;
    return s.totalDifference;
}

// The caption over the optimiser's graph before the passes, headed by `name`.
void ShowStartCaption(Context& ctx, const std::string& name) {
    ProcessingState& s = ctx.state;
    double rootSum = 0, largest = 0;
    for (int r = 0; r <= LastKept(s); ++r) {
        const double d = s.frames.point(FrameOfRow(ctx, r), 0).difference;
        rootSum += std::sqrt(std::max(0.0, d));
        largest = std::max(largest, d);
    }
    ctx.controls.OptimizerCaption.caption =
        s.referenceRenewed || largest == kDifferenceNotMeasured
            ? name + " Restarting optimizer "
            : name + " Avg pix difference :" + std::to_string(rootSum / (LastKept(s) + 1)) +
                  " max :" + std::to_string(largest);
}

// The passes of "Optimize" ("V4 style"): after a new reference every frame is searched
// from scratch (asked first with a single box), one pass, and with the exhaustive search
// further passes while the total falls.
bool ClassicPasses(Context& ctx, const std::string& name, double before) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    s.passCount = 0;
    s.passLabel.clear();
    ShowStartCaption(ctx, name);
    if (s.referenceRenewed) {
        bool reset = true;
        if (s.alignPointCount <= 1 && c.Warnings.checked && !s.batchMode) {
            const Answer a = ctx.Ask({"Optimizer restart", " A new reference was created, continue ?", kYes | kNo,
                                      "Ignore this type of warning", false, kYes});
            if (a.checkBox) c.Warnings.checked = false;
            reset = a.button == kYes;
        }
        if (reset) ApplyReset(ctx, before);
    }
    if (!Run_Optimizer(ctx)) return false;
    if (!c.FastOptim.checked && !PassLoop(ctx, before)) return false;
    int plotted = static_cast<int>(c.OptimizerGraph.seriesNamed("Quality").values.size());
    c.StatusBartext2.caption = "Optimizer(n=" + std::to_string(plotted) + ") : Last improvement :" +
                               Percent(before, s.totalDifference) + "%";
    return true;
}

// The passes of the new optimiser ("V5 style"): one pass, the restart check, then passes
// while the total falls.
bool NewPasses(Context& ctx, double before) {
    ProcessingState& s = ctx.state;
    s.passCount = 0;
    s.passLabel.clear();
    if (!Run_Optimizer(ctx)) return false;
    RestartCheck(ctx, before);
    return PassLoop(ctx, before);
}

bool OptimiseAndStack(Context& ctx, bool alwaysStack) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    if (s.WorkflowStage < 5) {
        ctx.host.message("Optimizer", "Press Limit first");
        return false;
    }
    const bool notMeasured = !alwaysStack && (s.referenceRenewed || c.Resampled.checked);
    if (!NewPasses(ctx, PrepareOptimiserRun(ctx, notMeasured))) return false;
    return StackAfterOptimising(ctx, alwaysStack || c.Optimize_to_stack.checked);
}

}  // namespace

double PrepareOptimiserRun(Context& ctx, bool notMeasured) { return PrepareRun(ctx, notMeasured, false); }

bool StackAndComputeWavelets(Context& ctx, bool toWavelets) {
    ProcessingState& s = ctx.state;
    if (!Start_Stacking(ctx)) return false;
    s.WorkflowStage = 5;
    if (toWavelets && ctx.wavelet && s.stackedFrames > 0) TabSheet4Enter(ctx);
    return true;
}

bool OptimiseWorkingSlot(Context& ctx, const std::string& name, bool newStyle, bool notMeasured) {
    const double before = PrepareRun(ctx, notMeasured, true);
    if (newStyle) {
        ShowStartCaption(ctx, name);
        return NewPasses(ctx, before);
    }
    return ClassicPasses(ctx, name, before);
}

void FiltertypeChange(Context& ctx) {
    Controls& c = ctx.controls;
    const auto kernel = PreFilterPresetKernel(c.Filtertype.text());
    if (!kernel) return;
    const auto spins = PreFilterSpins(c);
    for (int i = 0; i < 9; ++i) spins[i]->value = kernel->k[i];
}

float OptimiseFrame(Context& ctx, int frame, int field) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    FftWorkspace& fft = *ctx.fft;
    const int n = fft.N;
    const bool fast = c.FastOptim.checked;
    const int range = SearchRange(c);
    const int mode = c.Differencemethodbox.itemIndex;
    const bool interlaced = field >= 0;
    FrameRecord& rec = s.frames[frame];
    PointResult& target = field == 0 ? rec.secondField : s.frames.point(frame, 0);
    const float o = TakePreviousDifference(target);
    const int dx0 = target.dx, dy0 = target.dy;
    const Point feature = s.alignBox.feature;

    // On resampled frames the shifts count resampled pixels; the frame is enlarged around the box.
    const double grid = s.shiftGrid;
    if (c.Filteralignment.checked)
        ApplyPreFilter(s.FrameBitmap, PreFilterKernel(c), c.Colourstack.checked,
                       SquareAround(feature.x + RoundInt(dx0 / grid), feature.y + RoundInt(dy0 / grid),
                                    static_cast<int>(std::ceil((n / 2 + range) / grid)) + 3));
    OptimiserBuffers& b = fft.optimiser;
    // A pass fills the reference buffer once (Run_Optimizer); here only when it is missing.
    if (b.n != n || b.s != range) FillReferenceBuffer(ctx, range);
    if (grid != 1) {
        int cx = EnlargedPosition(feature.x, s.FrameBitmap.width(), grid) + dx0;
        int cy = EnlargedPosition(feature.y, s.FrameBitmap.height(), grid) + dy0;
        const Bitmap24 patch = ResampledPatch(ctx, s.FrameBitmap, grid, cx, cy, n / 2 + range + 1);
        FillOptimiserBuffer(b.OptFrameBuffer, n, range, cx, cy, patch.width(), patch.height(), PatchLuminance(ctx, patch),
                            OptimiserBias(c));
    } else {
        FillOptimiserBuffer(b.OptFrameBuffer, n, range, feature.x + dx0, feature.y + dy0, s.FrameBitmap.width(),
                            s.FrameBitmap.height(), OptimiserLuminance(ctx, s.FrameBitmap), OptimiserBias(c));
    }
    // With sub-pixel alignment the diamond search also places the shift between pixels;
    // interlaced fields stay whole.
    const bool subpixel = c.SubpixelAlign.checked && !interlaced;
    const SearchResult r = fast ? DiamondSearch(b, n, o, mode, interlaced, subpixel)
                                : ExhaustiveSearch(b, n, range, o, mode, interlaced);
    return AcceptSearchResult(r, o, target, rec, subpixel && fast);
}

bool Run_Optimizer(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    s.optimising = true;
    ++s.passCount;
    struct Done {
        ProcessingState& s;
        ~Done() { s.optimising = false; }
    } done{s};
    if (c.ShowMovementwindow.checked) c.MovementChart.series.clear();

    const int L = LastKept(s);
    const float key0 = s.rankList[0].key;
    // The quality cut of the limit, computed as the ranks are compared with it, so that
    // the last kept rank itself passes.
    const double u = s.rankList[L].key / (key0 + 0.000001);
    auto aboveCut = [&](int r) { return s.rankList[r].key / (key0 + 0.000001) >= u; };

    // 3. The graph of the kept ranks.
    Chart::Series& quality = c.OptimizerGraph.seriesNamed("Quality");
    Chart::Series& difference = c.OptimizerGraph.seriesNamed("Difference");
    quality.values.clear();
    difference.values.clear();
    std::vector<int> graphPoint(static_cast<size_t>(L) + 1, -1);  // graph point of each rank, -1 none
    for (int r = 0; r <= L; ++r) {
        const int f = FrameOfRow(ctx, r);
        if (s.frames[f].excluded || !aboveCut(r)) continue;
        graphPoint[r] = static_cast<int>(quality.values.size());
        quality.values.push_back(s.rankList[r].key);
        const float d = s.frames.point(f, 0).difference;
        difference.values.push_back(d == kDifferenceNotMeasured ? s.rankList[r].key : d);
    }

    // The frames this pass searches, in rank order.
    const double spin = c.OptimizeSpin.value;
    std::vector<int> ranks;
    for (int r = 0; r <= L; ++r) {
        const int f = FrameOfRow(ctx, r);
        if (s.frames[f].excluded || s.frames[f].improvement <= spin || !aboveCut(r)) continue;
        ranks.push_back(r);
    }
    c.StatusBartext2.caption = "Optimizing " + std::to_string(L + 1) + " frames " + s.passLabel;

    // The reference buffer for the whole pass.
    FillReferenceBuffer(ctx, SearchRange(c));

    // The next frame is read on another thread while the current one is searched.
    FrameReadAhead reader(ctx, CanReadAhead(s) && ranks.size() > 1);

    FrameProgress progress(ctx, std::max(static_cast<int>(ranks.size()) - 1, 0), "Optimizing: ");
    const bool interlaced = c.interlaced.checked;
    double sumX = 0, sumY = 0;
    bool cancelled = false;
    if (!ranks.empty()) reader.start(FrameOfRow(ctx, ranks[0]));
    for (size_t k = 0; k < ranks.size(); ++k) {
        const int r = ranks[k];
        const int f = FrameOfRow(ctx, r);
        if (!progress.step(static_cast<int>(k))) {
            cancelled = true;
            break;
        }
        const bool loaded = TryDecodeFrame(ctx, f, reader.take());
        if (k + 1 < ranks.size()) reader.start(FrameOfRow(ctx, ranks[k + 1]));
        if (!loaded || s.frameDropped) continue;
        c.AlignSlider.position = r;
        s.currentFrame = f;
        if (interlaced) {
            ReplaceFieldLines(s.FrameBitmap, c.Interlacehoriz.checked, 1);
            OptimiseFrame(ctx, f, 0);
            if (!TryDecodeFrame(ctx, f)) continue;
            ReplaceFieldLines(s.FrameBitmap, c.Interlacehoriz.checked, 0);
            OptimiseFrame(ctx, f, 1);
        } else {
            OptimiseFrame(ctx, f, -1);
        }
        const PointResult& p = s.frames.point(f, 0);
        if (graphPoint[r] >= 0) difference.values[graphPoint[r]] = p.difference;
        if (c.ShowMovementwindow.checked) {
            Chart::Series& moves = c.MovementChart.seriesNamed("shift");
            moves.values.push_back(p.dx + 100);
            moves.values.push_back(p.dy + 100);
            sumX += std::abs(p.dx);
            sumY += std::abs(p.dy);
            c.MovementChart.foot = "x sum:" + std::to_string(RoundInt(sumX)) + " y sum:" + std::to_string(RoundInt(sumY));
        }
    }
    if (cancelled) return false;
    s.totalDifference = SumDifferences(ctx);
    s.WorkflowStage = 5;
    c.SigmaStackButton.enabled = true;
    return true;
}

bool Optimize_Alignpoint(Context& ctx) {
    ProcessingState& s = ctx.state;
    if (s.WorkflowStage < 5) {
        ctx.host.message("Optimizer", "Press Limit first");
        return false;
    }
    return ClassicPasses(ctx, s.FrameNameTable[0], PrepareOptimiserRun(ctx, ctx.controls.Resampled.checked));
}

bool OptimizeandStack(Context& ctx) { return OptimiseAndStack(ctx, false); }
bool New_OptimizeandStack(Context& ctx) { return OptimiseAndStack(ctx, true); }

bool Call_optimize(Context& ctx) {
    ProcessingState& s = ctx.state;
    if (!s.creatingReference) s.batchRecording.push_back("OPTIMIZE");
    if (PointOptimisationApplies(s)) return OptimiseAllPoints(ctx);
    if (!Optimize_Alignpoint(ctx)) return false;
    // The align box's result is also the first point's.
    if (s.frames.pointsPerFrame() > 1)
        for (int f = 0; f <= s.lastFrameIndex; ++f) {
            const PointResult& p0 = s.frames.point(f, 0);
            PointResult& p1 = s.frames.point(f, 1);
            p1.dx = p0.dx;
            p1.dy = p0.dy;
            p1.difference = p0.difference;
            p1.peak = p0.peak;
        }
    return true;
}

bool CALL_OPTIMIZE_STACK(Context& ctx) {
    ProcessingState& s = ctx.state;
    if (!s.creatingReference) s.batchRecording.push_back("OPTIMIZE_STACK");
    // With alignment points every point is optimised, then stacked at the points.
    if (PointOptimisationApplies(s)) return OptimiseAllPoints(ctx, true);
    return ctx.controls.Optimizerstyle.itemIndex == 0 ? OptimizeandStack(ctx) : New_OptimizeandStack(ctx);
}

}  // namespace corvane
