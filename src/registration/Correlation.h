#pragma once
#include <array>

#include "registration/SubpixelPeak.h"
#include "state/Bitmap24.h"
#include "state/T2d_Varray.h"

namespace corvane {

struct AlignBox;
struct Context;
struct FftWorkspace;

// Sets the box size N = min(n, 512) and rebuilds the transform tables, the radius map
// and the display gamma table.
void InitFFT(FftWorkspace& w, int n);

// FilterMask: 1 where the FFT filter value is greater than the cell's radius.
void BuildFilterMask(FftWorkspace& w, double filterValue);

// The radial profile of |FftWork|: bin k is the mean normalised magnitude of the cells
// whose radius rounds to k + 1. Mode 1 applies the human-visual weighting with centre c.
void RadialSpectrum(FftWorkspace& w, int mode, int c);

struct BoxStatistics {
    int count = 0;
    double mean = 0;
    double max = 0;
};

// Fills BoxLuminance from the bitmap at box origin (x0, y0): weighted luminance or the
// green byte, bias and dark subtracted; cells outside the image stay 0 and do not count.
BoxStatistics ExtractBoxLuminance(Context& ctx, const Bitmap24& frame, int x0, int y0, bool weighted);
// The same into the box plane of workspace `w` (for a frame measured on another core).
BoxStatistics ExtractBoxLuminance(const Context& ctx, FftWorkspace& w, const Bitmap24& frame, int x0, int y0,
                                  bool weighted);

// Builds the reference spectrum from the frame in FrameBitmap at the box origin and
// applies the automatic FFT filter and quality band.
void CalculateReferenceFFT(Context& ctx);

// The spectrum of `box` in `frame` as a reference (weighted luminance, mean removed,
// tapered with "Taper the box edges"), left whole in w.workRe/workIm; returns the
// automatic FFT filter of its profile. Changes nothing but `w`.
int BoxReferenceSpectrum(const Context& ctx, FftWorkspace& w, const Bitmap24& frame, const AlignBox& box);

struct CorrelationPeak {
    float peak = 0;
    int px = 0, py = 0;  // peak cell, 0 .. N − 1
    float fx = 0, fy = 0;  // where the peak lies from the cell's centre (sub-pixel fit only)
};

// Correlates the box of FrameBitmap at box origin + (offsetX, offsetY) with the reference
// spectrum; the first of equal maxima (smaller x, then smaller y) wins. With a fit the
// peak is also placed between the cells (fx, fy); the cell and its value stay the same.
CorrelationPeak CorrelateCurrentBox(Context& ctx, int offsetX, int offsetY, PeakFit fit = PeakFit::None);
// The same for `frame` in workspace `w` (a copy of the reference's set-up), reading the
// weighted luminance or the green byte as `weighted` says. Reads ctx only.
// `box` is the align box unless another is given.
CorrelationPeak CorrelateBox(const Context& ctx, FftWorkspace& w, const Bitmap24& frame, bool weighted, int offsetX,
                             int offsetY, PeakFit fit, const AlignBox* box = nullptr);

// Where the top of the band-limited cross-correlation lies from offset (0, 0) for the box
// of FrameBitmap at box origin + (offsetX, offsetY): for a box read where the feature
// already lies within about a pixel, so only the forward transform is made. Not found
// when that surface has no top within a pixel of (0, 0).
PeakOffset CorrelationTopNearZero(const Context& ctx, FftWorkspace& w, const Bitmap24& frame, bool weighted,
                                  int offsetX, int offsetY, const AlignBox* box = nullptr);

// The highest cell of the N × N surface, scanning x outer and y inner: a cell wins only
// when strictly greater, so the first of equal maxima is kept.
CorrelationPeak FindPeak(const T2d_Varray& surface, int n);

// The automatic FFT filter of a profile: the number of leading bins whose sum first
// reaches three quarters of the whole, at most round(0.71 · N).
int AutomaticFftFilter(const std::array<float, 256>& profile, int n);

// A peak cell as a signed offset: components above N/2 have N subtracted.
inline int WrapPeak(int p, int n) { return p > n / 2 ? p - n : p; }

// Renders |FftWork| (zero frequency in the centre) into the spectrum image.
void SpectrumBitmap(FftWorkspace& w, bool contour, double threshold);

// Colour of a wavelength in nm as B, G, R bytes (black outside 380 .. 780).
void WavelengthColour(double lambda, uint8_t bgr[3]);

// The spectral quality methods ("Classic", "Human Visual") use the profile mode 1
// for "Human Visual".
int ProfileModeOf(const Context& ctx);

// "Taper the box edges" changed: a chosen feature gets its reference spectrum anew.
void TaperAlignboxChange(Context& ctx);

// Sets the FFT filter as the filter spin's change handler does: a negative value becomes
// 2; the value is remembered under Settings/FFTFilter; a user change sets the manual
// latch; the mask is rebuilt; outside the alignment stage the reference is rebuilt.
void FFTFilterspinChange(Context& ctx, double value, bool fromUser);

}  // namespace corvane
