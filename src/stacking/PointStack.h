#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

struct Context;

// Stacking with alignment points: every stack cell belongs to the section of its nearest
// active point and takes each frame's sample where that point moved in the frame, if
// the point accepts the frame. Near the border of two sections a feathered second
// sample, taken where the other point moved, hides the seam.

// The sections of a stack of width × height cells whose cell (x, y) is the reference
// position (x − ox, y − oy): per cell its nearest active point, the second nearest (0:
// none) and its distance from the border between them.
struct PointSections {
    int width = 0, height = 0;
    std::vector<uint16_t> nearest, second;
    std::vector<float> border;
    size_t at(int x, int y) const { return static_cast<size_t>(x) * height + y; }  // column after column
};

// What a multipoint stacking run keeps: the sections, each point's mean offset from the
// master over its accepted frames (taken out with "De-Shift", so the stack keeps the
// average geometry) and the feather width (0: none).
struct PointStackPlan {
    int points = 0;
    PointSections sections;
    std::vector<float> deShiftX, deShiftY;
    int feather = 0;
    int framesUsed = 0;  // frames of the ranks that at least one point accepts
};

// One frame's shift at every point (whole pixels, the de-shift taken out) and whether
// the point takes the frame.
struct PointFrameShifts {
    const PointStackPlan* plan = nullptr;
    std::vector<int> dx, dy;
    std::vector<uint8_t> accept;
};

// Whether stacking uses the alignment points: the "Multi" method with two or more points
// aligned.
bool PointStackApplies(const Context& ctx);

// The preparation of a multipoint run over the frames of ranks 0..lastRank: the points'
// missing difference limits, the de-shift and the sections of a width × height stack
// whose reference (0, 0) lies at (ox, oy).
void PreparePointStack(Context& ctx, int lastRank, int width, int height, int ox, int oy, PointStackPlan& plan);

// The shifts of frame f at every point; false when no point accepts the frame.
bool PointShiftsOfFrame(const Context& ctx, const PointStackPlan& plan, int f, PointFrameShifts& out);

// Builds the sections of the active points 1..count (pure; for tests and the run).
void BuildPointSections(const Context& ctx, int width, int height, int ox, int oy, PointSections& out);

// "Fast method" was clicked: while resampling or drizzling is on it warns that the fast
// method cannot do them with alignment points. Nothing else changes.
void FastStackClick(Context& ctx);

}  // namespace corvane
