#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "state/Bitmap24.h"

namespace corvane {

struct Context;
class ParallelColumns;
struct PointStackPlan;

// Morphing: before a frame is stacked at the alignment points, the whole frame is warped
// along lines between the points (field morphing of line pairs), so that every pixel is
// added at its own place instead of at its section's point shift.

// One line pair: P → Q where two points sit in the reference, P' → Q' where they lie in
// the frame.
struct MorphLine {
    MorphLine() = default;
    MorphLine(double px, double py, double qx, double qy, double sourcePx, double sourcePy, double sourceQx,
              double sourceQy);

    double px = 0, py = 0, qx = 0, qy = 0;
    double sourcePx = 0, sourcePy = 0;
    // Kept for the pixel loop: Q − P, 1 / |Q − P|² and 1 / |Q − P| (|Q − P|² taken with
    // 0.0001 added, so two points at one place give no division by 0), Q' − P' and its
    // normal (Q'ᵧ − P'ᵧ, −(Q'ₓ − P'ₓ)) / |Q' − P'|.
    double dx = 0, dy = 0, invLengthSq = 0, invLength = 0;
    double sourceDx = 0, sourceDy = 0, sourceNx = 0, sourceNy = 0;
};

// For every pixel of a width × height frame its three nearest points (numbers into the
// point list from 1, 0: none), row after row. Depends only on the points' reference
// positions, so a run builds it once.
struct MorphNeighbours {
    int width = 0, height = 0, points = 0;
    std::vector<uint16_t> nearest;  // three per pixel
    const uint16_t* at(int x, int y) const { return &nearest[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Builds the three nearest of the points (x[i], y[i]), i < count (point i + 1), for every
// pixel. Each 16 × 16 tile first keeps the points that can be among the three nearest of
// any of its pixels, so the cost grows with the pixels, not with pixels × points.
void BuildMorphNeighbours(std::span<const double> x, std::span<const double> y, int width, int height,
                          MorphNeighbours& out, ParallelColumns* parallel = nullptr);

// The line pairs of frame f over the points 1..k of the plan: line i joins point i + 1 and
// point i + 2 (0-based i), the last one point k and point 1. The source ends lie where the
// points moved in the frame, less each point's mean offset (the plan's de-shift).
void MorphLinesOfFrame(const Context& ctx, const PointStackPlan& plan, int f, std::vector<MorphLine>& out);

// Warps `in` into `out` (resized only when the size differs): every pixel X takes the
// pixel at X + round(Σ wᵢ (X'ᵢ − X) / Σ wᵢ) over the lines touching X's three nearest
// points, X'ᵢ being X mapped from line i's reference to its source position and wᵢ =
// (1 / |Q − P|) / distance²(X, line). A pixel whose source lies outside the frame is
// black and marked 1 in `outside` (one byte per pixel, row after row). Line index j is
// taken to touch points j + 1 and j + 2 (the last wraps to 1), as MorphLinesOfFrame
// makes them; `lines` has one line per point of `neighbours`.
void MorphFrame(const Bitmap24& in, std::span<const MorphLine> lines, const MorphNeighbours& neighbours,
                Bitmap24& out, std::vector<uint8_t>& outside, ParallelColumns* parallel = nullptr);

// What a stacking run with "Morphing" keeps from frame to frame, so frames need no new
// memory.
struct MorphRun {
    MorphNeighbours neighbours;
    std::vector<MorphLine> lines;
    Bitmap24 warped;
    std::vector<uint8_t> outside;
    std::vector<float> keptCells;  // the stack cells of pixels from outside, before the frame
};

// Adds frame f (just decoded into FrameBitmap) warped along its points' lines: the warped
// picture replaces the frame and is added at shift (0, 0) with mean level m; stack cells
// whose pixel came from outside the frame keep what they had. The caller has checked that
// a point of the plan takes the frame.
void AddMorphedFrame(Context& ctx, const PointStackPlan& plan, int f, float m, MorphRun& run);

}  // namespace corvane
