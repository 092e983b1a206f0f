#pragma once

namespace corvane {

class ProcessingState;
struct Context;
class Controls;

// Optimising the alignment points: each point in turn, from the last to the first, is
// put in the align box's place (its box, its box size, the reference frame as the
// reference image), its results are loaded into the working slot (entry 0) of every
// frame, optimised there as the align box would be and copied back. Point 1 comes last,
// so the working slot ends with the master point's results, as after the align run.

// Whether "Optimize" works on the alignment points: the "Multi" method after an align
// run with two points or more.
bool PointOptimisationApplies(const ProcessingState& s);

// Every point with the classic optimiser ("V4 style") and with the new one ("V5 style").
// Afterwards each point's graph sets its limits (ChangeAlignpointstackgraph). Then, unless
// a stop was requested, with "Optimize to Wavelet" or automatic processing on (see
// PointChainStacks) the frames are stacked at the points, the workflow is at stage 5 and
// the wavelet layers are computed from the stack; with `thenStack` ("Optimize && Stack")
// they are stacked in any case, the layers following as "Stack to Wavelet" says. False
// when stopped (the current point is finished first), not possible or the stack failed.
bool Optimize_AllAlignpoints(Context& ctx, bool thenStack = false);
bool NewOptimize_Allalignpoints(Context& ctx, bool thenStack = false);
// The one `Optimizerstyle` chooses.
bool OptimiseAllPoints(Context& ctx, bool thenStack = false);

// Whether the points' optimisation goes on to their stack and the wavelets by itself:
// "Optimize to Wavelet" or automatic processing ("Use ") is on.
bool PointChainStacks(const Controls& c);

// "Reset Alignpoints" (`toFirst` false) and "Reset all to AlignPt1" (true): after asking,
// the shift of every point in frames 1..last goes back to what the alignment found for
// that point, or for point 1. Frame 0 stays. False when the person declined.
bool ResetAlignpoints(Context& ctx, bool toFirst);

}  // namespace corvane
