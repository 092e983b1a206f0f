#pragma once
#include <vector>

#include "Plane.h"

// The modulation transfer of a picture against the truth it shows: per radial frequency
// band, |Σ I·conj(T)| / Σ |T|² over the Hann-windowed region's spectra, where I is the
// picture registered onto the truth. Noise, unrelated to the truth, averages out of the
// cross spectrum instead of passing as detail.
namespace corvane::bench {

struct MtfCurve {
    std::vector<double> frequency;  // band centres, cycles per pixel
    std::vector<double> value;
};

// The curve in `bands` bands from 0 to Nyquist. image(x + shift) shows what truth shows at
// x: the picture is read at the region moved by the whole part of the shift, and the
// fraction is taken out by a phase ramp on its spectrum (no interpolation filter in the
// way). The mean is removed from both; `gain` scales the picture (the fitted gain that
// brings it to the truth's levels).
MtfCurve CrossSpectrumMtf(const Plane& image, const Plane& truth, const Rect& region, Shift shift, double gain,
                          int bands = 50);

// The lowest frequency at which the curve falls below `level`, interpolated between
// band centres, from band 1 on (band 0 holds the removed mean and the window's spread);
// the top band's centre when it never does. MTF50: level 0.5.
double FrequencyAtMtf(const MtfCurve& curve, double level);

// The curve at frequency f, interpolated between band centres.
double MtfAt(const MtfCurve& curve, double f);

}  // namespace corvane::bench
