#pragma once

namespace corvane {

struct Context;
class FrameProgress;

// Aligning every frame at every alignment point: each point is an align box of its own,
// with its own reference spectrum (taken from the reference frame when the run starts),
// its own tracking and its own results (entry n of the frame's point results).

// Whether the align run aligns the alignment points: the "Multi" method with at least
// two points.
bool MultipointRun(const Context& ctx);

// The first steps of a multipoint alignment: the count becomes the number of points,
// the point list is filled, and every point gets its reference from the reference frame.
// Returns false (after telling the user) when that frame cannot be read.
bool PreparePointReferences(Context& ctx);

// The frames' loop of a multipoint align run over frames 0..last of size width × height;
// frames that cannot be read are left out and counted in `unreadable`. Returns false
// when the run was cancelled.
bool AlignPointsRun(Context& ctx, FrameProgress& progress, int last, int width, int height, int& unreadable);

// After the loop: the field rotation from points 1 and 2 with "De - Rotate", and every
// frame's rotation relative to the reference frame.
void FinishPointsRun(Context& ctx);

}  // namespace corvane
