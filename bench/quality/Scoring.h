#pragma once
#include "Plane.h"

// How close a picture comes to the truth: register it by a sub-pixel shift, fit gain and
// offset, then PSNR and the resolution figure over a region.
namespace corvane::bench {

// The resolution figure when the picture passes every frequency up to Nyquist.
constexpr double kTopResolution = 0.5;

// The content shift of `image` relative to `truth` by phase correlation over `region`
// (mean removed, Hann window), refined by a parabola through the peak and its neighbours:
// image(x + s) shows what truth shows at x. Accurate to a few tenths of a pixel.
Shift PhaseCorrelate(const Plane& image, const Plane& truth, const Rect& region);

// The shift refined until image(x + s), scaled by a fitted gain and offset, matches the
// truth over `region` in the least-squares sense (Gauss–Newton on the Lanczos-3 moved
// picture, starting from the phase correlation).
Shift RegisterToTruth(const Plane& image, const Plane& truth, const Rect& region);

struct GainOffset {
    double gain = 1.0;
    double offset = 0.0;
};

// gain · image + offset closest to the truth over `region` (least squares).
GainOffset FitGainOffset(const Plane& image, const Plane& truth, const Rect& region);

// 10 log10(255² / mean squared difference) over `region`; infinity when they are equal.
double Psnr(const Plane& image, const Plane& truth, const Rect& region);

// The lowest spatial frequency (cycles per pixel) at which the image passes less than
// half of the truth: per radial frequency band, |Σ I·conj(T)| / Σ |T|² of the
// Hann-windowed region's spectra, interpolated between band centres. Noise, unrelated to
// the truth, averages out instead of passing as detail. kTopResolution when the ratio
// never falls below one half.
double ResolutionFigure(const Plane& image, const Plane& truth, const Rect& region);

struct ImageScore {
    Shift shift;        // registration onto the truth
    GainOffset fit;
    double psnr = 0.0;  // dB, after registration and the gain/offset fit
    double resolution = 0.0;
};

// Registers, fits and measures `image` against `truth` over `region`.
ImageScore ScoreAgainstTruth(const Plane& image, const Plane& truth, const Rect& region);

}  // namespace corvane::bench
