#pragma once
#include "state/Bitmap24.h"
#include "state/ProcessingState.h"

namespace corvane {

struct Context;

// ---- the feature and the reference

// Makes frame i the frame on screen (the preview): decodes it into FrameBitmap.
// Returns false after telling the user when it cannot be read.
bool ShowPreviewFrame(Context& ctx, int i);

// A left click on the frame view at frame pixel (x, y): stores it when a run waits for a
// click; otherwise chooses the alignment feature there, unless it lies closer to the
// border than half the box (then an overlay says so and nothing changes). Returns true
// when a feature was chosen.
bool ChooseFeature(Context& ctx, int x, int y);

// Sets the feature to (x, y) on the frame on screen and builds the reference: the part
// of choosing a feature that follows the border test.
void AcceptFeature(Context& ctx, int x, int y);

// Brightness centroid of the bitmap above the luminosity threshold `GravityLo`.
Point Calc_Imagecentre(const Context& ctx, const Bitmap24& frame);
// The same centroid before rounding.
struct Centroid {
    double x = 0, y = 0;
};
Centroid ImageCentroid(const Context& ctx, const Bitmap24& frame);

// Takes the centroid of the frame on screen as the feature (no click needed).
void CalcGravityCentre(Context& ctx);

// Rebuilds the reference spectrum from the reference frame and realigns that frame.
void Recalc_FFT(Context& ctx);

// ---- box size

// Applies the align box size of FFT_Group item `itemIndex`; a box larger than the frame
// steps back to the largest size that fits.
void Change_FFTGroup(Context& ctx, int itemIndex);

// The FFT_Group item of an align-box side: the smallest box at or above it (32 → 0 …
// 512 → 4; larger sides give 4).
int BoxItem(int side);

// Applies the "User set Alignbox" size: the transform size above it, with the rest as
// zero padding.
void UserSetAPboxChange(Context& ctx);

// ---- the run

// The "Align" command: records "ALIGN" and runs the alignment for the chosen method.
// Returns false when the run was cancelled or could not start.
bool AlignAll(Context& ctx, bool scan = false);

// The align run over every frame that is not excluded. `scan` marks a "Scan Frames" run.
bool Alignallframes(Context& ctx, bool scan = false);

// Aligns the frame in FrameBitmap (index currentFrame). `field` is −1 for a progressive
// frame, 0 for the first and 1 for the second pass of an interlaced frame. Returns false
// when the run must stop (the user cancelled a realignment wait).
bool AlignCurrentFrame(Context& ctx, int field);
bool AlignFrameSingle(Context& ctx, int field);

// "Scan Frames": a full run that keeps the shift bounds and the best frame.
bool Scan_Frames(Context& ctx);

// ---- options

// Alignment method change: 0 "Default", 1 "Multi", 2 "None".
void Change_alignmethod(Context& ctx, int method);

// The "Region of interest" menu item; turning it on asks for a rectangle.
void RegionOfInterestToggle(Context& ctx, bool on);
// A rectangle drawn on the frame view (corners in any order).
void SetRegionOfInterest(Context& ctx, int x0, int y0, int x1, int y1);

}  // namespace corvane
