#pragma once
#include <vector>

#include "state/Bitmap24.h"

namespace corvane {

struct Context;

// The views that help judge a stack: the stack graph, the stack list (the ranked frames
// with their marks), the stack-size view (how many frames reached each pixel) and the
// stack slice (a small window stacked with 1, 2, … N frames). Only the stack list and
// the slice change data: the frames' exclusion marks and the centre of the stack planes.

// ---- stack graph -------------------------------------------------------------------------

// How the stack graph panel is laid out after "Show Stackgraph".
struct StackGraphLayout {
    int height = 340;             // 650 with the per-point graph
    bool differenceCurve = true;  // off in multipoint mode
    double qualityMarker = 0;     // StackSlider / (maximum + 0.001): share of the chart width
    bool perPoint = false;        // the per-point graphs were rebuilt
};

// "Show Stackgraph" switched on. Single point: with one point entry the stack slider
// spans every kept rank again. Multipoint: every point's graph is built in turn (each
// sets that point's limits), the last one stays shown and the stack slider spans its
// frames.
StackGraphLayout ShowstackgraphClick(Context& ctx);

// ---- stack list --------------------------------------------------------------------------

// Row r of `StackFramesList` is the frame at rank r; texts and marks come from the frame
// selection list.
void FillStackFramesList(Context& ctx);

// A click on row r: the stack slider goes to that rank.
void StackFramesListClick(Context& ctx, int row);

// What the list shows after a mark change.
struct StackListFocus {
    int focused = -1;
    bool multiSelect = false;
};

// The space bar or a click on a box: every selected row and the focused row are toggled
// once (a frame's `excluded` follows the opposite of its mark, the frame selection list
// with it; a dropped frame stays out). Unless the focused row is one of the last two, the
// focus then moves down one row and multi-selection (`PCheck2`) is switched off.
StackListFocus StackFramesListClickCheck(Context& ctx, const std::vector<int>& selected, int focused);

// A double click: every selected row is toggled.
void StackFramesListDblClick(Context& ctx, const std::vector<int>& selected);

// ---- stack-size view ---------------------------------------------------------------------

// A point drawn on the stack-size view: its box, the frames that reached it in the last
// run and its number (1 for the master, then 2, 3, … for the checked alignment points).
struct StackSizeMark {
    int x = 0, y = 0;  // stack pixels
    int boxSize = 0;
    int count = 0;
    int number = 0;
};

struct StackSizeView {
    Bitmap24 image;                    // red = weight × 255 / the largest weight
    std::vector<StackSizeMark> marks;  // with "Show Alignment Points" only
};

// The weight plane of the last run as a red picture; the largest weight counts at least 1.
StackSizeView MakeStackSizeView(const Context& ctx, bool withPoints);

// ---- stack slice -------------------------------------------------------------------------

inline constexpr int kSliceSide = 128;  // bytes per slot row; 127 × 127 used
inline constexpr int kSliceHalf = 63;

// The run begins with N frames: with "Calculate StackSlice" a slot per frame is made
// ready around the slice centre (alignment point 1, else the align-box feature).
void BeginStackSlice(Context& ctx, int frames);

// The frame just decoded is about to be added at the whole shift (dx, dy) (at the slice
// centre): its samples there go into the next slot, the weighted grey of a B/W stack or the
// three colours of a colour stack. Enlarged (drizzled, resampled) stacks record nothing.
void RecordStackSliceFrame(Context& ctx, int dx, int dy);

// "Calculate StackSlice" toggled: on switches "Create StackSlice" on too.
void CalculateStackSliceClick(Context& ctx);

// "Create StackSlice" toggled. Switched on with the option off: the option goes on,
// a stack is made (true: the window opens the Wavelets tab) and the slice slider spans
// the recorded frames.
bool SHowStackSliceClick(Context& ctx);

// The slice slider at s (1 .. recorded frames): the label shows s.
void stackSliceSliderChange(Context& ctx);

// The slice slider released at s: the mean of the first s slots is written into the three
// stack planes around the slice centre, the view follows and the wavelet layers are
// computed again. False when there is no slice.
bool stackSliceSliderChanged(Context& ctx);

// ---- while stacking ----------------------------------------------------------------------

// Frame i of N was decoded for the stack: with "Show Stacking", every few frames, it goes
// into `stackingLiveImage` with its alignment points (the feature without points) moved by
// their shifts, for the window to show at the next event pump. Off by default; costs one
// copy of the frame per shown frame.
void StackingFrameAdded(Context& ctx, int i, int frames);

// The run's frames are in: the weight at each point is recorded and the live view ends.
void StackingFramesDone(Context& ctx);

}  // namespace corvane
