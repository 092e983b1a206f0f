#pragma once
#include <vector>

#include "state/Bitmap24.h"

namespace corvane {

class Controls;

// The preview-filter options of the Align tab, in the order they act.
struct PreviewFilterSettings {
    bool negative = false;
    int blurRadius = 0;          // 0: no blur
    bool gamma = false;          // uses the shared gamma table
    bool stretch = false;
    int stretchLo = 0;
    int stretchHi = 255;

    static PreviewFilterSettings FromControls(const Controls& c);
    bool any() const { return negative || blurRadius > 0 || gamma || stretch; }
};

// Inverts every byte.
void ApplyNegative(Bitmap24& bmp);
// Three running box means of width 2r + 1 along each row, then three along each
// column; edges repeat the nearest pixel; the mean is sum × round(65536 / (2r + 1)) >> 16.
void ApplyPreBlur(Bitmap24& bmp, int radius);
// v → round(255 × G[round(v / 255 × 65000)]) with the 65001-entry gamma table G.
void ApplyPreGamma(Bitmap24& bmp, const std::vector<float>& gammaTable);
// v → round(min(max(v − lo, 0), d) / d × 255), d = hi − lo (1 when equal; lo and hi
// swapped when lo > hi).
void ApplyPreStretch(Bitmap24& bmp, int lo, int hi);

// All enabled filters in order: negative, blur, gamma, stretch.
void ApplyPreviewFilters(Bitmap24& bmp, const PreviewFilterSettings& f, const std::vector<float>& gammaTable);

}  // namespace corvane
