#pragma once
#include <vector>

namespace corvane {

class Bitmap24;

// The image resampler: a picture enlarged (or reduced) to another size by a separable
// interpolating kernel. The numbers are the items of "Method" plus 3.
enum class ResampleFilter { Bell = 3, Bspline = 4, Lanczos = 5, Mitchell = 6 };

// The filter of a "Method" item (0 "Bell" .. 3 "Mitchell"); other items give Mitchell.
ResampleFilter ResampleFilterOfItem(int item);
// The kernel's support radius in source pixels (at scale 1) and its value at x.
double FilterSupport(ResampleFilter filter);
double FilterWeight(ResampleFilter filter, double x);

// The part of a resampled picture that is computed: output columns left .. left + width − 1
// and rows top .. top + height − 1 of the full fullWidth × fullHeight result.
struct ResampleWindow {
    int left = 0, top = 0, width = 0, height = 0;
};

// Source pixel centres map to output centres: output X lies at source
// (X + 0.5) × srcWidth / fullWidth − 0.5. Taps past the picture's edge take the edge pixel,
// and the taps of each output pixel are normalised to sum 1, so a flat picture stays flat.
// When reducing, the kernel is widened by the reduction. `src` holds `channels`
// interleaved floats per pixel, rows from the top; `out` gets window.width × window.height
// pixels the same way.
void ResamplePixels(const float* src, int srcWidth, int srcHeight, int channels, int fullWidth, int fullHeight,
                    ResampleFilter filter, const ResampleWindow& window, std::vector<float>& out);

// A 24-bit bitmap resampled into `out` (window-sized), every value rounded and clamped to 0..255.
void ResampleBitmap(const Bitmap24& src, int fullWidth, int fullHeight, ResampleFilter filter,
                    const ResampleWindow& window, Bitmap24& out);

}  // namespace corvane
