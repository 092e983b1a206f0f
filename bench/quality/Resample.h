#pragma once
#include "Plane.h"

// Sub-pixel moves of a picture with a separable Lanczos-3 kernel.
namespace corvane::bench {

// The Lanczos kernel with three lobes: sinc(x) sinc(x / 3) for |x| < 3, else 0.
double Lanczos3(double x);

// out(x, y) = in(x + shift.x, y + shift.y), interpolated with six taps per axis. Taps
// that fall off the picture are left out and the remaining weights normalised; a pixel
// with no tap on the picture is 0.
void ResampleShifted(const Plane& in, Shift shift, Plane& out);

}  // namespace corvane::bench
