/*
 * Prepares and serves stacking at alignment points. PreparePointStack fills the points' missing
 * difference limits, computes each point's de-shift, counts the frames used, sets the feather and
 * builds the sections. BuildPointSections gives every stack cell its nearest and second-nearest
 * active point and its distance from the bisector between them. PointShiftsOfFrame then gives, for
 * each frame, the whole-pixel shift and acceptance of every point.
 */
#include "stacking/PointStack.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "multipoint/PointSelection.h"
#include "registration/Optimiser.h"
#include "state/Context.h"
#include "state/ParallelColumns.h"
#include "state/Rounding.h"

namespace corvane {

namespace {

// Point numbers run from 1, so the count is capped at pointsPerFrame − 1 to stay within each
// frame's records.
int PointCount(const ProcessingState& s) { return std::min(s.alignPointCount, s.frames.pointsPerFrame() - 1); }

// The points with every frame's difference limit set: a point without one takes the
// largest difference it has over the ranks 0..lastRank.
void FillMissingLimits(ProcessingState& s, int lastRank) {
    for (int p = 1; p <= PointCount(s); ++p) {
        float& limit = s.alignPoints.differenceLimit[static_cast<size_t>(p)];
        // A limit of 0 means unset; any other value is kept.
        if (limit != 0) continue;
        for (int r = 0; r <= lastRank; ++r) {
            const float d = s.frames.point(s.rankList[r].frameIndex, p).difference;
            // Unmeasured differences are skipped; if none was measured, the limit stays 0.
            if (d != kDifferenceNotMeasured) limit = std::max(limit, d);
        }
    }
}

}  // namespace

bool PointStackApplies(const Context& ctx) {
    const ProcessingState& s = ctx.state;
    return s.alignMethod == 1 && PointCount(s) >= 2;
}

void BuildPointSections(const Context& ctx, int width, int height, int ox, int oy, PointSections& out) {
    const ProcessingState& s = ctx.state;
    const AlignmentPointSet& set = s.alignPoints;
    std::vector<int> active;
    for (int p = 1; p <= PointCount(s); ++p)
        if (set[p].active) active.push_back(p);
    if (active.empty()) active.push_back(1);  // no point checked: the master's shift everywhere
    out.width = width;
    out.height = height;
    const size_t cells = static_cast<size_t>(width) * height;
    out.nearest.assign(cells, 0);
    out.second.assign(cells, 0);
    // The maximum distance stands for no second point.
    out.border.assign(cells, std::numeric_limits<float>::max());
    auto columns = [&](int x0, int x1) {
        for (int x = x0; x < x1; ++x) {
            // rx and ry turn the stack cell into reference coordinates.
            const double rx = x - ox;
            for (int y = 0; y < height; ++y) {
                const double ry = y - oy;
                double best = std::numeric_limits<double>::max(), next = best;
                int b = 0, a = 0;
                for (const int p : active) {
                    const double ex = rx - set[p].x, ey = ry - set[p].y, d = ex * ex + ey * ey;
                    // The two smallest distances are tracked, and on a tie the earlier point stays
                    // nearest.
                    if (d < best) {
                        next = best;
                        a = b;
                        best = d;
                        b = p;
                    } else if (d < next) {
                        next = d;
                        a = p;
                    }
                }
                const size_t i = out.at(x, y);
                out.nearest[i] = static_cast<uint16_t>(b);
                out.second[i] = static_cast<uint16_t>(a);
                // With one active point a stays 0, and the border keeps its maximum.
                if (a) {
                    // Distance from the perpendicular bisector of the two points.
                    const double bx = set[b].x, by = set[b].y, ax = set[a].x, ay = set[a].y;
                    const double len = std::hypot(bx - ax, by - ay);
                    // Two points at one place leave the border at its maximum.
                    if (len > 0)
                        out.border[i] = static_cast<float>(
                            std::abs((rx - (bx + ax) / 2) * (bx - ax) + (ry - (by + ay) / 2) * (by - ay)) / len);
                }
            }
        }
    };
    // Columns are split because at() is column-major.
    RunSplit(ctx.parallel, 0, width, columns);
}

void PreparePointStack(Context& ctx, int lastRank, int width, int height, int ox, int oy, PointStackPlan& plan) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const int k = PointCount(s);
    plan.points = k;
    // Limits are filled over ranks up to the slider's maximum, clipped to the rank list, not just
    // up to lastRank.
    FillMissingLimits(s, std::min(c.StackSlider.maxValue, static_cast<int>(s.rankList.size()) - 1));

    // The mean offset of every point from the master over the frames it takes.
    plan.deShiftX.assign(static_cast<size_t>(k) + 1, 0);
    plan.deShiftY.assign(static_cast<size_t>(k) + 1, 0);
    std::vector<uint8_t> used(static_cast<size_t>(lastRank) + 1, 0);
    for (int p = 1; p <= k; ++p) {
        double sx = 0, sy = 0;
        int n = 0;
        for (int r = 0; r <= lastRank; ++r) {
            const int f = s.rankList[r].frameIndex;
            if (s.frames[f].excluded || !PointAcceptsFrame(s, c, f, p)) continue;
            // Offsets are taken relative to point 1, so point 1's own de-shift comes out 0.
            sx += s.frames.point(f, p).dx - s.frames.point(f, 1).dx;
            sy += s.frames.point(f, p).dy - s.frames.point(f, 1).dy;
            ++n;
            // A rank counts as used when any point accepts its frame.
            used[static_cast<size_t>(r)] = 1;
        }
        // With no accepted frames the sums are 0, so the offset stays 0.
        n = std::max(n, 1);
        plan.deShiftX[static_cast<size_t>(p)] = static_cast<float>(sx / n);
        plan.deShiftY[static_cast<size_t>(p)] = static_cast<float>(sy / n);
    }
    if (k >= 2) {
        double mx = 0, my = 0;
        // The mean of points 2..k is taken out of every point. For offsets 0, 2 and 4 at points 1,
        // 2 and 3, the mean is 3, and the offsets become −3, −1 and 1.
        for (int p = 2; p <= k; ++p) {
            mx += plan.deShiftX[static_cast<size_t>(p)];
            my += plan.deShiftY[static_cast<size_t>(p)];
        }
        mx /= k - 1;
        my /= k - 1;
        for (int p = 1; p <= k; ++p) {
            plan.deShiftX[static_cast<size_t>(p)] -= static_cast<float>(mx);
            plan.deShiftY[static_cast<size_t>(p)] -= static_cast<float>(my);
        }
    }
    // Without De-Shift the offsets are computed and then zeroed, so the points' raw moves are
    // used.
    if (!c.Macorrect.checked) {
        std::fill(plan.deShiftX.begin(), plan.deShiftX.end(), 0.0f);
        std::fill(plan.deShiftY.begin(), plan.deShiftY.end(), 0.0f);
    }
    plan.framesUsed = static_cast<int>(std::count(used.begin(), used.end(), 1));
    // With seams on, the feather is at least 1 pixel.
    plan.feather = c.Seams.checked ? std::max(1, c.SeamWidths.intValue()) : 0;
    BuildPointSections(ctx, width, height, ox, oy, plan.sections);
}

bool PointShiftsOfFrame(const Context& ctx, const PointStackPlan& plan, int f, PointFrameShifts& out) {
    const ProcessingState& s = ctx.state;
    const int k = plan.points;
    out.plan = &plan;
    out.dx.assign(static_cast<size_t>(k) + 1, 0);
    out.dy.assign(static_cast<size_t>(k) + 1, 0);
    out.accept.assign(static_cast<size_t>(k) + 1, 0);
    bool any = false;
    for (int p = 1; p <= k; ++p) {
        const PointResult& r = s.frames.point(f, p);
        // The sample of a cell lies where the point moved, less the point's mean offset.
        out.dx[static_cast<size_t>(p)] = RoundInt(r.dx - plan.deShiftX[static_cast<size_t>(p)] + 0.001);
        out.dy[static_cast<size_t>(p)] = RoundInt(r.dy - plan.deShiftY[static_cast<size_t>(p)] + 0.001);
        out.accept[static_cast<size_t>(p)] = PointAcceptsFrame(s, ctx.controls, f, p) ? 1 : 0;
        any = any || out.accept[static_cast<size_t>(p)];
    }
    // The vectors are filled even when no point accepts the frame.
    return any;
}

void FastStackClick(Context& ctx) {
    const Controls& c = ctx.controls;
    // This only warns; no switch is changed.
    if (c.FastStack.checked && (c.Resampled.checked || c.Drizzle2.checked))
        ctx.host.message("WARNING", "Drizzling/Resampling cannot be done using the Fast Method in multi-point alignment");
}

}  // namespace corvane
