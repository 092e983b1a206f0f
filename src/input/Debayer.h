#pragma once
#include <cstdint>

#include "state/Bitmap24.h"
#include "state/Image48.h"
#include "state/T2d_Varray.h"

namespace corvane {

// The colours of the first two pixels of the top row (items of `debayergroup`).
enum class BayerPattern { GR = 0, RG = 1, BG = 2, GB = 3 };

// The dark frame applied to the mosaic before debayering ("Use Raw-Darkframe"): per pixel
// the channel plane's value D at that pixel; the byte becomes clamp(round(byte − D / 128)).
struct RawDark {
    const T2d_Varray* planes[3] = {nullptr, nullptr, nullptr};  // R, G, B planes, [x][y]
};

// The 8-bit pass: `frame` holds the mosaic as grey pixels; afterwards it holds the colour
// picture shifted 2 pixels up and left (the last 4 columns and rows keep the mosaic).
// `greenOnly` skips red and blue (they stay 0), as alignment and the optimiser need.
// `work` is reusable scratch. Frames under 6 × 6 are left unchanged.
void Debayer(Bitmap24& frame, BayerPattern pattern, bool greenOnly, Bitmap24& work, const RawDark* dark = nullptr);

// The 16-bit pass on a mosaic of width × height samples: results into `wide` (R, G, B,
// 16-bit) and into `bitmap` as value / (P / 256), P the power of two not below the
// largest sample.
void Debayerhi(const uint16_t* mosaic, int width, int height, BayerPattern pattern, bool greenOnly, Image48& wide,
               Bitmap24& bitmap, int P);

}  // namespace corvane
