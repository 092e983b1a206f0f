#pragma once

namespace corvane {

struct Context;
struct PointFrameShifts;

// The "Stack" command (batch step "STACK"): records the line unless a reference is being
// built, and runs the stacking.
bool Start_Stacking(Context& ctx);

// One complete stacking run over the frames of ranks 0 .. StackSlider that pass the
// difference cut-off: the shifted frames are summed with their weights, normalised, and
// turned into the 8-bit view and the two 16-bit images. Returns false when nothing was
// stacked (no frames, one frame refused, cancelled).
bool Stacking(Context& ctx);

// Adds the frame just decoded (index currentFrame) at shift (dx, dy) with mean level m
// (used only with "Normalize intensity over frames"). With "Sub-pixel stacking" checked
// the frame is resampled at (dx + fx, dy + fy) instead; without a fraction, or with the
// option off, it is moved by whole pixels. With `points` every stack cell takes the
// sample where its section's point moved (whole pixels; (dx, dy) is the master's shift).
void AddFrameToStack(Context& ctx, int dx, int dy, float m, float fx = 0, float fy = 0,
                     const PointFrameShifts* points = nullptr);

// The factor frames are resampled by before they are stacked or optimised: "Resampled"
// checked and frames of 8-bit samples; 1 otherwise.
double ResampleFactorOfFrames(const Context& ctx);

// A frame's shift (dx + fx, dy + fy), counted on the grid the shifts were measured on,
// moved to the grid `grid` (resampled pixels per frame pixel): whole pixels and fraction.
struct GridShift {
    int dx = 0, dy = 0;
    float fx = 0, fy = 0;
};
GridShift ShiftOnGrid(double measuredGrid, double grid, int dx, int dy, float fx, float fy);

// Normalises the planes, chooses the value range, makes the view and the 16-bit images
// and the kept statistics (the end of a run).
void FinishStack(Context& ctx);

}  // namespace corvane
