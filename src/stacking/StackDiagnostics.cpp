/*
 * Diagnostics shown around a stacking run, all reading and writing ProcessingState and the form
 * controls in Context. The stack frames list copies the first limitIndex + 1 rows of the
 * selected-frames checklist, and ticking its rows includes or excludes frames. The stack graph and
 * the stack-size view (stack weight drawn in red, with the master and shown points marked) read
 * the stack's planes and alignment points. The stack slice keeps a small window around one point
 * from each frame: BeginStackSlice sizes it at the start of a run, RecordStackSliceFrame fills one
 * slot per added frame, StackingFramesDone sets its slider, and stackSliceSliderChanged averages
 * the first n slots back into the stack. During the second sigma pass the slice is neither reset
 * nor recorded.
 */
#include "stacking/StackDiagnostics.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "multipoint/PointSelection.h"
#include "registration/Ranking.h"
#include "stacking/Stacking.h"
#include "state/Context.h"
#include "state/Rounding.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

namespace {

// Alignment points in use: the "Multi" method with points placed and measured.
int PointsInUse(const ProcessingState& s) {
    if (s.alignMethod != 1) return 0;
    // Slot 0 of a frame's point results is the master, so a frame holding P entries has at most P
    // − 1 points. For example, count 8, alignPointCount 9 and pointsPerFrame 6 give 5; a negative
    // result becomes 0.
    return std::max(0, std::min({s.alignPoints.count, s.alignPointCount, s.frames.pointsPerFrame() - 1}));
}

// Where the master (0) and point p lie in the stack.
Point PointInStack(const ProcessingState& s, int p) {
    const Point ref = p == 0 ? Point{s.alignBox.feature.x, s.alignBox.feature.y}
                             : Point{s.alignPoints[p].x, s.alignPoints[p].y};
    // The expand offset moves frame coordinates into the larger stack: a feature at (120, 80) with
    // offsets (16, 12) lies at (136, 92).
    return {ref.x + s.expandOffsetX, ref.y + s.expandOffsetY};
}

// This is the highest index the view uses, not a count: MakeStackSizeView takes PlaneWidth + 1 as
// the width, and StackingFramesDone skips points beyond it. For example, 1034 columns give view
// indices 0..1024.
int PlaneWidth(const ProcessingState& s) { return s.stackWeight.columns() - 10; }
int PlaneHeight(const ProcessingState& s) { return s.stackWeight.rows() - 10; }

// Sets a row's mark and the frame's exclusion together (a dropped frame stays out).
void MarkRow(Context& ctx, int row, bool checked) {
    auto& lines = ctx.controls.StackFramesList.lines;
    if (row < 0 || static_cast<size_t>(row) >= lines.size()) return;
    ProcessingState& s = ctx.state;
    // Rows whose frame lies outside 0..lastFrameIndex are left unchanged.
    const int f = FrameOfRow(ctx, row);
    if (f < 0 || f > s.lastFrameIndex) return;
    auto& listed = ctx.controls.Selected_FramesChecklist.lines;
    // Rows that also exist in the selected-frames checklist go through FrameListCheck. The others
    // set the exclusion directly, and a dropped frame stays excluded even when checked.
    if (static_cast<size_t>(row) < listed.size())
        FrameListCheck(ctx, row, checked);
    else
        s.frames[f].excluded = s.frames[f].dropped || !checked;
    // The mark is read back from the exclusion, so checking a dropped frame's row leaves it
    // unchecked.
    lines[static_cast<size_t>(row)].checked = !s.frames[f].excluded;
}

void ToggleRow(Context& ctx, int row) {
    const auto& lines = ctx.controls.StackFramesList.lines;
    if (row < 0 || static_cast<size_t>(row) >= lines.size()) return;
    // The requested mark is the opposite of the shown one, but MarkRow may still refuse it for a
    // dropped frame.
    MarkRow(ctx, row, !lines[static_cast<size_t>(row)].checked);
}

// One frame's slot: kSliceSide × kSliceSide bytes per recorded colour.
size_t SliceSlotBytes(const ProcessingState& s) {
    // A channel count of 0 or 1 still takes one plane; a colour run takes three times the bytes.
    return static_cast<size_t>(std::max(s.stackSliceChannels, 1)) * kSliceSide * kSliceSide;
}

// Whether this run's frames land on the frames' own grid (no drizzling or resampling).
bool StackOnFrameGrid(const Context& ctx) {
    const Controls& c = ctx.controls;
    // Master mode and sigma stacking count as on-grid whatever the drizzle and resample options
    // say.
    if (ctx.state.masterMode || c.Statistical.checked) return true;
    return !c.Drizzle2.checked && !c.Resampled.checked;
}

}  // namespace

// ---- stack graph -------------------------------------------------------------------------

StackGraphLayout ShowstackgraphClick(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    StackGraphLayout layout;
    const int k = PointsInUse(s);
    if (k == 0) {
        // One point entry: the stack slider spans every kept rank again.
        if (s.alignPointCount == 1) {
            // With no points in use and a single point entry, the slider's maximum becomes
            // limitIndex (never below its minimum). Its position is then set again against the new
            // range.
            c.StackSlider.maxValue = std::max(c.StackSlider.minValue, s.limitIndex);
            c.StackSlider.setPosition(c.StackSlider.position);
        }
    } else {
        layout.height = 650;
        layout.differenceCurve = false;
        layout.perPoint = true;
        c.Multi_Alignpt_graph.maxValue = k;
        c.Multi_Alignpt_graph.setValue(k);
        // The last point's curve sets the slider range, one rank per curve entry: a curve of 120
        // entries gives 0..119.
        const PointCurve last = BuildPointCurve(ctx, k);
        if (last.size() > 0) {
            c.StackSlider.maxValue = std::max(c.StackSlider.minValue, last.size() - 1);
            c.StackSlider.setPosition(c.StackSlider.position);
        }
        c.StatusBartext2.caption = "Building graphs";
        // Each point's graph is built in turn by selecting it, so the loop ends with point k
        // selected, as it was set above.
        for (int n = 1; n <= k; ++n) {
            c.Multi_Alignpt_graph.setValue(n);
            ChangeAlignpointstackgraph(ctx);
        }
    }
    // The position over the maximum places the quality marker: position 30 of maximum 60 gives
    // about 0.49999. The 0.001 stops a zero maximum from dividing by zero.
    layout.qualityMarker = c.StackSlider.position / (c.StackSlider.maxValue + 0.001);
    return layout;
}

// ---- stack list --------------------------------------------------------------------------

void FillStackFramesList(Context& ctx) {
    Controls& c = ctx.controls;
    const auto& lines = c.Selected_FramesChecklist.lines;
    // limitIndex is the last kept rank, so limitIndex 99 with 250 checklist rows copies 100 rows.
    // A negative limitIndex still copies one row, and a shorter checklist is copied whole.
    const size_t count = std::min(lines.size(), static_cast<size_t>(std::max(ctx.state.limitIndex, 0)) + 1);
    c.StackFramesList.lines.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count));
}

void StackFramesListClick(Context& ctx, int row) {
    Controls& c = ctx.controls;
    if (row < 0 || static_cast<size_t>(row) >= c.StackFramesList.lines.size()) return;
    c.StackFramesList.itemIndex = row;
    // The list row is used as the slider rank, and Set_Stackslider then updates what the slider
    // shows.
    c.StackSlider.setPosition(row);
    Set_Stackslider(ctx);
}

// Toggles the selected rows first, then the focused row. Focus moves one row down unless it is in
// the last two rows: with 10 rows, focus 7 moves to 8 but focus 8 stays. Moving clears PCheck2 and
// multi-select.
StackListFocus StackFramesListClickCheck(Context& ctx, const std::vector<int>& selected, int focused) {
    Controls& c = ctx.controls;
    const int count = static_cast<int>(c.StackFramesList.lines.size());
    StackListFocus result{focused, c.PCheck2.checked};
    // Each row once, also when the focused row is among the selected ones.
    std::vector<int> rows;
    for (int r : selected)
        if (r >= 0 && r < count && r != focused && std::find(rows.begin(), rows.end(), r) == rows.end())
            rows.push_back(r);
    for (int r : rows) ToggleRow(ctx, r);
    // An out-of-range focus returns the incoming focus and PCheck2 state without touching
    // itemIndex, but the selected rows have already been toggled.
    if (focused < 0 || focused >= count) return result;
    ToggleRow(ctx, focused);
    if (focused < count - 2) {
        result.focused = focused + 1;
        c.PCheck2.checked = false;
        result.multiSelect = false;
    }
    c.StackFramesList.itemIndex = result.focused;
    return result;
}

void StackFramesListDblClick(Context& ctx, const std::vector<int>& selected) {
    std::vector<int> rows;
    for (int r : selected)
        if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
    // Duplicates are removed so that a row listed twice is toggled once rather than back to its
    // old state.
    for (int r : rows) ToggleRow(ctx, r);
}

// ---- stack-size view ---------------------------------------------------------------------

StackSizeView MakeStackSizeView(const Context& ctx, bool withPoints) {
    const ProcessingState& s = ctx.state;
    StackSizeView view;
    const int w = std::min(s.StackImage.width(), PlaneWidth(s) + 1);
    const int h = std::min(s.StackImage.height(), PlaneHeight(s) + 1);
    if (w <= 0 || h <= 0 || s.stackedFrames <= 0) return view;
    // Starting at 1 keeps weights below one from being stretched to full brightness. Largest 200
    // gives a scale of about 1.275, so weight 100 shows as 127.
    float largest = 1;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) largest = std::max(largest, s.stackWeight[x][y]);
    view.image.resize(w, h);
    const double scale = 255.0 / (largest + 0.0001);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = view.image.row(y);
        for (int x = 0; x < w; ++x) {
            // Pixel bytes run blue, green, red, so only red carries the weight.
            row[x * 3] = row[x * 3 + 1] = 0;
            row[x * 3 + 2] = static_cast<uint8_t>(std::clamp(RoundInt(s.stackWeight[x][y] * scale), 0, 255));
        }
    }
    if (!withPoints) return view;
    auto countAt = [&](int p) {
        return static_cast<size_t>(p) < s.pointStackCount.size() ? s.pointStackCount[static_cast<size_t>(p)] : 0;
    };
    const Point master = PointInStack(s, 0);
    // The master is mark 1, with its stacked-frame count and a box size clamped at 0.
    view.marks.push_back({master.x, master.y, std::max(s.alignBox.boxSize, 0), countAt(0), 1});
    const int k = PointsInUse(s);
    const auto& list = ctx.controls.Alignmentpointlist.lines;
    int number = 1;
    for (int p = 1; p <= k; ++p) {
        // Point p's row in Alignmentpointlist is p − 1; beyond the end of the list, the point's
        // own active flag decides.
        const bool checked = static_cast<size_t>(p - 1) < list.size() ? list[static_cast<size_t>(p - 1)].checked
                                                                      : s.alignPoints[p].active;
        if (!checked) continue;
        const Point at = PointInStack(s, p);
        // Mark numbers run over shown points only: hiding point 2 of three gives marks 2 and 3 to
        // points 1 and 3.
        view.marks.push_back({at.x, at.y, s.alignPoints[p].boxSize, countAt(p), ++number});
    }
    return view;
}

// ---- stack slice -------------------------------------------------------------------------

void BeginStackSlice(Context& ctx, int frames) {
    ProcessingState& s = ctx.state;
    // With the option off or in the second sigma pass, the existing slice is kept, including the
    // one the first pass recorded.
    if (!ctx.controls.CalculateStackSlice.checked || s.secondSigmaPass) return;
    // A new run with the option on replaces the last slice. A colour stack keeps its three
    // colours: its green alone, written into every plane, would turn the window grey.
    s.stackSliceFilled = 0;
    s.stackSliceChannels = ctx.controls.Colourstack.checked ? 3 : 1;
    // 16 KB per frame and colour: a long colour run may not find the memory; it is then
    // stacked without a slice.
    try {
        // One zeroed slot is made per frame of the run. A negative frame count gives an empty
        // slice, which RecordStackSliceFrame never fills.
        s.stackSlice.assign(static_cast<size_t>(std::max(frames, 0)) * SliceSlotBytes(s), 0);
    } catch (const std::bad_alloc&) {
        s.stackSlice = {};
        s.stackSlice.shrink_to_fit();
        ctx.host.overlay(Panel::Stack, "Not enough memory for the stack slice: stacked without it", 10);
    }
    // Recorded where the slice is shown again: around point 1, or the feature without points.
    s.stackSliceCentre = PointInStack(s, PointsInUse(s) >= 1 ? 1 : 0);
}

void RecordStackSliceFrame(Context& ctx, int dx, int dy) {
    ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    if (!c.CalculateStackSlice.checked || s.secondSigmaPass) return;
    const size_t slotBytes = SliceSlotBytes(s);
    // Slots fill in order of arrival. Once the slice is full, or empty after a failed allocation,
    // further frames are neither recorded nor counted.
    const size_t slot = static_cast<size_t>(s.stackSliceFilled);
    if ((slot + 1) * slotBytes > s.stackSlice.size()) return;
    ++s.stackSliceFilled;
    // An off-grid frame still uses up its slot, which stays as BeginStackSlice zeroed it.
    if (!StackOnFrameGrid(ctx)) return;
    uint8_t* out = &s.stackSlice[slot * slotBytes];
    std::memset(out, 0, slotBytes);
    const Bitmap24& frame = s.FrameBitmap;
    // Slider positions are thousandths: positions 500, 500 and 0 give half red plus half green.
    const float lr = c.RedLRGBSlider.position / 1000.0f, lg = c.GreenLRGBSlider.position / 1000.0f,
                lb = c.BLueLRGBSlider.position / 1000.0f;
    const bool colour = s.stackSliceChannels == 3;
    constexpr size_t plane = kSliceSide * kSliceSide;
    // Stack cell (cx + u, cy + v) takes the frame's pixel at (cx + u − ox + dx, cy + v − oy + dy).
    const int sx0 = s.stackSliceCentre.x - s.expandOffsetX + dx, sy0 = s.stackSliceCentre.y - s.expandOffsetY + dy;
    for (int v = -kSliceHalf; v <= kSliceHalf; ++v) {
        const int sy = sy0 + v;
        // Cells whose source pixel falls outside the frame stay 0.
        if (sy < 0 || sy >= frame.height()) continue;
        for (int u = -kSliceHalf; u <= kSliceHalf; ++u) {
            const int sx = sx0 + u;
            if (sx < 0 || sx >= frame.width()) continue;
            const uint8_t* p = frame.pixel(sx, sy);
            const size_t cell = static_cast<size_t>(kSliceHalf + v) * kSliceSide + kSliceHalf + u;
            if (colour) {
                // Frame pixels are stored blue, green, red, so p[2 − ch] puts red into plane 0 and
                // blue into plane 2.
                for (int ch = 0; ch < 3; ++ch) out[ch * plane + cell] = p[2 - ch];  // red, green, blue
            } else {
                out[cell] = static_cast<uint8_t>(std::clamp(RoundInt(lg * p[1] + lr * p[2] + lb * p[0]), 0, 255));
            }
        }
    }
}

void CalculateStackSliceClick(Context& ctx) {
    Controls& c = ctx.controls;
    // Computing the slice also turns on showing it.
    if (c.CalculateStackSlice.checked) c.SHowStackSlice.checked = true;
}

bool SHowStackSliceClick(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    // A new run is started only when showing is turned on without a slice being computed. The
    // result is true only when that run filled at least one slot.
    if (!c.SHowStackSlice.checked || c.CalculateStackSlice.checked) return false;
    c.CalculateStackSlice.checked = true;
    ctx.host.overlay(Panel::Stack, "Creating Stackslice-dataset", 10);
    return Start_Stacking(ctx) && s.stackSliceFilled > 0;
}

void stackSliceSliderChange(Context& ctx) {
    Controls& c = ctx.controls;
    c.StackSliceLabel.caption = std::to_string(c.stackSliceSlider.position);
}

bool stackSliceSliderChanged(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const size_t slotBytes = SliceSlotBytes(s);
    // The count is bounded by the slots the buffer holds, so an empty slice (after a failed
    // allocation) gives 0 and nothing changes.
    const int filled = std::min(s.stackSliceFilled, static_cast<int>(s.stackSlice.size() / slotBytes));
    if (filled <= 0 || s.stackedFrames <= 0) return false;
    // Slider value n averages the first n recorded frames; a value above the filled count uses all
    // of them.
    const int n = std::clamp(c.stackSliceSlider.position, 1, filled);
    // Inside the planes and the view, which may be smaller than the planes' spare cells.
    const int W = std::min(s.StackImage.width(), PlaneWidth(s) + 1), H = std::min(s.StackImage.height(), PlaneHeight(s) + 1);
    const int ox = s.stackSliceCentre.x - kSliceHalf, oy = s.stackSliceCentre.y - kSliceHalf;
    // A negative ox or oy means the window starts before the view, so i and j start at −ox and
    // −oy. Their ends are clipped to the view's last cell.
    const int i0 = std::max(0, -ox), j0 = std::max(0, -oy);
    const int i1 = std::min(2 * kSliceHalf, W - 1 - ox), j1 = std::min(2 * kSliceHalf, H - 1 - oy);
    if (i1 < i0 || j1 < j0) return false;
    const bool colour = s.stackSliceChannels == 3;
    constexpr size_t plane = kSliceSide * kSliceSide;
    const float k = 1.0f / static_cast<float>(n);
    // Maps the stack range onto 0..255: stackMin 0 and stackMax 255 give a scale just under 1, so
    // a mean of 128 shows as 128.
    const double scale = 255.0 / (s.stackMax - s.stackMin + 0.000001);
    for (int j = j0; j <= j1; ++j) {
        uint8_t* view = s.StackImage.row(oy + j);
        for (int i = i0; i <= i1; ++i) {
            const size_t cell = static_cast<size_t>(j) * kSliceSide + static_cast<size_t>(i);
            // B/W: the one mean goes into every plane; colour: each colour into its own.
            for (int ch = 0; ch < 3; ++ch) {
                // A B/W slice has one plane, so all three channels read offset 0 and the pixel
                // comes out grey.
                const size_t at = (colour ? ch * plane : 0) + cell;
                float sum = 0;
                for (int slot = 0; slot < n; ++slot) sum += s.stackSlice[static_cast<size_t>(slot) * slotBytes + at];
                const float mean = sum * k;
                // The stack planes take the slice mean on the slice's 0..255 byte scale, so later
                // work on the stack sees the shortened stack.
                s.stackSum[ch][ox + i][oy + j] = mean;
                const int b = RoundInt((mean - s.stackMin) * scale);
                // Values that round above 254 become 255, and values at or below 0 become 0.
                view[(ox + i) * 3 + (2 - ch)] = static_cast<uint8_t>(b > 254 ? 255 : (b <= 0 ? 0 : b));
            }
        }
    }
    s.stackChanged = true;
    // When a wavelet stage exists, its layers are rebuilt from the changed stack.
    if (ctx.wavelet) {
        ctx.wavelet->layersStale = true;
        Calc_Waveletlayers(ctx);
    }
    return true;
}

// ---- while stacking ----------------------------------------------------------------------

void StackingFrameAdded(Context& ctx, int i, int frames) {
    ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    if (!c.ShowStacking.checked || s.quietStacking) return;
    // As often as the run lets the window work: every step frames, and the last one.
    const int step = std::clamp((frames - 1) / 50, 1, 50);
    if (i % step != 0 && i != frames - 1) return;
    const int f = s.currentFrame;
    if (f < 0 || f > s.lastFrameIndex) return;
    s.stackingLiveImage = s.FrameBitmap;
    s.stackingLivePoints.clear();
    const int k = PointsInUse(s);
    // With points in use, only points 1..k are drawn; without them, only the master is.
    for (int p = k > 0 ? 1 : 0; p <= k; ++p) {
        const PointResult& r = s.frames.point(f, p);
        const Point at = p == 0 ? Point{s.alignBox.feature.x, s.alignBox.feature.y}
                                : Point{s.alignPoints[p].x, s.alignPoints[p].y};
        // The frame's measured shift is truncated toward zero before drawing.
        s.stackingLivePoints.push_back({at.x + static_cast<int>(r.dx), at.y + static_cast<int>(r.dy)});
    }
    s.stackingLiveFrames = i + 1;
}

void StackingFramesDone(Context& ctx) {
    ProcessingState& s = ctx.state;
    s.stackingLiveFrames = 0;
    s.stackingLiveImage = Bitmap24();
    s.stackingLivePoints.clear();
    // A new slice: its slider spans the frames recorded and starts at the full stack.
    Controls& c = ctx.controls;
    if (c.CalculateStackSlice.checked && !s.secondSigmaPass && s.stackSliceFilled > 0) {
        c.stackSliceSlider.minValue = 1;
        c.stackSliceSlider.maxValue = s.stackSliceFilled;
        c.stackSliceSlider.setPosition(s.stackSliceFilled);
        stackSliceSliderChange(ctx);
    }
    // The frames that reached the master and each point (shown by the stack-size view).
    const int k = PointsInUse(s);
    // One count per master and point, all starting at 0; with an ROI active they stay at 0.
    s.pointStackCount.assign(static_cast<size_t>(k) + 1, 0);
    if (s.roiActive) return;
    for (int p = 0; p <= k; ++p) {
        const Point at = PointInStack(s, p);
        // Points outside the view area keep count 0. Otherwise the count is the stack weight at
        // the point, rounded.
        if (at.x < 0 || at.y < 0 || at.x > PlaneWidth(s) || at.y > PlaneHeight(s)) continue;
        s.pointStackCount[static_cast<size_t>(p)] = RoundInt(s.stackWeight[at.x][at.y]);
    }
}

}  // namespace corvane
