#include "multipoint/PointAlignment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <numbers>

#include "input/DecodeFrame.h"
#include "input/FrameProgress.h"
#include "multipoint/PointBox.h"
#include "multipoint/PointEditing.h"
#include "registration/Alignment.h"
#include "registration/Correlation.h"
#include "registration/FftWorkspace.h"
#include "registration/FrameMeasure.h"
#include "registration/Optimiser.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/ParallelColumns.h"
#include "state/Rounding.h"

namespace corvane {

namespace {

// One core's workspaces, one per box size in use, made when first needed; each knows
// the point whose reference it holds.
class CoreWorkspaces {
public:
    explicit CoreWorkspaces(const FftWorkspace& main) : main_(main) {}

    FftWorkspace& load(const ProcessingState& s, int n) {
        const PointReference& r = s.alignPoints.references[static_cast<size_t>(n)];
        const int item = std::clamp(BoxItem(r.N), 0, 4);
        Slot& slot = slots_[static_cast<size_t>(item)];
        if (!slot.w) {
            slot.w = std::make_unique<FftWorkspace>();
            slot.w->copyAlignmentSetup(main_);
            InitFFT(*slot.w, r.N);
            slot.point = 0;
        }
        FftWorkspace& w = *slot.w;
        if (slot.point == n) return w;
        // The point's reference spectrum and filter mask.
        for (int x = 0; x < r.N; ++x) {
            const size_t column = static_cast<size_t>(x) * r.N;
            std::copy_n(r.re.data() + column, r.N, w.refRe[x]);
            std::copy_n(r.im.data() + column, r.N, w.refIm[x]);
            const uint8_t* m = r.mask.data() + column;
            std::copy_n(m, r.N, w.filterMask.data() + static_cast<size_t>(x) * FftWorkspace::kCapacity);
            w.maskColumns[x] = std::any_of(m, m + r.N, [](uint8_t v) { return v != 0; });
        }
        slot.point = n;
        return w;
    }

private:
    struct Slot {
        std::unique_ptr<FftWorkspace> w;
        int point = 0;
    };
    const FftWorkspace& main_;
    std::array<Slot, 5> slots_;
};

// The offset tracking gives a point in the next frame.
Point PointTrackedOffset(const Controls& c, const PointReference& r) {
    if (!c.Trackobject.checked) return {0, 0};
    Point o{r.trackX, r.trackY};
    if (c.predicttrack.checked) {
        o.x += r.trackVelX;
        o.y += r.trackVelY;
    }
    return o;
}

// What one point found in the frame being aligned.
struct PointJob {
    AlignBox box;
    int margin = 0;
    Point offset;
    FftWorkspace* w = nullptr;
    FrameMeasurement m;
    bool measured = false;
};

int DriftLimit(const Controls& c) { return RoundInt(c.Multipoint_Elasticity.value); }

// A point after the master whose correlation peak fell below the detect level of its
// peak in the frame before: it lost its feature. Asking for each of many points would
// deselect most frames for one weak point; the point instead moves with the master and
// its difference is not measured, so the frame is never stacked at that point.
bool PointLost(const Context& ctx, const PointReference& r, const FrameMeasurement& m) {
    const Controls& c = ctx.controls;
    return c.Misalignwarning.checked && !ctx.state.qualityMethodRecalc && c.TrackDetect.value > 0 &&
           r.previousPeak * c.TrackDetect.value > m.peak;
}

// The correlation, difference and quality of point n in `frame`, at the shift its own
// correlation gives (decisions that may change it come later, in point order).
void MeasurePoint(const Context& ctx, const Bitmap24& frame, bool weighted, CoreWorkspaces& cores,
                  int n, PointJob& job) {
    const ProcessingState& s = ctx.state;
    try {
        FftWorkspace& w = cores.load(s, n);
        job.w = &w;
        const FrameView v{frame, w, weighted, &job.box, job.margin, n == 1, n == 1};
        MeasureCorrelation(ctx, v, job.offset.x, job.offset.y, -1, job.m);
        if (ctx.controls.PointsMeasureTwice.checked && !job.m.centroid && (job.m.px != 0 || job.m.py != 0)) {
            // Read again where the feature was found: the box edges pull a peak far from
            // the box's own place towards it.
            FrameMeasurement again = job.m;
            const int ax = job.offset.x - job.m.px, ay = job.offset.y - job.m.py;
            MeasureCorrelation(ctx, v, ax, ay, -1, again);
            // Kept when the second reading confirms the place (within two pixels of it).
            if (std::abs(again.px) <= 2 && std::abs(again.py) <= 2) {
                job.offset = {ax, ay};
                job.m = again;
            }
        }
        MeasureAtShift(ctx, v, job.offset.x - job.m.px, job.offset.y - job.m.py, true, job.m);
        job.measured = true;
    } catch (...) {
        job.m.failure = std::current_exception();
    }
}

// Copies the working slot (entry 0) of frame i into the entry of point n.
void KeepPointResult(ProcessingState& s, int i, int n) {
    const PointResult& p0 = s.frames.point(i, 0);
    PointResult& p = s.frames.point(i, n);
    p.dx = p0.dx;
    p.dy = p0.dy;
    p.alignedDx = p0.alignedDx;
    p.alignedDy = p0.alignedDy;
    p.quality = p0.quality;
    p.difference = p0.difference;
    p.peak = p0.peak;
    p.meanLevel = p0.meanLevel;
    p.pixelCount = p0.pixelCount;
}

// The shift, difference and quality of every point in the frame now in FrameBitmap.
// Returns false when the run must stop.
bool AlignFramePoints(Context& ctx, int i, std::vector<PointJob>& jobs, CoreWorkspaces& here,
                      CoreWorkspaces& there, bool twoCores) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    AlignmentPointSet& set = s.alignPoints;
    const int k = s.alignPointCount;
    const int E = DriftLimit(c);
    const bool weighted = c.Colourstack.checked;
    const Bitmap24& frame = s.FrameBitmap;

    // 1. Every point correlated at its tracked offset, the points shared by the cores.
    const int measuredCount = E == 0 ? 1 : k;
    for (int n = 1; n <= k; ++n) {
        PointJob& job = jobs[static_cast<size_t>(n)];
        job.box = PointBox(set[n]);
        job.margin = n == 1 ? 0 : std::clamp(set[n].zeroPad, 0, job.box.boxSize / 2 - 2);
        job.offset = PointTrackedOffset(c, set.references[static_cast<size_t>(n)]);
        job.m = {};
        job.m.checkRepeat = n == 1;
        job.m.trackPoint = n;
        job.measured = false;
        job.w = nullptr;
    }
    if (c.DropFrameChecking.checked) jobs[1].m.centreSum = CentreGreenSum(frame);
    auto measureRange = [&](CoreWorkspaces& cores, int from, int to) {
        for (int n = from; n <= to; ++n) MeasurePoint(ctx, frame, weighted, cores, n, jobs[static_cast<size_t>(n)]);
    };
    int firstShared = 1;
    if (c.PointsFollowMaster.checked) {
        // The master first; the other boxes are read where it moved.
        measureRange(here, 1, 1);
        if (jobs[1].measured)
            for (int n = 2; n <= k; ++n)
                jobs[static_cast<size_t>(n)].offset = {jobs[1].offset.x - jobs[1].m.px, jobs[1].offset.y - jobs[1].m.py};
        firstShared = 2;
    }
    const int split = firstShared + (measuredCount - firstShared + 1 + (twoCores ? 1 : 0)) / (twoCores ? 2 : 1) - 1;
    if (twoCores && measuredCount > firstShared)
        ctx.parallel->runBoth([&] { measureRange(here, firstShared, split); },
                              [&] { measureRange(there, split + 1, measuredCount); });
    else
        measureRange(here, firstShared, measuredCount);

    // 2. In point order: the decisions, the stores, the drift limit.
    PointResult master;
    FrameRecord masterRecord;
    bool anyLimited = false;
    for (int n = 1; n <= k; ++n) {
        PointJob& job = jobs[static_cast<size_t>(n)];
        PointReference& ref = set.references[static_cast<size_t>(n)];
        ref.limited = false;
        if (n > 1 && E == 0) {
            // The point moves with point 1.
            s.frames.point(i, n) = s.frames.point(i, 1);
            ref.trackX = set.references[1].trackX;
            ref.trackY = set.references[1].trackY;
            continue;
        }
        s.alignPointInProgress = n;
        s.previousPeak = ref.previousPeak;
        s.trackX = ref.trackX;
        s.trackY = ref.trackY;
        s.trackVelX = ref.trackVelX;
        s.trackVelY = ref.trackVelY;
        const FrameView v{frame, *job.w, weighted, &job.box, job.margin, n == 1, n == 1};
        if (job.m.failure) std::rethrow_exception(job.m.failure);
        if (n > 1 && !job.m.centroid && PointLost(ctx, ref, job.m)) {
            PointResult& p = s.frames.point(i, n);
            p = master;
            p.quality = job.m.quality;
            p.peak = static_cast<float>(job.m.peak);
            p.difference = kDifferenceNotMeasured;
            ref.previousPeak = job.m.peak;
            ref.trackX = set.references[1].trackX;
            ref.trackY = set.references[1].trackY;
            ref.trackVelX = ref.trackVelY = 0;
            ref.limited = true;
            continue;
        }
        const int guessX = job.offset.x - job.m.px, guessY = job.offset.y - job.m.py;
        if (!DecideShift(ctx, i, -1, v, job.offset.x, job.offset.y, job.m)) return false;
        if (s.frames[i].excluded && !s.frames[i].dropped) {
            // Deselected: the frame takes no further part.
            s.alignPointInProgress = 0;
            return true;
        }
        if (job.m.dx != guessX || job.m.dy != guessY) {
            // A click moved the shift: measured again there.
            FftWorkspace& w = here.load(s, n);
            const FrameView at{frame, w, weighted, &job.box, job.margin, n == 1, n == 1};
            MeasureAtShift(ctx, at, job.m.dx, job.m.dy, true, job.m);
        }
        RecordAtShift(ctx, i, -1, v, job.m);
        PointResult& p0 = s.frames.point(i, 0);
        if (n > 1 && E < 200 && (std::abs(p0.dx - master.dx) > E || std::abs(p0.dy - master.dy) > E)) {
            // Too far from the master point: the point takes its shift and its place.
            p0.dx = master.dx;
            p0.dy = master.dy;
            s.trackX = set.references[1].trackX;
            s.trackY = set.references[1].trackY;
            ref.limited = true;
            anyLimited = true;
        }
        KeepPointResult(s, i, n);
        ref.previousPeak = s.previousPeak;
        ref.trackX = s.trackX;
        ref.trackY = s.trackY;
        ref.trackVelX = s.trackVelX;
        ref.trackVelY = s.trackVelY;
        set.largestQuality[static_cast<size_t>(n)] =
            std::max(set.largestQuality[static_cast<size_t>(n)], s.frames.point(i, n).quality);
        if (n == 1) {
            master = s.frames.point(i, 1);
            masterRecord = s.frames[i];
        }
    }
    s.alignPointInProgress = 0;

    // The frame's own results are the master point's.
    s.frames.point(i, 0) = s.frames.point(i, 1);
    FrameRecord& rec = s.frames[i];
    rec.meanLevel = masterRecord.meanLevel;
    rec.peak = masterRecord.peak;
    rec.alignDifference = s.frames.point(i, 1).difference;
    rec.shiftX = rec.alignedShiftX = masterRecord.shiftX;
    rec.shiftY = rec.alignedShiftY = masterRecord.shiftY;
    s.trackX = set.references[1].trackX;
    s.trackY = set.references[1].trackY;

    if (anyLimited != s.driftLimited && E > 0) {
        s.driftLimited = anyLimited;
        ctx.host.overlay(Panel::Align, "\n\r Drift limitation active, see red circles", 5);
    }
    return true;
}

}  // namespace

bool MultipointRun(const Context& ctx) {
    return ctx.state.alignMethod == 1 && ctx.state.alignPoints.count >= 2;
}

bool PreparePointReferences(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    AlignmentPointSet& set = s.alignPoints;
    const int k = set.count;
    s.alignPointCount = k;
    s.frames.setPointsPerFrame(k + 1);
    c.Alignmentpointlist.lines.clear();
    for (int n = 1; n <= k; ++n) c.Alignmentpointlist.lines.push_back({"Point " + std::to_string(n), set[n].active});
    c.AlignedAreaCaption.caption = "Master alignmentpoint";
    set.locked = true;
    set.largestQuality.fill(0);
    set.differenceSliderPos.fill(1000);  // every point's graph starts without a difference cut

    if (!ShowPreviewFrame(ctx, s.referenceFrame)) return false;
    FftWorkspace& w = *ctx.fft;
    w.referenceImage = s.FrameBitmap;
    set.references.assign(static_cast<size_t>(k) + 1, PointReference{});
    for (int n = 1; n <= k; ++n) {
        // Each point's spectrum, with the automatic filter of its own detail unless the
        // filter was set by hand.
        const int N = PointSide(set[n]);
        if (w.N != N) InitFFT(w, N);
        const AlignBox box = PointBox(set[n]);
        const int automatic = BoxReferenceSpectrum(ctx, w, s.FrameBitmap, box);
        PointReference& r = set.references[static_cast<size_t>(n)];
        r.N = w.N;
        r.filter = s.manualFilterLatch ? c.FFTFilterspin.value : std::max(2, automatic);
        const size_t cells = static_cast<size_t>(r.N) * r.N;
        r.re.resize(cells);
        r.im.resize(cells);
        r.mask.resize(cells);
        for (int x = 0; x < r.N; ++x) {
            std::copy_n(w.workRe[x], r.N, r.re.data() + static_cast<size_t>(x) * r.N);
            std::copy_n(w.workIm[x], r.N, r.im.data() + static_cast<size_t>(x) * r.N);
            for (int y = 0; y < r.N; ++y) r.mask[static_cast<size_t>(x) * r.N + y] = r.filter > w.radius[x][y] ? 1 : 0;
        }
    }
    // The align box is the master point's from here on, with its reference and filter.
    s.alignBox = PointBox(set[1]);
    const PointReference& first = set.references[1];
    if (w.N != first.N) InitFFT(w, first.N);
    c.FFTFilterspin.setValue(first.filter);
    BuildFilterMask(w, first.filter);
    for (int x = 0; x < w.N; ++x) {
        std::copy_n(first.re.data() + static_cast<size_t>(x) * w.N, w.N, w.refRe[x]);
        std::copy_n(first.im.data() + static_cast<size_t>(x) * w.N, w.N, w.refIm[x]);
    }
    return true;
}

bool AlignPointsRun(Context& ctx, FrameProgress& progress, int last, int width, int height, int& unreadable) {
    ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    CoreWorkspaces here(*ctx.fft), there(*ctx.fft);
    const bool twoCores = ctx.parallel && ctx.parallel->hasHelper() && c.QualityMethodCombo.itemIndex != 8;
    std::vector<PointJob> jobs(static_cast<size_t>(s.alignPointCount) + 1);
    s.pointMisalignCount = 0;
    for (int i = 0; i <= last; ++i) {
        if (s.frames[i].excluded) continue;
        if (!progress.step(i)) return false;
        try {
            DecodeFrame(ctx, i);
        } catch (const Failure& f) {
            LeaveOutUnreadable(ctx, i, f, unreadable);
            continue;
        }
        if (s.frameDropped) {
            for (int n = 0; n <= s.alignPointCount; ++n) s.frames.point(i, n).quality = 0;
            continue;
        }
        PrepareAlignFrame(ctx, i, width, height);
        if (!AlignFramePoints(ctx, i, jobs, here, there, twoCores)) return false;
        if (!progress.stillRunning()) return false;
    }
    return true;
}

void FinishPointsRun(Context& ctx) {
    ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    const AlignmentPointSet& set = s.alignPoints;
    const int last = s.lastFrameIndex;
    if (c.Derotate.checked && s.alignPointCount >= 2) {
        // The field rotation is the turn of the line from point 2 to point 1.
        for (int i = 0; i <= last; ++i) {
            const PointResult& p1 = s.frames.point(i, 1);
            const PointResult& p2 = s.frames.point(i, 2);
            const double vx = set[1].x + p1.dx - set[2].x - p2.dx;
            const double vy = set[1].y + p1.dy - set[2].y - p2.dy;
            s.frames[i].rotation = static_cast<float>(std::atan2(vy, vx) * 180 / std::numbers::pi);
        }
        const float first = s.frames[0].rotation;
        for (int i = 0; i <= last; ++i) s.frames[i].rotation -= first;
    }
    if (s.referenceFrame >= 0 && s.referenceFrame <= last) {
        const float atReference = s.frames[s.referenceFrame].rotation;
        for (int i = 0; i <= last; ++i) s.frames[i].rotation -= atReference;
        s.frames[s.referenceFrame].rotation = 0;
    }
}

}  // namespace corvane
