/*
 * Keeps the frame list, the preview and stack sliders and the quality charts in step with the rank
 * list after alignment and with the user's edits. FrameOfRow maps a list row to a frame index:
 * once RankAfterAlignment has set rankOrdered, row r names rankList[r].frameIndex, otherwise row
 * and frame coincide. Handlers go through it before touching frames[f]. Most handlers write a
 * frame's excluded flag and its row's check mark together, and the toggle, check and limit
 * handlers leave dropped frames excluded. Setlimit moves the workflow to stage 5 by cutting the
 * ranks past the preview slider, then hands on to Set_Stackslider, which counts the stack from the
 * difference and quality cutoffs.
 */
#include "registration/Ranking.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "input/DecodeFrame.h"
#include "input/FrameList.h"
#include "input/SelectFrames.h"
#include "registration/Alignment.h"
#include "state/AtomicFile.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/Rounding.h"
#include "state/TextUtil.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// Formats v with a fixed number of decimals, e.g. (74.996, 1) gives "75.0"; snprintf cuts longer
// text at the buffer's end instead of overrunning it.
std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

int LastIndex(const Context& ctx) { return ctx.state.lastFrameIndex; }

// The rank key of row r, or 0 for a row outside the rank list, so captions and cutoffs on a short
// list read 0 instead of indexing past its end.
float KeyAt(const Context& ctx, int r) {
    const RankList& list = ctx.state.rankList;
    return r >= 0 && static_cast<size_t>(r) < list.size() ? list[r].key : 0.0f;
}

// The frame-list row text of frame f.
std::string RowText(const Context& ctx, int f) {
    const ProcessingState& s = ctx.state;
    // Video frames are numbered from 1 and followed by the video's frame count; still frames show
    // only the file name of their path.
    if (s.sourceKind == SourceKind::Video) return "Frame " + std::to_string(f + 1) + " " + std::to_string(s.videoCount);
    return fs::path(s.FrameNameTable[f]).filename().string();
}

// Fits the align, stack and multi-quality sliders to rows 0..last and pulls their positions back
// inside; a negative last is treated as 0. StackSlider.tag keeps last, which LimitStack and
// Set_Stackslider read as the highest kept row.
void SetListSliders(Context& ctx, int last) {
    Controls& c = ctx.controls;
    last = std::max(last, 0);
    c.StackSlider.tag = last;
    c.AlignSlider.maxValue = c.StackSlider.maxValue = c.Multi_QualSlider.maxValue = last;
    c.AlignSlider.position = std::min(c.AlignSlider.position, last);
    c.StackSlider.position = std::min(c.StackSlider.position, last);
}

// Counts included frames among rows 0..lastRow through FrameOfRow, so rows are read in rank order;
// rows past the last frame are not counted.
int CountIncluded(const Context& ctx, int lastRow) {
    int n = 0;
    for (int r = 0; r <= lastRow && r <= LastIndex(ctx); ++r) n += !ctx.state.frames[FrameOfRow(ctx, r)].excluded;
    return n;
}

}  // namespace

// The row is clamped first, so any row maps to a valid frame: with lastFrameIndex 9, row 12
// becomes row 9. The rank list is used only when rankOrdered is set and the row lies inside it,
// and its stored frame index is clamped too.
int FrameOfRow(const Context& ctx, int r) {
    const ProcessingState& s = ctx.state;
    r = std::clamp(r, 0, std::max(0, s.lastFrameIndex));
    if (s.rankOrdered && static_cast<size_t>(r) < s.rankList.size())
        return std::clamp(s.rankList[r].frameIndex, 0, std::max(0, s.lastFrameIndex));
    return r;
}

// Sorts the used entries with SortRankList, turns on rank order and rebuilds the checklist in that
// order. The number kept is the count of frames not yet excluded, and every row at or past that
// count is excluded; an excluded frame ranked inside that range still takes a place. With 5 frames
// and frame 2 excluded, 4 rows are kept: if frame 2 sits at row 1, rows 0, 2 and 3 stay in and row
// 4 goes out, leaving 3 frames.
void RankAfterAlignment(Context& ctx, int point) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const int count = s.lastFrameIndex + 1;
    // Only the first lastFrameIndex + 1 entries are sorted; entries past them keep their places.
    RankList ranked(s.rankList.begin(), s.rankList.begin() + count);
    SortRankList(ranked);
    std::copy(ranked.begin(), ranked.end(), s.rankList.begin());
    s.rankOrdered = true;

    s.selectedCount = 0;
    for (int i = 0; i < count; ++i) s.selectedCount += !s.frames[i].excluded;
    s.selectedCount = std::min(s.selectedCount, count);
    // Rows in rank order. Frames the run or the user left out stay out, whatever
    // their rank; frames ranked past the number kept are left out too.
    auto& lines = c.Selected_FramesChecklist.lines;
    lines.assign(count, {});
    for (int r = 0; r < count; ++r) {
        const int f = s.rankList[r].frameIndex;
        if (r >= s.selectedCount) s.frames[f].excluded = 1;
        lines[r] = {RowText(ctx, f), !s.frames[f].excluded};
    }
    SetListSliders(ctx, s.selectedCount - 1);
    // With selectedCount 0 the sliders still end at row 0, and LimitStack still allows 1.
    c.LimitStack.maxValue = std::max(1, c.StackSlider.tag + 1);
    c.LimitStack.value = c.StackSlider.tag + 1;
    ShowRegistrationGraph(ctx, point);
}

// Does nothing with fewer than two frames. The low-quality share is the row's key against row 0's:
// keys 150 and 200 give 150 / 200.01 · 100, shown as "75.0"; the 0.01 keeps a zero best key from
// dividing by zero.
void ChangePreviewSlider(Context& ctx, int r) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const int last = LastIndex(ctx);
    if (last < 1) return;
    r = std::clamp(r, 0, last);
    const int f = FrameOfRow(ctx, r);
    c.Selected_FramesChecklist.itemIndex = r;
    c.Sliderset.value = r + 1;
    const std::string low = " [Low quality " + Fixed(KeyAt(ctx, r) / (KeyAt(ctx, 0) + 0.01) * 100, 1) + " %]";
    // At stage 4 the stack size shown is the number of included frames in rows 0..r.
    if (s.WorkflowStage == 4) {
        c.Frames.caption = "Frame (" + std::to_string(f + 1) + ") : " + " (stacksize " + std::to_string(CountIncluded(ctx, r)) +
                           " / " + std::to_string(last + 1) + ")" + low;
    } else {
        c.Frames.caption = "Frame (" + std::to_string(f + 1) + "): " + std::to_string(r + 1) + "/" + std::to_string(last + 1);
        if (s.WorkflowStage == 3) c.Frames.caption += low;
    }
    c.RegistrationGraph.foot = "Frame " + std::to_string(f + 1) + " Quality =" + Fixed(KeyAt(ctx, r), 5);
    ShowPreviewFrame(ctx, f);
    c.PreviewSlider.position = r;
    const FrameRecord& rec = s.frames[f];
    // A dropped frame is grey whatever its other flags; the scan's best frame is lime only while
    // the scan bounds are valid.
    c.UseFramesign.colour = rec.dropped ? "grey"
                            : (s.scanBounds.valid && f == s.scanBestFrame) ? "lime"
                            : rec.excluded ? "red"
                                           : "green";
    if (rec.dropped) ctx.host.overlay(Panel::Align, "Dropped Frame", 2);
}

// v counts from 1; a value outside 1..count leaves the preview where it is and is only clamped
// into 0..count on the control.
void ChangeSliderset(Context& ctx, int v) {
    const int count = LastIndex(ctx) + 1;
    if (v >= 1 && v <= count) ChangePreviewSlider(ctx, v - 1);
    else ctx.controls.Sliderset.value = std::clamp(v, 0, count);
}

// Alt+R jumps to the scan's best frame. Space toggles the previewed frame's exclusion only before
// stage 4 and never for a dropped frame; the check mark changes only if the checklist has that
// row.
void PreviewSliderKey(Context& ctx, char key, bool alt) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    if (alt && (key == 'R' || key == 'r')) {
        if (s.scanBounds.valid) ChangePreviewSlider(ctx, s.scanBestFrame);
        return;
    }
    if (key != ' ' || s.WorkflowStage >= 4) return;
    const int r = c.PreviewSlider.position;
    const int f = FrameOfRow(ctx, r);
    if (s.frames[f].dropped) return;
    s.frames[f].excluded = !s.frames[f].excluded;
    if (static_cast<size_t>(r) < c.Selected_FramesChecklist.lines.size())
        c.Selected_FramesChecklist.lines[r].checked = !s.frames[f].excluded;
    ChangePreviewSlider(ctx, r);
}

// Keeps rows 0..L, L being the preview slider's row, and records the limit as a batch step.
// Afterwards the workflow is at stage 5, multi-align is hidden and Align all is disabled.
void Setlimit(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const int last = LastIndex(ctx);
    const int L = std::clamp(c.PreviewSlider.position, 0, last);
    s.batchRecording.push_back("LIMIT " + std::to_string(L));
    // A later limit further down the ranks takes back the frames the earlier one left out
    // (not the dropped ones); otherwise the stack would keep the old count whatever the
    // new limit shows.
    auto& listed = c.Selected_FramesChecklist.lines;
    // Only when a limit was already set are rows between the old limit and L put back; a limit
    // moved up leaves this loop empty.
    if (s.WorkflowStage >= 5)
        for (int r = s.limitIndex + 1; r <= L; ++r) {
            FrameRecord& rec = s.frames[FrameOfRow(ctx, r)];
            if (rec.dropped) continue;
            rec.excluded = 0;
            if (static_cast<size_t>(r) < listed.size()) listed[r].checked = true;
        }
    c.MultiAlign_Panel.visible = false;
    c.AlignallButton.enabled = false;
    c.AlignallButton.hint = "After pressing limit this function is disabled, please load a set of images";
    s.limitIndex = L;
    s.WorkflowStage = 5;
    // With align method 2, row r is set to name frame r, while the keys stay where they are.
    if (s.alignMethod == 2)
        for (int r = 0; r <= last; ++r) s.rankList[r].frameIndex = r;

    // The quality cut follows the share of the best quality kept.
    if (s.rankList[0].key <= 0) s.rankList[0].key = 1e-20f;
    // Row 0's key was lifted to 1e-20 when not positive, so u stays finite.
    const double u = s.rankList[L].key / s.rankList[0].key;
    // u becomes a multiple of 5 % lowered by 5: u = 0.62 gives round(12.4) · 5 − 5 = 55. The spin
    // moves only when more than 5 away, so a nearby value set by the user stays.
    const double placed = RoundInt(20 * u) * 5.0 - 5;
    if (std::abs(placed - c.OptimizeQualitySpin.value) > 5) c.OptimizeQualitySpin.value = placed;

    auto& lines = c.Selected_FramesChecklist.lines;
    // Every row past L is excluded and unchecked, dropped or not.
    for (int r = L + 1; r <= last; ++r) {
        s.frames[FrameOfRow(ctx, r)].excluded = 1;
        if (static_cast<size_t>(r) < lines.size()) lines[r].checked = false;
    }

    // The stack list and the optimiser graph of the ranks kept.
    c.StackFramesList.lines.assign(lines.begin(), lines.begin() + std::min<size_t>(lines.size(), L + 1));
    Chart::Series& quality = c.OptimizerGraph.seriesNamed("Quality");
    Chart::Series& difference = c.OptimizerGraph.seriesNamed("Difference");
    quality.values.clear();
    difference.values.clear();
    // The optimiser graph gets the raw key and the point-0 difference of each kept rank, in rank
    // order.
    for (int r = 0; r <= s.limitIndex; ++r) {
        quality.values.push_back(s.rankList[r].key);
        difference.values.push_back(s.frames.point(FrameOfRow(ctx, r), 0).difference);
    }

    SetListSliders(ctx, s.limitIndex);
    c.LimitStack.maxValue = c.StackSlider.maxValue + 1;
    // Reference frames are limited to half the kept index, rounded down: limitIndex 9 (ten rows)
    // allows at most 4.
    c.Refframes.value = std::min(c.Refframes.value, static_cast<double>(s.limitIndex / 2));
    c.StackSlider.position = std::min(c.PreviewSlider.position, c.StackSlider.maxValue);
    // TabLimit only grows: to 5 with AutoProcess checked, else to 2.
    s.TabLimit = std::max(s.TabLimit, (c.AutoProcess.checked ? 5 : 2));
    ChangePreviewSlider(ctx, 0);
    c.StatusBartext2.caption = "Optimizer stage";
    c.OptimizeButton.enabled = c.OptimizeStackButton.enabled = true;
    // Runs after SetListSliders, since it reads the stack slider's new tag and range.
    Set_Stackslider(ctx);
}

void Set_Stackslider(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const int last = LastIndex(ctx);
    auto quality = [&](int r) { return s.frames.point(FrameOfRow(ctx, r), 0).quality; };
    double best = quality(0);
    if (best == 0) best = 1;
    double D = 0;
    for (int r = 0; r <= c.StackSlider.tag - 1 && r <= last; ++r) {
        const int f = FrameOfRow(ctx, r);
        const double d = s.frames.point(f, 0).difference;
        if (!s.frames[f].excluded && d != 1e7) D = std::max(D, d);
    }
    const int cut = c.differencecutslider.position;
    c.RxLabel4.caption = "Difference Cutoff (green line) (max =" + Fixed(D, 3) + ") ( % " + FormatNumber(cut / 10.0) + ")";
    c.RxLabel5.caption = "Quality Cutoff (red line) ( % " +
                         Fixed(c.StackSlider.position / (c.StackSlider.maxValue + 0.001) * 100, 1) + ")";
    s.stackCount = 0;
    for (int j = 0; j <= c.StackSlider.position && j <= last; ++j) {
        const int f = FrameOfRow(ctx, j);
        if (!s.frames[f].excluded && s.frames.point(f, 0).difference <= cut * D / 1000) ++s.stackCount;
    }
    if (s.WorkflowStage >= 5) {
        // The low quality is that of the first row past the stack, 0 when the stack reaches past
        // the last row.
        const double low = s.stackCount <= last ? quality(s.stackCount) : 0;
        c.StatusBartext2.caption = "Stacksize: " + std::to_string(s.stackCount) + " Low quality :" +
                                   Fixed(low / (best + 0.00001) * 100, 2) + "%";
    }
    const int shown = FrameOfRow(ctx, c.StackSlider.position);
    // With at most one alignment point, point 1 of the shown frame takes point 0's shift.
    if (s.alignPointCount <= 1) {
        s.frames.point(shown, 1).dx = s.frames.point(shown, 0).dx;
        s.frames.point(shown, 1).dy = s.frames.point(shown, 0).dy;
    }
}

// Decodes the stack slider's frame without disturbing FrameBitmap: a copy is set aside,
// TryDecodeFrame writes into FrameBitmap, the result is swapped into stackPreview and the copy
// moved back. On failure stackPreviewFrame stays −1 and no points are listed.
bool ShowStackSliderFrame(Context& ctx) {
    ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    s.stackPreviewFrame = -1;
    s.stackPreviewPoints.clear();
    if (s.frameCount <= 0) return false;
    const int f = FrameOfRow(ctx, std::clamp(c.StackSlider.position, 0, LastIndex(ctx)));
    // The frame of the Align tab stays as it was.
    Bitmap24 shown = s.FrameBitmap;
    const bool read = TryDecodeFrame(ctx, f, nullptr, true);
    std::swap(s.stackPreview, s.FrameBitmap);
    s.FrameBitmap = std::move(shown);
    if (!read) return false;
    s.stackPreviewFrame = f;
    // Each point's box centre moved by the point's shift in this frame (the align box's
    // shift for the feature when there are no points).
    const int points = std::min(s.alignPoints.count, s.frames.pointsPerFrame() - 1);
    for (int p = 1; p <= points; ++p) {
        const AlignmentPoint& a = s.alignPoints.points[p];
        const PointResult& r = s.frames.point(f, p);
        s.stackPreviewPoints.push_back({a.x + r.dx, a.y + r.dy});
    }
    if (points < 1) {
        const PointResult& r = s.frames.point(f, 0);
        s.stackPreviewPoints.push_back({s.alignBox.feature.x + r.dx, s.alignBox.feature.y + r.dy});
    }
    return true;
}

// A value past the last kept row (tag + 1) snaps to one beyond the slider's maximum; other values
// are passed on, setting the slider to value − 1.
void LimitStackChange(Context& ctx, int value) {
    Controls& c = ctx.controls;
    if (value > 0 && value > c.StackSlider.tag + 1) value = c.StackSlider.maxValue + 1;
    c.LimitStack.value = value;
    c.StackSlider.setPosition(value - 1);
    Set_Stackslider(ctx);
}

// From stage 4, moves the preview to the first row whose key share of row 0 is not above the
// spin's percent, stopping at the last row. Keys 200, 180, 120 at 80 %: rows 0 (100 %) and 1 (90
// %) pass, row 2 (60 %) is chosen.
void OptimizeQualitySpinChange(Context& ctx, double percent) {
    ProcessingState& s = ctx.state;
    ctx.controls.OptimizeQualitySpin.setValue(percent);
    if (s.WorkflowStage < 4) return;
    const int last = LastIndex(ctx);
    int r = 0;
    while (r < last && KeyAt(ctx, r) / (KeyAt(ctx, 0) + 0.0001) * 100 > ctx.controls.OptimizeQualitySpin.value) ++r;
    ChangePreviewSlider(ctx, r);
}

// Nothing is drawn for fewer than two frames. Keys are scaled by the largest so it reads 1, a
// largest key of 0 taken as 1; excluded frames and differences of 1e7 are drawn as 0.
void ShowRegistrationGraph(Context& ctx, int point) {
    ProcessingState& s = ctx.state;
    Chart& g = ctx.controls.RegistrationGraph;
    const int count = LastIndex(ctx) + 1;
    if (count < 2) return;
    double maxKey = 0;
    for (int r = 0; r < count; ++r) maxKey = std::max(maxKey, static_cast<double>(s.rankList[r].key));
    if (maxKey == 0) maxKey = 1;
    Chart::Series& q = g.seriesNamed("Quality");
    Chart::Series& d = g.seriesNamed("Difference");
    q.values.assign(count, 0);
    d.values.assign(count, 0);
    for (int r = 0; r < count; ++r) {
        const int f = FrameOfRow(ctx, r);
        q.values[r] = s.rankList[r].key / maxKey;
        const double diff = s.frames.point(f, point).difference;
        d.values[r] = s.frames[f].excluded || diff == 1e7 ? 0 : diff;
    }
    ctx.controls.OptimizerGraph.caption = "Optimizing " + s.videoName;
}

// Counts included frames by frame index over all frames, not by row up to the preview as
// FrameListCheck does from stage 4.
void FrameListClick(Context& ctx, int row) {
    ChangePreviewSlider(ctx, row);
    int n = 0;
    for (int i = 0; i <= LastIndex(ctx); ++i) n += !ctx.state.frames[i].excluded;
    ctx.state.selectedCount = n;
}

// A dropped frame is set back to excluded whatever the click asked, and its row unchecked. From
// stage 4 the count covers only rows up to the preview slider.
void FrameListCheck(Context& ctx, int row, bool checked) {
    ProcessingState& s = ctx.state;
    auto& lines = ctx.controls.Selected_FramesChecklist.lines;
    if (row < 0 || static_cast<size_t>(row) >= lines.size()) return;
    const int f = FrameOfRow(ctx, row);
    s.frames[f].excluded = !checked;
    if (s.frames[f].dropped) s.frames[f].excluded = 1;
    lines[row].checked = !s.frames[f].excluded;
    ctx.controls.UseFramesign.colour = s.frames[f].excluded ? "red" : "green";
    s.selectedCount = CountIncluded(ctx, s.WorkflowStage >= 4 ? ctx.controls.PreviewSlider.position : LastIndex(ctx));
}

// Each listed row is flipped through FrameListCheck, so the dropped-frame rule and the recount
// apply per row; rows outside the list are skipped.
void FrameListDoubleClick(Context& ctx, const std::vector<int>& rows) {
    for (int r : rows) {
        auto& lines = ctx.controls.Selected_FramesChecklist.lines;
        if (r >= 0 && static_cast<size_t>(r) < lines.size()) FrameListCheck(ctx, r, !lines[r].checked);
    }
}

// Includes and checks every row except those of dropped frames, and sets selectedCount to the full
// count.
void FrameListCheckAll(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const int count = LastIndex(ctx) + 1;
    for (int r = 0; r < count && static_cast<size_t>(r) < c.Selected_FramesChecklist.lines.size(); ++r) {
        const int f = FrameOfRow(ctx, r);
        if (s.frames[f].dropped) continue;
        s.frames[f].excluded = 0;
        c.Selected_FramesChecklist.lines[r].checked = true;
    }
    s.selectedCount = count;
    c.Frames.caption = "Frame : " + std::to_string(c.PreviewSlider.position + 1) + "/" + std::to_string(count) +
                       " ( selected = " + std::to_string(count) + ") ";
    c.UseFramesign.colour = "green";
}

// Excludes every frame, dropped or not, and unchecks every row.
void FrameListCheckNone(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const int count = LastIndex(ctx) + 1;
    for (int i = 0; i < count; ++i) s.frames[i].excluded = 1;
    for (auto& line : c.Selected_FramesChecklist.lines) line.checked = false;
    s.selectedCount = 0;
    c.Frames.caption = "Frame : " + std::to_string(c.PreviewSlider.position + 1) + "/" + std::to_string(count);
    c.UseFramesign.colour = "red";
}

// Only for still sequences that are not SER: sorts the used file names by string comparison,
// includes every frame and turns off rank order, so row r is frame r again and the preview returns
// to frame 0.
void FrameListSort(Context& ctx) {
    ProcessingState& s = ctx.state;
    if (!s.stillSequence || s.isSer) return;
    const int count = LastIndex(ctx) + 1;
    std::sort(s.FrameNameTable.begin(), s.FrameNameTable.begin() + count);
    auto& lines = ctx.controls.Selected_FramesChecklist.lines;
    lines.assign(count, {});
    for (int i = 0; i < count; ++i) {
        s.frames[i].excluded = 0;
        lines[i] = {RowText(ctx, i), true};
    }
    s.rankOrdered = false;
    ShowPreviewFrame(ctx, 0);
    ctx.controls.PreviewSlider.position = 0;
}

// Writes the names of checked rows in row order, each ending in CR LF. An existing file is
// replaced only on Yes; a Failure from the atomic write is shown, not passed on.
bool SaveFrameList(Context& ctx, const std::string& path) {
    ProcessingState& s = ctx.state;
    const auto& lines = ctx.controls.Selected_FramesChecklist.lines;
    std::string text;
    for (size_t r = 0; r < lines.size(); ++r)
        if (lines[r].checked) text += s.FrameNameTable[FrameOfRow(ctx, static_cast<int>(r))] + "\r\n";
    // A list without a checked row could not be opened again.
    if (text.empty()) {
        ctx.host.message("Empty framelist", "Empty list cannot be saved");
        return false;
    }
    std::error_code ec;
    if (fs::exists(path, ec) && ctx.Ask({"File exists", " Overwrite existing file ?", kYes | kNo, {}, false, kYes}).button != kYes)
        return false;
    try {
        WriteFileAtomically(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        return false;
    }
    // Only a saved list joins the recent files, under its absolute path.
    ctx.recent.add(fs::absolute(path, ec).string());
    ctx.controls.WindowCaption.caption = ProcessingCaption(s.sourceKind) + s.FrameNameTable[0];
    ctx.controls.ProjectSave.enabled = true;
    return true;
}

// Appends the names after the rows already present, each checked and with an unknown channel,
// stopping with a message at kNameTableSize. A read Failure is shown and leaves the list
// untouched. Each name's folder is written to the registry, so the last one with a folder remains.
bool AddFrameList(Context& ctx, const std::string& path) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    std::vector<std::string> names;
    try {
        names = ReadFrameListNames(path);
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        return false;
    }
    s.rankOrdered = false;
    auto& lines = c.Selected_FramesChecklist.lines;
    int next = static_cast<int>(lines.size());
    for (const std::string& name : names) {
        if (next >= kNameTableSize) {
            TellTooManyFrames(ctx);
            break;
        }
        s.FrameNameTable[next] = name;
        s.ChannelTag[next] = kChannelUnknown;
        lines.push_back({fs::path(name).filename().string(), true});
        const fs::path folder = fs::path(name).parent_path();
        if (!folder.empty()) ctx.registry.write("Files", "Dir", folder.string());
        ++next;
    }
    s.lastFrameIndex = std::max(0, next - 1);
    s.frameCount = next;
    // The frame table is sized one past the frame count; each frame's exclusion then follows its
    // row's check mark.
    ResizeFrameTable(s, next + 1);
    for (int i = 0; i < next; ++i) s.frames[i].excluded = !lines[i].checked;
    c.PreviewSlider.maxValue = s.lastFrameIndex;
    SetListSliders(ctx, s.lastFrameIndex);
    c.LimitStack.maxValue = c.LimitStack.value = next;
    return true;
}

// Only unchecks the rows of dropped frames; their excluded flags are not touched.
void ShowFramelistClick(Context& ctx) {
    ProcessingState& s = ctx.state;
    auto& lines = ctx.controls.Selected_FramesChecklist.lines;
    for (size_t r = 0; r < lines.size(); ++r)
        if (s.frames[FrameOfRow(ctx, static_cast<int>(r))].dropped) lines[r].checked = false;
}

// Only for still sequences that are not SER; the name table keeps its entries, while frameCount 0
// makes ShowStackSliderFrame return false.
void EmptyFrameList(Context& ctx) {
    ProcessingState& s = ctx.state;
    if (!s.stillSequence || s.isSer) return;
    ctx.controls.Selected_FramesChecklist.lines.clear();
    s.rankOrdered = false;
    s.frameCount = 0;
    s.lastFrameIndex = 0;
    ctx.controls.PreviewSlider.maxValue = ctx.controls.PreviewSlider.position = 0;
    SetListSliders(ctx, 0);
    ctx.controls.LimitStack.value = 1;
}

}  // namespace corvane
