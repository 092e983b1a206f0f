#pragma once
#include <string>

#include "state/Context.h"

namespace corvane {

// The alignment optimiser: passes over the kept ranks that move each frame's box around
// its shift and keep the shift with the smallest mean pixel difference against the
// reference image, repeated while the total difference still falls.

// Difference a frame gets when its value is not known yet (reset, new reference).
inline constexpr float kDifferenceNotMeasured = 10000000.0f;

// The first step of a run: every kept frame goes back to its alignment shift and
// difference (or "not measured" when `notMeasured`), improvement 90; returns the total.
double PrepareOptimiserRun(Context& ctx, bool notMeasured);

// The passes over the working slot (entry 0) of the kept frames for the box in alignBox,
// against the reference image: every frame starts from its aligned shift with the
// difference the slot holds (or "not measured" when `notMeasured`), improvement 90.
// Classic ("V4 style") or new passes; `name` heads the caption. The alignment points are
// optimised through it one at a time. False when cancelled.
bool OptimiseWorkingSlot(Context& ctx, const std::string& name, bool newStyle, bool notMeasured);

// The pre-filter kernel from a preset chosen in "Filter" (the nine spin edits follow).
void FiltertypeChange(Context& ctx);

// One pass (`Run_Optimizer`); false when cancelled. Leaves the new total in
// `totalDifference`.
bool Run_Optimizer(Context& ctx);

// The search of one decoded frame (the frame in FrameBitmap): `field` 0 or 1 for the two
// passes over an interlaced frame, -1 for a progressive one. Returns the frame's
// difference afterwards.
float OptimiseFrame(Context& ctx, int frame, int field);

// "Optimize" with the align box: one pass, and with the exhaustive search further passes
// while the total falls by more than `OptimizeSpin` percent. False when cancelled.
bool Optimize_Alignpoint(Context& ctx);

// The stack after an optimisation (`Start_Stacking`), the workflow at stage 5, and with
// `toWavelets` the layers of the wavelet stage computed from the new stack. False when
// stacking failed or was stopped.
bool StackAndComputeWavelets(Context& ctx, bool toWavelets);

// The pass loops that go on to stacking and the wavelets: "V4 style" stacks when
// "Optimize to Stack" is on, "V5 style" always. False when cancelled.
bool OptimizeandStack(Context& ctx);
bool New_OptimizeandStack(Context& ctx);

// The commands "Optimize" and "Optimize && Stack". With alignment points (the "Multi"
// method after its align run) both optimise every point instead; "Optimize && Stack"
// then stacks at the points (see OptimiseAllPoints).
bool Call_optimize(Context& ctx);
bool CALL_OPTIMIZE_STACK(Context& ctx);

}  // namespace corvane
