#pragma once
#include <vector>

#include "Plane.h"

// The best a stacker could do with the frames it was given: the truly sharpest frames,
// each moved by its exact true shift, averaged. Independent of the program's own
// registration and stacking.
namespace corvane::bench {

// Averages the frames, frame i read at (x + shifts[i].x, y + shifts[i].y) with Lanczos-3
// (ResampleShifted), so that every frame lands on the reference geometry.
Plane OracleStack(const std::vector<const Plane*>& frames, const std::vector<Shift>& shifts);

}  // namespace corvane::bench
