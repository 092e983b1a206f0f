#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "state/Bitmap24.h"

namespace corvane::quality {

// How a box pixel becomes one luminance value: L = r·R + g·G + b·B when `weighted`,
// else the green byte alone.
struct Luma {
    float r = 0.299f, g = 0.587f, b = 0.114f;
    bool weighted = false;
};

// Reusable buffers of the methods, so that nothing is allocated per frame once they
// have grown to the box size. Contents are the implementation's.
struct Scratch {
    std::vector<float> a, b;               // luminance planes
    std::vector<float> c;                  // per-pixel sums of one row
    std::vector<int16_t> greenA, greenB, pixelSum16;  // the same in whole numbers (green bytes)
    std::vector<double> gridMean, gridSum; // the 8 × 8 cells of "Local contrast"
    Bitmap24 image1;                       // the blurred box
};

// All methods take the aligned box: an N × N BGR bitmap of the frame centred on the
// feature's position in that frame, cells outside the frame black. Larger is better.

// "Classic" / "Human Visual": the band of the radial profile. start = round(QualityFilter);
// end = start + round(QualFilterDX) for Classic, 60 for Human Visual; q = Σ P[k] over
// start < k < end and k ≤ 50; when `normalise`, q / (Σ P[0..50] + 1e-10).
double SpectralBand(const std::array<float, 256>& profile, double qualityFilter, double qualFilterDX,
                    bool humanVisual, bool normalise);

// "Compress": the size in bytes of the box saved as a baseline JPEG at `jpegQuality`
// (0..100) — the same bytes the program's JPEG writer produces.
double Compress(const Bitmap24& box, int jpegQuality, Scratch& scratch);

// "Local contrast", with v = L − meanC per cell (meanC from the difference pass).
double LocalContrast(const Bitmap24& box, const Luma& luma, double meanC, Scratch& scratch);

// "Gradient": four scales; `fom` = round(FOMspin) limited to 1..5, weights Pix1..Pix3,
// `ninox` pre-blurs the box (radius 1) before the three smaller scales.
double Gradient(const Bitmap24& box, const Luma& luma, int fom, double pix1, double pix2, double pix3, bool ninox,
                Scratch& scratch);

// "Gradient2": 16-offset ring of radius 3; with `ninox` the ring image is the box blurred
// with radius 1.
double Gradient2(const Bitmap24& box, const Luma& luma, bool ninox, Scratch& scratch);

// "Smooth gradient", made for compressed video: the box smoothed with (1 2 1)/4 in both
// directions; its squared differences to the right and below are averaged per block
// phase (the column x mod 8 of the left pixel, the row y mod 8 of the upper one), and per
// direction the median of the eight phase means counts (the mean of the 4th and 5th). A
// step on the codec's 8 × 8 block grid lands, after the smoothing, in three neighbouring
// phases and is outvoted wherever the grid lies in the box (the median does not depend
// on which phases they are); the smoothing takes out the ringing inside the blocks,
// while seeing blur lowers every phase. q = 1000 · sqrt((Ex + Ey) / 2) / mean level of
// the box, so that a change of brightness alone (transparency, exposure) leaves it.
double SmoothGradient(const Bitmap24& box, const Luma& luma, Scratch& scratch);

// "BlurDif": Σ |L(blurred) − L(box)| with BoxBlur of `radius` (weighted luminance always).
double BlurDif(const Bitmap24& box, const Luma& weightedLuma, int radius, Scratch& scratch);

// "Deviation": sample standard deviation of v = L − meanC over all N × N cells.
double Deviation(const Bitmap24& box, const Luma& luma, double meanC);

// The blur of "BlurDif" and pre-blurring: dst = src, then per row three running means
// of width 2r + 1 per channel (ends repeat), 16.16 fixed point with factor
// round(65536 / (2r + 1)); then the same per column. r = 0 only copies.
void BoxBlur(const Bitmap24& src, Bitmap24& dst, int radius);

// The user's estimator library for "DLL" (see QualityEstimator.h for what it exports).
class EstimatorLibrary {
public:
    EstimatorLibrary() = default;
    ~EstimatorLibrary();
    EstimatorLibrary(const EstimatorLibrary&) = delete;
    EstimatorLibrary& operator=(const EstimatorLibrary&) = delete;

    // Loads the library (a path, or a bare name searched on the library path). On
    // failure returns false and puts the system's error text into `error`.
    bool open(const std::string& path, std::string& error);
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    // Calls Estimator on the box; 0 when the library has no such export.
    double estimate(const Bitmap24& box) const;

private:
    void* handle_ = nullptr;
    void* estimator_ = nullptr;
};

}  // namespace corvane::quality
