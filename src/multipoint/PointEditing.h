#pragma once
#include <string>
#include <vector>

#include "state/ProcessingState.h"

namespace corvane {

struct Context;

// The list of alignment points: entering multipoint mode, placing points (by hand, as
// the master point, by estimation, as a matrix), editing them and keeping the grid, the
// point list and the count label in step with the point table.

// Entering multipoint mode: no points, the grid back to its header, the optimise
// commands off.
void Multialignsetup(Context& ctx);

// A click chose the feature at (x, y) in multipoint mode: the master point when one is
// being chosen, else a new point with the current box, unless points are locked, a
// matrix is being built or the list is full. Returns true when a point was added.
bool AddPointAtFeature(Context& ctx, int x, int y);

// "Set_Master  Alignpoint": the next feature clicked becomes point 1. Waits for the click
// through the host; returns false when it was cancelled.
bool SetMasterAlignpoint(Context& ctx);
// Makes (x, y) the master point (what the click of SetMasterAlignpoint does).
void PlaceMasterPoint(Context& ctx, int x, int y);

// "Estimate Alignpoints": by interest points on the frame on screen ("Method1",
// "Method2") or as a matrix ("Matrix"), as `EstimateStyle` says. Returns false when the
// detector found more candidates than it keeps (they then all lie in the top rows).
bool NewestimateAlignpoints(Context& ctx);
// The "Matrix" method.
void CreateMatrix_Alignpoints(Context& ctx);

// Makes point n the master: it moves to the first row, the others keep their order.
void MakePointMaster(Context& ctx, int n);
// The point whose box holds the most contrast (the spread of its luminance) in `frame`:
// the strongest feature to measure the frames' whole shift at. 0 without points.
int StrongestPoint(const ProcessingState& s, const Bitmap24& frame);

// The Delete key in the grid: removes point `row` (1..count) and renumbers the rest.
void DeletePointRow(Context& ctx, int row);
// A right double-click on the frame: removes the point nearest to (x, y).
void RemoveNearestPoint(Context& ctx, int x, int y);
// Moves point n to (x, y) (a drag on the frame view or an edited grid row).
void MovePoint(Context& ctx, int n, int x, int y);
// An edited grid cell: the table is rebuilt from the grid; a value that is not a whole
// number leaves the cell as it was. Returns whether the cell was taken.
bool EditPointCell(Context& ctx, int row, int column, const std::string& text);
// The panel's "Clear ": no points.
void ClearAlignmentpoints(Context& ctx);

// The point list's check marks become the points' `active` flags.
void AlignmentpointlistClick(Context& ctx);

// Rewrites the grid, the count label and the editing count from the point table.
void ShowPointTable(Context& ctx);

// The positions of points 1..count (only the active ones when `activeOnly`).
std::vector<Point> PointPositions(const ProcessingState& s, bool activeOnly);

}  // namespace corvane
