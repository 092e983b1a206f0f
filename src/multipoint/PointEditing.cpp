/*
 * Keeps the point table, held in the state's alignPoints with entries 1..count and point 1 as the
 * master when masterSet is on, in step with what the user does in multipoint mode. Each entry
 * point edits the table and then calls ShowPointTable, which rebuilds the grid, the point list and
 * the count label from it. Estimation and matrix placement first cut the table back to the master
 * point (KeptBeforePlacement), then append the positions that PointPlacement computes inside the
 * area that the frames' drift allows. The flags choosingMaster, placingMatrix and locked decide
 * whether a click on the frame adds a point.
 */
#include "multipoint/PointEditing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "multipoint/PointPlacement.h"
#include "multipoint/PointsFile.h"
#include "registration/Alignment.h"
#include "registration/FftWorkspace.h"
#include "state/Context.h"
#include "state/Rounding.h"

namespace corvane {

namespace {

// The zero padding a new point gets: half of the padding of a user-set box with
// "Variable sized Alignbox", else none; the master point never has one.
int NewPointPadding(const Controls& c, int number) {
    // Integer half: a Zeropadding of 15 gives 7.
    if (number == 1 || !c.Zeropadded.checked) return 0;
    return c.Zeropadding.intValue() / 2;
}

// A new point takes the box side the transform has now (fft->N) and the FFT group's item, and
// starts active; `number` only decides its padding.
AlignmentPoint NewPoint(const Context& ctx, int number, int x, int y) {
    AlignmentPoint p;
    p.x = x;
    p.y = y;
    p.boxSize = ctx.fft->N;
    p.boxItem = ctx.controls.FFT_Group.itemIndex;
    p.zeroPad = NewPointPadding(ctx.controls, number);
    p.active = true;
    return p;
}

// The shift of the frame on screen (what positions on it are measured from).
Point ShownShift(const ProcessingState& s, const Controls& c) {
    const int shown = c.PreviewSlider.position;
    // A slider position outside the frame table gives no shift, (0, 0).
    if (shown < 0 || static_cast<size_t>(shown) >= s.frames.size()) return {};
    return {s.frames.point(shown, 0).dx, s.frames.point(shown, 0).dy};
}

// The points before the new ones of a placement: the master point when one was set.
int KeptBeforePlacement(AlignmentPointSet& set) {
    // With a master set, only row 1 survives (count 5 → 1); otherwise the table empties and the
    // master flag is cleared, so a count of 0 never keeps masterSet on.
    set.count = set.masterSet && set.count >= 1 ? 1 : 0;
    if (set.count == 0) set.masterSet = false;
    return set.count;
}

// The end of every placement: the table shown, the run possible. Points placed on the
// frame on screen make it the reference of their run.
void FinishPlacement(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    s.referenceFrame = c.PreviewSlider.position;
    ShowPointTable(ctx);
    // A run needs two points or more; one point leaves "Align all" off.
    c.AlignallButton.enabled = s.alignPoints.count >= 2;
    c.ScanFramesbutton.enabled = true;
}

}  // namespace

std::vector<Point> PointPositions(const ProcessingState& s, bool activeOnly) {
    std::vector<Point> out;
    const AlignmentPointSet& set = s.alignPoints;
    for (int n = 1; n <= set.count; ++n)
        if (!activeOnly || set[n].active) out.push_back({set[n].x, set[n].y});
    return out;
}

void ShowPointTable(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const AlignmentPointSet& set = s.alignPoints;
    auto& rows = c.Alignmentpoints_Sgrid.rows;
    // The grid shrinks to its header row and then gets one row per point.
    rows.resize(1);
    rows[0] = {"", "X", "Y", "FFT", "ZP"};
    auto& list = c.Alignmentpointlist.lines;
    list.clear();
    for (int n = 1; n <= set.count; ++n) {
        const AlignmentPoint& p = set[n];
        // Row 1 is labelled "M" only while masterSet is on; otherwise rows show their number.
        rows.push_back({n == 1 && set.masterSet ? "M" : std::to_string(n), std::to_string(p.x), std::to_string(p.y),
                        std::to_string(p.boxSize), std::to_string(p.zeroPad)});
        list.push_back({"Point " + std::to_string(n), p.active});
    }
    // A selection below the last row moves up to the last row, or to 0 when there are no points.
    if (c.Alignmentpoints_Sgrid.selectedRow > set.count) c.Alignmentpoints_Sgrid.selectedRow = set.count;
    c.Noofalignpoints_Label.caption = "Alignmentpoints: " + std::to_string(set.count);
    // While points are being placed, the editing count is one more than the points.
    // PointOptimisationApplies compares it with the frame table's entries.
    s.alignPointCount = set.count + 1;
}

void Multialignsetup(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    c.OptimizeButton.enabled = false;
    c.OptimizeStackButton.enabled = false;
    c.MultiAlign_Panel.visible = true;
    c.Multipoint.checked = true;
    // Method 1 is what PointOptimisationApplies checks for.
    s.alignMethod = 1;
    AlignmentPointSet& set = s.alignPoints;
    set.count = 0;
    set.masterSet = false;
    set.choosingMaster = set.placingMatrix = false;
    c.Alignmentpoints_Sgrid.selectedRow = -1;
    c.Manualalignbox.checked = false;
    // In batch mode the table is locked, so clicks on the frame add no points.
    set.locked = s.batchMode;
    ShowPointTable(ctx);
    // The points kept when single-point alignment was chosen come back; a batch brings
    // its own (LOADCAP).
    std::error_code ec;
    const std::filesystem::path kept = TempPointsPath(ctx);
    // The error_code overloads report a file that cannot be checked as absent instead of throwing.
    if (!s.batchMode && std::filesystem::is_regular_file(kept, ec)) {
        PointsFileContent content;
        if (ReadPointsFile(ctx, kept, content)) ApplyPointsFile(ctx, content, kept, false);
    }
}

bool AddPointAtFeature(Context& ctx, int x, int y) {
    ProcessingState& s = ctx.state;
    AlignmentPointSet& set = s.alignPoints;
    if (set.choosingMaster) {
        PlaceMasterPoint(ctx, x, y);
        return true;
    }
    // With count at kMaxAlignmentPoints, the table locks. From then on every later click is
    // refused here until something resets `locked`.
    if (set.locked || set.placingMatrix) return false;
    if (set.count >= kMaxAlignmentPoints) {
        set.locked = true;
        return false;
    }
    // The count goes up first, so the new point is written at index count and NewPoint knows
    // whether it is number 1.
    set.count += 1;
    set[set.count] = NewPoint(ctx, set.count, x, y);
    ShowPointTable(ctx);
    ctx.controls.AlignallButton.enabled = set.count >= 2;
    return true;
}

void PlaceMasterPoint(Context& ctx, int x, int y) {
    ProcessingState& s = ctx.state;
    AlignmentPointSet& set = s.alignPoints;
    set.choosingMaster = false;
    // masterClicked tells SetMasterAlignpoint that the master point was placed, whichever path
    // placed it.
    set.masterClicked = true;
    // Three cases: points without a master move down one row; an empty table gets count 1; an
    // existing master is overwritten in row 1.
    if (set.count > 0 && !set.masterSet) {
        // The points move down by one to make room; the last falls off a full table.
        const int last = std::min(set.count, kPointTableSize - 2);
        for (int n = last; n >= 1; --n) set[n + 1] = set[n];
        set.count = last + 1;
    } else if (set.count == 0) {
        set.count = 1;
    }
    set[1] = NewPoint(ctx, 1, x, y);
    set.masterSet = true;
    ShowPointTable(ctx);
}

bool SetMasterAlignpoint(Context& ctx) {
    ProcessingState& s = ctx.state;
    AlignmentPointSet& set = s.alignPoints;
    ctx.host.overlay(Panel::Align, "Set Master alignmentpoint, choose the best feature", 5);
    set.choosingMaster = true;
    set.masterClicked = false;
    int x = 0, y = 0;
    // The click chooses the feature, which places the master point (AddPointAtFeature).
    const bool clicked = ctx.host.waitForClick(x, y) && !s.cancelRequested;
    // Only when the host's click did not place the master already does the feature get chosen
    // here. The master is placed only if ChooseFeature succeeds and choosing is still on.
    if (clicked && !set.masterClicked) {
        if (ChooseFeature(ctx, x, y) && set.choosingMaster) PlaceMasterPoint(ctx, x, y);
    }
    const bool placed = set.masterClicked;
    // Choosing ends on every path, so a later click adds an ordinary point again.
    set.choosingMaster = false;
    return placed;
}

bool NewestimateAlignpoints(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    // Item 2 is "Matrix"; items 0 and 1 select detector methods 1 and 2.
    if (c.EstimateStyle.itemIndex == 2) {
        CreateMatrix_Alignpoints(ctx);
        return true;
    }
    AlignmentPointSet& set = s.alignPoints;
    if (c.Zeropadded.checked) c.UserSetAPbox.checked = true;
    InterestSettings settings;
    settings.method = c.EstimateStyle.itemIndex == 0 ? 1 : 2;
    settings.threshold = RoundInt(c.APThreshold.value);
    settings.limit = RoundInt(c.Detectionlimit.value);
    const int radius = RoundInt(c.APradius.value);
    const int minDistance = RoundInt(c.MaxDist.value);
    const int edge = RoundInt(c.MatrixEdgesetting.value);

    // `first` is 2 when a master is kept, else 1. The detector may then add up to
    // kMaxAlignmentPoints - (first - 1) points.
    const int first = KeptBeforePlacement(set) + 1;
    ShowPointTable(ctx);

    // The margin keeps a box of the current side, centred on a point, at least `edge` pixels
    // inside the frame.
    const int margin = edge + ctx.fft->N / 2;
    const PlacementArea area = SearchArea(s.workWidth, s.workHeight, margin,
                                          s.scanBounds.valid ? &s.scanBounds : nullptr, ShownShift(s, c));
    bool overflow = false;
    std::vector<InterestCandidate> candidates =
        FindInterestCandidates(s.FrameBitmap, s.luminance, settings, area, &overflow);
    if (overflow)
        ctx.host.overlay(Panel::Align, "Reached max. number of calculated interest points, raise threshold", 15);
    std::optional<Point> master;
    // A master that is set keeps other points at least minDistance away from it.
    if (set.masterSet) master = Point{set[1].x, set[1].y};
    const std::vector<Point> chosen =
        SelectInterestPoints(candidates, radius, minDistance, master, kMaxAlignmentPoints - (first - 1));
    for (const Point& p : chosen) {
        set.count += 1;
        set[set.count] = NewPoint(ctx, set.count, p.x, p.y);
    }

    // A variable box: each point's box reaches to its nearest neighbour (at most 64).
    if (c.Zeropadded.checked) {
        // Only points 2..count get a variable box, and their nearest neighbour is looked for among
        // those points only. The master keeps its size and its padding of zero.
        for (int n = 2; n <= set.count; ++n) {
            double nearest = std::numeric_limits<double>::max();
            for (int m = 2; m <= set.count; ++m)
                if (m != n) nearest = std::min(nearest, std::hypot(set[n].x - set[m].x, set[n].y - set[m].y));
            // With a single non-master point there is no neighbour, so that point keeps its box.
            if (nearest == std::numeric_limits<double>::max()) continue;
            // UserSetAPboxChange resizes the transform, so fft->N is read after it for this point.
            // The transform is left at the last point's size.
            c.UserAPBoxsize.setValue(std::min(RoundInt(nearest), 64));
            UserSetAPboxChange(ctx);
            set[n].boxSize = ctx.fft->N;
            set[n].boxItem = BoxItem(ctx.fft->N);
            set[n].zeroPad = c.Zeropadding.intValue() / 2;
        }
    }
    FinishPlacement(ctx);
    // Points found before the detector overflowed are still placed; false only reports the
    // overflow.
    return !overflow;
}

void CreateMatrix_Alignpoints(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    AlignmentPointSet& set = s.alignPoints;
    // While this is on, AddPointAtFeature refuses clicks.
    set.placingMatrix = true;
    const int nx = std::clamp(c.Matrix_Xvalue.intValue(), 1, 20);
    const int ny = std::clamp(c.Matrix_Yvalue.intValue(), 1, 20);
    // The box size is set through the FFT group first, so boxSize reads the side chosen here.
    Change_FFTGroup(ctx, std::clamp(c.OtherMatrixFFT.itemIndex, 0, 2));
    const int boxSize = ctx.fft->N;
    const int first = KeptBeforePlacement(set) + 1;
    const std::vector<Point> positions =
        MatrixPositions(s.workWidth, s.workHeight, nx, ny, boxSize, RoundInt(c.MatrixEdgesetting.value),
                        kMaxAlignmentPoints - (first - 1), s.scanBounds.valid ? &s.scanBounds : nullptr,
                        ShownShift(s, c));
    for (const Point& p : positions) {
        set.count += 1;
        set[set.count] = NewPoint(ctx, set.count, p.x, p.y);
    }
    set.placingMatrix = false;
    FinishPlacement(ctx);
}

void MakePointMaster(Context& ctx, int n) {
    AlignmentPointSet& set = ctx.state.alignPoints;
    if (n < 1 || n > set.count) return;
    const AlignmentPoint master = set[n];
    // Rows 1..n-1 move down one, so the others keep their order.
    for (int m = n; m > 1; --m) set[m] = set[m - 1];
    set[1] = master;
    // The master never has padding, as NewPointPadding also gives it.
    set[1].zeroPad = 0;
    set.masterSet = true;
    ShowPointTable(ctx);
}

namespace {

// The spread (variance) of the luminance in the rectangle [x0, x1) × [y0, y1).
double LuminanceSpread(const LuminanceFormula& f, const Bitmap24& frame, int x0, int y0, int x1, int y1) {
    // The rectangle is cut to the frame; a rectangle wholly outside it counts nothing and gives 0.
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(frame.width(), x1);
    y1 = std::min(frame.height(), y1);
    double sum = 0, squares = 0;
    long count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = frame.pixel(x, y);
            // Byte p[2] is weighted by a, p[1] by b and p[0] by c.
            const double v = f.a * p[2] + f.b * p[1] + f.c * p[0];
            sum += v;
            squares += v * v;
            ++count;
        }
    if (count == 0) return 0;
    const double mean = sum / count;
    // Variance as the mean of squares minus the squared mean.
    return squares / count - mean * mean;
}

}  // namespace

int StrongestPoint(const ProcessingState& s, const Bitmap24& frame) {
    // A box is as strong as its weakest quarter: an edge between the disc and black sky,
    // or the terminator, has much spread but little to hold a shift in every direction.
    const AlignmentPointSet& set = s.alignPoints;
    int best = 0;
    // Starting below every possible spread, point 1 wins even with spread 0. The strict > keeps
    // the earlier point on ties.
    double bestSpread = -1;
    for (int n = 1; n <= set.count; ++n) {
        // Each quarter is an h × h square between the point and one corner of its box.
        const int h = set[n].boxSize / 2, x = set[n].x, y = set[n].y;
        const double spread = std::min({LuminanceSpread(s.luminance, frame, x - h, y - h, x, y),
                                        LuminanceSpread(s.luminance, frame, x, y - h, x + h, y),
                                        LuminanceSpread(s.luminance, frame, x - h, y, x, y + h),
                                        LuminanceSpread(s.luminance, frame, x, y, x + h, y + h)});
        if (spread > bestSpread) {
            bestSpread = spread;
            best = n;
        }
    }
    return best;
}

void DeletePointRow(Context& ctx, int row) {
    AlignmentPointSet& set = ctx.state.alignPoints;
    if (row < 1 || row > set.count) return;
    // Deleting row 1 removes the master, so the new row 1 is an ordinary point.
    if (row == 1) set.masterSet = false;
    for (int n = row; n < set.count; ++n) set[n] = set[n + 1];
    set.count -= 1;
    ShowPointTable(ctx);
}

void RemoveNearestPoint(Context& ctx, int x, int y) {
    const AlignmentPointSet& set = ctx.state.alignPoints;
    int best = 0;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (int n = 1; n <= set.count; ++n) {
        // The squares are taken in long long, so large coordinate differences cannot overflow an
        // int.
        const long long ex = set[n].x - x, ey = set[n].y - y;
        // Strict <, so of equally near points the first in the table is removed.
        if (ex * ex + ey * ey < bestDistance) {
            bestDistance = ex * ex + ey * ey;
            best = n;
        }
    }
    if (best) DeletePointRow(ctx, best);
}

void MovePoint(Context& ctx, int n, int x, int y) {
    ProcessingState& s = ctx.state;
    AlignmentPointSet& set = s.alignPoints;
    if (n < 1 || n > set.count) return;
    // The point is clamped into the work area; the max keeps the range valid for an empty area.
    set[n].x = std::clamp(x, 0, std::max(0, s.workWidth - 1));
    set[n].y = std::clamp(y, 0, std::max(0, s.workHeight - 1));
    ShowPointTable(ctx);
}

bool EditPointCell(Context& ctx, int row, int column, const std::string& text) {
    AlignmentPointSet& set = ctx.state.alignPoints;
    // Columns 1..4 are X, Y, FFT and ZP; column 0, the label, is not editable.
    if (row < 1 || row > set.count || column < 1 || column > 4) return false;
    int v = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    // The whole text must be one integer: "12a" or "" fails. The grid is then rewritten so the
    // cell shows the table's value again.
    if (r.ec != std::errc() || r.ptr != end) {
        ShowPointTable(ctx);
        return false;
    }
    AlignmentPoint& p = set[row];
    switch (column) {
        case 1: p.x = v; break;
        case 2: p.y = v; break;
        case 3:
            // A box side must be positive, while a padding of 0 is allowed.
            if (v <= 0) {
                ShowPointTable(ctx);
                return false;
            }
            p.boxSize = v;
            // The box item changes only when the side is one the list knows; otherwise it keeps
            // its old item.
            if (BoxItemOfSide(v) >= 0) p.boxItem = BoxItemOfSide(v);
            break;
        case 4:
            if (v < 0) {
                ShowPointTable(ctx);
                return false;
            }
            p.zeroPad = v;
            break;
    }
    ShowPointTable(ctx);
    return true;
}

void ClearAlignmentpoints(Context& ctx) {
    AlignmentPointSet& set = ctx.state.alignPoints;
    set.count = 0;
    set.masterSet = false;
    ctx.controls.Alignmentpoints_Sgrid.selectedRow = -1;
    ShowPointTable(ctx);
}

void AlignmentpointlistClick(Context& ctx) {
    AlignmentPointSet& set = ctx.state.alignPoints;
    const auto& lines = ctx.controls.Alignmentpointlist.lines;
    // List line n - 1 belongs to point n; the loop stops at the shorter of the two.
    for (int n = 1; n <= set.count && static_cast<size_t>(n - 1) < lines.size(); ++n)
        set[n].active = lines[static_cast<size_t>(n - 1)].checked;
}

}  // namespace corvane
