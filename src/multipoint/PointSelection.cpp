/*
 * Decides which frames each alignment point stacks and keeps the point graph, its two sliders and
 * the stack-size caption in step. Each handler first rebuilds the shown point's curve with
 * BuildPointCurve: the frames of ranks 0..StackSlider.tag that pass the align box's cut, sorted by
 * quality at the point. The handlers then write the point's quality limit, difference limit and
 * saved slider positions into alignPoints, indexed from 1, which PointAcceptsFrame reads when
 * stacking. While creatingReference is set, the graph refresh and the quality slider leave the
 * quality limit and its saved position as they are.
 */
#include "multipoint/PointSelection.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>
#include <string>

#include "registration/Optimiser.h"
#include "registration/Ranking.h"
#include "state/Context.h"

namespace corvane {

namespace {

// Two decimals for the captions, e.g. 3.14159 gives "3.14".
std::string Fixed2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// The points that have results in the frame table.
int PointCount(const ProcessingState& s) { return std::min(s.alignPointCount, s.frames.pointsPerFrame() - 1); }

// The graph selector clamped to 1..PointCount, and at least 1 even with no points: with a selector
// of 9 and 4 points, point 4 is shown.
int ShownPoint(const Context& ctx) {
    return std::clamp(ctx.controls.Multi_Alignpt_graph.intValue(), 1, std::max(1, PointCount(ctx.state)));
}

// The point shown in the graph and its curve; none without points.
struct ShownCurve {
    // The 1-based point index whose curve this is.
    int n;
    PointCurve curve;
};
// Defined after BuildPointCurve, which it calls.
std::optional<ShownCurve> CurveShown(const Context& ctx);

// The quality at slider position v: the last entry's beyond the curve, 0 without one.
float QualityAt(const PointCurve& curve, int v) {
    if (curve.size() == 0) return 0;
    // A position past the end reads the last entry: v = 12 on a 10-entry curve reads entry 9.
    return curve.quality[static_cast<size_t>(std::clamp(v, 0, curve.size() - 1))];
}

// Whether entry i is within `cut` and at or above `limit`. An entry not measured at the
// point is never stacked there, so it is not counted either.
bool Within(const PointCurve& curve, int i, double cut, float limit) {
    const float d = curve.difference[static_cast<size_t>(i)];
    // The −1 marker of an unmeasured entry fails d >= 0, so such an entry never counts, whatever
    // the cut.
    return d >= 0 && d <= cut && curve.quality[static_cast<size_t>(i)] >= limit;
}

// The entries 0..last that are within `cut` and at or above `limit`.
int CountWithin(const PointCurve& curve, int last, double cut, float limit) {
    int count = 0;
    // `last` is inclusive, so slider position v counts v + 1 entries; the size check keeps a
    // position beyond the curve from reading past it.
    for (int i = 0; i <= last && i < curve.size(); ++i) count += Within(curve, i, cut, limit);
    return count;
}

// Limit as a share of the curve's largest quality; the 0.001 keeps an empty or all-zero curve from
// dividing by zero. A limit of 40 with a largest of 80 shows "50.00".
double LowQualityPercent(const PointCurve& curve, float limit) { return limit * 100.0 / (curve.largestQuality + 0.001); }

// The caption shared by the graph refresh and the difference slider; the quality slider writes its
// own.
void ShowFramesToStack(Controls& c, int count, double percent, double cutoff) {
    c.Stackframelabel.caption = "Frames to stack:" + std::to_string(count) + "\n\r" + "Low quality :" + Fixed2(percent) +
                                "%." + "Dif. cutoff  :" + Fixed2(cutoff);
}

}  // namespace

// Index 1 is "Multi-Quantity"; every other index is treated as "Simple".
bool MultiQuantity(const Controls& c) { return c.MultiAlign.itemIndex == 1; }

bool PointAcceptsFrame(const ProcessingState& s, const Controls& c, int f, int n) {
    // An out-of-range frame or point index gives false. Point indices run 1..pointsPerFrame − 1.
    if (f < 0 || static_cast<size_t>(f) >= s.frames.size() || n < 1 || n >= s.frames.pointsPerFrame()) return false;
    const PointResult& p = s.frames.point(static_cast<size_t>(f), n);
    const AlignmentPointSet& set = s.alignPoints;
    // The difference limit applies in both modes; the quality limit applies only in
    // "Multi-Quantity" mode.
    if (p.difference == kDifferenceNotMeasured || p.difference > set.differenceLimit[static_cast<size_t>(n)]) return false;
    return !MultiQuantity(c) || p.quality >= set.qualityLimit[static_cast<size_t>(n)];
}

PointCurve BuildPointCurve(const Context& ctx, int n) {
    const ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    PointCurve curve;
    // An invalid point index gives an empty curve, which every caller handles as size 0.
    if (n < 1 || n >= s.frames.pointsPerFrame()) return curve;
    // T is the last rank taken, clamped to 0..lastFrameIndex; FrameOfRow maps each rank to its
    // frame.
    const int T = std::clamp(c.StackSlider.tag, 0, std::max(0, s.lastFrameIndex));
    // The align box's cut-off, as the single-point stack applies it.
    double A = 0;
    // A is the largest measured align-box difference among the frames of ranks 0..T that are not
    // excluded; it stays 0 when there is none.
    for (int r = 0; r <= T; ++r) {
        const FrameRecord& rec = s.frames[static_cast<size_t>(FrameOfRow(ctx, r))];
        if (!rec.excluded && rec.alignDifference != kDifferenceNotMeasured) A = std::max(A, double(rec.alignDifference));
    }
    // E.g. a slider position of 500 and A = 8 give a cut of 4.
    const double cut = c.differencecutslider.position / 1000.0 * A;
    const bool multiQuantity = MultiQuantity(c);
    const float bound = s.alignPoints.limitQuality[static_cast<size_t>(n)];
    std::vector<float> quality, difference;
    std::vector<int> frame;
    for (int r = 0; r <= T; ++r) {
        const int f = FrameOfRow(ctx, r);
        const FrameRecord& rec = s.frames[static_cast<size_t>(f)];
        const PointResult& p = s.frames.point(static_cast<size_t>(f), n);
        if (rec.excluded || rec.alignDifference > cut || (multiQuantity && p.quality < bound)) continue;
        quality.push_back(p.quality);
        // Unmeasured entries are kept, with the −1 marker, so the graph still lists the frame.
        difference.push_back(p.difference == kDifferenceNotMeasured ? -1.0f : p.difference);
        frame.push_back(f);
    }
    // Best quality first; the differences and frames follow their qualities.
    std::vector<size_t> order(quality.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // stable_sort keeps rank order among equal qualities, so ties list the better-ranked frame
    // first.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return quality[a] > quality[b]; });
    for (size_t i : order) {
        curve.quality.push_back(quality[i]);
        curve.difference.push_back(difference[i]);
        curve.frame.push_back(frame[i]);
        // largestDifference starts at 0, so −1 entries never raise it.
        curve.largestDifference = std::max(curve.largestDifference, difference[i]);
        curve.largestQuality = std::max(curve.largestQuality, quality[i]);
    }
    return curve;
}

namespace {

std::optional<ShownCurve> CurveShown(const Context& ctx) {
    if (PointCount(ctx.state) < 1) return std::nullopt;
    const int n = ShownPoint(ctx);
    return ShownCurve{n, BuildPointCurve(ctx, n)};
}

}  // namespace

void ChangeAlignpointstackgraph(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const std::optional<ShownCurve> shown = CurveShown(ctx);
    if (!shown) return;
    const int n = shown->n;
    const PointCurve& curve = shown->curve;
    AlignmentPointSet& set = s.alignPoints;

    Chart::Series& quality = c.AlignpointStackGraph.seriesNamed("Quality");
    Chart::Series& difference = c.AlignpointStackGraph.seriesNamed("Difference");
    quality.values.assign(curve.quality.begin(), curve.quality.end());
    difference.values.clear();
    // The walk below finds how far the quality slider must go to keep StackSlider.position frames.
    for (float d : curve.difference) difference.values.push_back(std::max(0.0f, d));  // not measured: drawn at 0

    c.Multi_QualSlider.minValue = 0;
    // maxValue is at least 1, even for an empty or single-entry curve.
    c.Multi_QualSlider.maxValue = std::max(curve.size(), 2) - 1;
    c.Multi_QualSlider.setPosition(set.qualitySliderPos[static_cast<size_t>(n)]);
    c.Multi_DifSlider.setPosition(set.differenceSliderPos[static_cast<size_t>(n)]);
    c.AlignpointDisabledLabel.visible = !set[n].active;
    // The difference slider as a fraction of the curve's largest difference (position / 1000).
    const double share = c.Multi_DifSlider.position / 1000.0;
    float& limit = set.qualityLimit[static_cast<size_t>(n)];

    // A reference being made keeps the limits it chose.
    if (!s.creatingReference) {
        // A provisional limit from the restored position, used by Within in the walk below.
        limit = QualityAt(curve, c.Multi_QualSlider.position);
        // The slider goes where the point keeps as many frames as the single-point stack.
        const double cut = (share + 0.0001) * curve.largestDifference;
        const int wanted = c.StackSlider.position;
        // Entries are counted in order until `wanted` is reached; b is the entry that reaches it.
        // If wanted = 3, entries 0 and 1 pass, 2 fails and 3 passes, then b = 3 and the slider
        // goes to 4. If wanted = 0, b = 0 and the slider goes to 1.
        int count = 0, b = 0;
        for (; b < curve.size(); ++b) {
            count += Within(curve, b, cut, limit);
            if (count >= wanted) break;
        }
        // If the count is never reached, the slider goes to its maximum.
        c.Multi_QualSlider.setPosition(b < curve.size() ? b + 1 : c.Multi_QualSlider.maxValue);
        set.qualitySliderPos[static_cast<size_t>(n)] = c.Multi_QualSlider.position;
        // The limit becomes the quality at the final position, one entry past b; qualities
        // descend, so it is at most entry b's quality.
        limit = QualityAt(curve, c.Multi_QualSlider.position);
    }
    // This cutoff has no margin, unlike the walk's cut.
    const double cutoff = share * curve.largestDifference;
    ShowFramesToStack(c, CountWithin(curve, c.Multi_QualSlider.position, cutoff, limit),
                      LowQualityPercent(curve, limit), cutoff);
}

void SetEveryPointsLimits(Context& ctx) {
    Controls& c = ctx.controls;
    const int k = PointCount(ctx.state);
    // The selector's range is at least 1 so that it stays usable without points.
    c.Multi_Alignpt_graph.maxValue = std::max(k, 1);
    for (int n = 1; n <= k; ++n) {
        // From the quality slider at its end, the graph walks back to the stack size.
        if (!ctx.state.creatingReference)
            ctx.state.alignPoints.qualitySliderPos[static_cast<size_t>(n)] = c.StackSlider.maxValue;
        // Selecting point n makes the refresh below build and set that point's curve and limits;
        // the selector is left on point k.
        c.Multi_Alignpt_graph.setValue(n);
        ChangeAlignpointstackgraph(ctx);
    }
}

void Change_Mqualslider(Context& ctx, int v) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const std::optional<ShownCurve> shown = CurveShown(ctx);
    if (!shown) return;
    const int n = shown->n;
    const PointCurve& curve = shown->curve;
    AlignmentPointSet& set = s.alignPoints;
    c.Multi_QualSlider.setPosition(v);
    // The slider's own position is read back and used from here on, rather than the v that was
    // passed in.
    v = c.Multi_QualSlider.position;
    float& limit = set.qualityLimit[static_cast<size_t>(n)];
    if (!s.creatingReference) {
        // While a reference is being made, the existing limit is kept but is still used for the
        // count shown.
        limit = QualityAt(curve, v);
        set.qualitySliderPos[static_cast<size_t>(n)] = v;
    }
    // The same cutoff as the graph refresh, from the difference slider.
    const double cutoff = c.Multi_DifSlider.position / 1000.0 * curve.largestDifference;
    const int count = CountWithin(curve, v, cutoff, limit);
    // The 1-based frame number of the entry at v, clamped to the last entry; 0 for an empty curve.
    const int label = curve.size() > 0 ? curve.frame[static_cast<size_t>(std::min(v, curve.size() - 1))] + 1 : 0;
    c.Stackframelabel.caption = "Alignpoint Stacksize:" + std::to_string(count) + " Frame#:" + std::to_string(label) +
                                "\n\r" + "Low qual.:" + Fixed2(LowQualityPercent(curve, limit)) + "%." +
                                " Dif. cutoff:" + Fixed2(cutoff);
}

void Multi_DifSliderChange(Context& ctx, int v) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const std::optional<ShownCurve> shown = CurveShown(ctx);
    if (!shown) return;
    const int n = shown->n;
    const PointCurve& curve = shown->curve;
    AlignmentPointSet& set = s.alignPoints;
    c.Multi_DifSlider.setPosition(v);
    v = c.Multi_DifSlider.position;
    // The position and the difference limit are saved even while a reference is being made.
    set.differenceSliderPos[static_cast<size_t>(n)] = v;
    // E.g. a largest difference of 6.0 and v = 250 give 1.5.
    const float cutoff = static_cast<float>(curve.largestDifference * v / 1000.0);
    // The limit PointAcceptsFrame compares each frame's difference at this point against.
    set.differenceLimit[static_cast<size_t>(n)] = cutoff;
    const float limit = set.qualityLimit[static_cast<size_t>(n)];
    // The count uses the quality slider's current position and the point's saved quality limit.
    ShowFramesToStack(c, CountWithin(curve, c.Multi_QualSlider.position, cutoff, limit),
                      LowQualityPercent(curve, limit), cutoff);
}

}  // namespace corvane
