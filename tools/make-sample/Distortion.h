#pragma once
#include <cstddef>
#include <vector>

#include "Synth.h"

namespace corvane::sample {

// The pixel mapping of one distorted frame: for every frame pixel q, where in the scene
// rendered at the frame's global shift d its content comes from, q + b(q), with b the
// back displacement: the reference position p = q − d + b(q) solves p + d + field(p) = q.
// b is solved on the field's grid of nodes (DistortionField::spacing) and interpolated
// with a cubic spline between them, which keeps it within about 1e-3 of the field's size.
class FrameWarp {
public:
    FrameWarp(const DistortionField& field, double dx, double dy, int width, int height);

    // The largest |b| of either axis over the frame's nodes, pixels.
    double reach() const { return reach_; }

    // Resamples `source`, frame pixels −margin … width + margin − 1 (and the same rows) of
    // the scene at the global shift, blurred, into `out` (width × height). `source` is
    // overwritten with its spline coefficients. `grey` resamples one channel and copies it.
    void Apply(RgbImage& source, int margin, bool grey, RgbImage& out) const;

private:
    static constexpr int kPad = 6;  // nodes beyond the taps, for the spline prefilter's ends

    int width_, height_;
    double spacing_;
    int nx_, ny_;                 // nodes at frame positions ((i − kPad − 1)·h, (j − kPad − 1)·h)
    std::vector<double> bu_, bv_; // spline coefficients of b
    double reach_ = 0.0;
};

}  // namespace corvane::sample
