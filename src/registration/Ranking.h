#pragma once
#include <string>
#include <vector>

namespace corvane {

struct Context;

// The frame shown on list row / slider position r: the frame of rank r when the list is
// in rank order, else frame r (limited to the table).
int FrameOfRow(const Context& ctx, int r);

// After an align run: sorts the rank list on the point's quality, puts the frame list in
// rank order and sets the slider ranges from the number of frames kept.
void RankAfterAlignment(Context& ctx, int point);

// Browsing: shows list position r (labels, chart foot text, the frame itself).
void ChangePreviewSlider(Context& ctx, int r);
// The 1-based position field: v in 1 .. frame count shows v − 1.
void ChangeSliderset(Context& ctx, int v);
// Space toggles the shown frame in or out (before alignment); Alt+R jumps to the best
// frame of the last scan.
void PreviewSliderKey(Context& ctx, char key, bool alt);

// "Limit": keeps ranks 0 .. the preview position.
void Setlimit(Context& ctx);

// The stack size from the stack slider and the difference cut-off.
void Set_Stackslider(Context& ctx);
void LimitStackChange(Context& ctx, int value);
// The stack view's look at the frame of the stack slider's rank: decoded into
// stackPreview, with the alignment points where they lie in it. False (and the stack
// shown again) when the frame cannot be read.
bool ShowStackSliderFrame(Context& ctx);

// "Lowest quality" changed: the preview moves to the first rank at or below that share
// of the best quality.
void OptimizeQualitySpinChange(Context& ctx, double percent);

// The registration graph series "Quality" and "Difference" of point p.
void ShowRegistrationGraph(Context& ctx, int point);

// ---- the frame list panel

void FrameListClick(Context& ctx, int row);
void FrameListCheck(Context& ctx, int row, bool checked);
void FrameListDoubleClick(Context& ctx, const std::vector<int>& rows);
void FrameListCheckAll(Context& ctx);
void FrameListCheckNone(Context& ctx);
void FrameListSort(Context& ctx);
// Writes the checked rows' full paths in row order, CR LF ended. Returns false when
// nothing was written (empty list, overwrite refused, write error — each told).
bool SaveFrameList(Context& ctx, const std::string& path);
// Appends the names of a frame list after the current rows.
bool AddFrameList(Context& ctx, const std::string& path);
void EmptyFrameList(Context& ctx);
// "Frame List" shown: the rows of dropped frames are unchecked.
void ShowFramelistClick(Context& ctx);

}  // namespace corvane
