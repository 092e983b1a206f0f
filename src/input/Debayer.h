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

// The 8-bit pass: `frame` holds the mosaic as grey pixels (the green byte is read);
// afterwards it holds the colour picture shifted 2 pixels up and left, in the first
// 2·((W − 4) / 2) columns and H − 4 rows (for 640 × 480: columns 0..635, rows 0..475);
// the columns and rows beyond keep the mosaic. Green is estimated edge-directed, red and
// blue from colour differences against green; every estimate is rounded to nearest (ties
// to even) and clamped to 0..255. Patterns that start one column or row into the frame
// leave the rectangle's first column or first/last row unvisited: it repeats its
// neighbour. Where the colour step looks one pixel beyond the visited area, green there
// is the sample (green site) or the mean of the green neighbours.
// `greenOnly` skips red and blue (they stay 0), as alignment and the optimiser need.
// `dark`: each mosaic byte is first corrected by the plane of its site's colour (only
// where that plane reaches). `work` is reusable scratch, resized when the frame size
// changes. Frames under 6 × 6 are left unchanged.
void Debayer(Bitmap24& frame, BayerPattern pattern, bool greenOnly, Bitmap24& work, const RawDark* dark = nullptr);

// The 16-bit pass on a mosaic of width × height samples (row by row), same rules with
// estimates clamped to 0..65535. The results are written in place, without the shift of
// the 8-bit pass, into `wide` (R, G, B, 16-bit) and into `bitmap` as
// round(value / (P / 256)) clamped to 255, P the power of two not below the largest
// sample; pixels outside the visited area are left as they are. Either image is resized
// to width × height only when it is smaller.
void Debayerhi(const uint16_t* mosaic, int width, int height, BayerPattern pattern, bool greenOnly, Image48& wide,
               Bitmap24& bitmap, int P);

}  // namespace corvane
