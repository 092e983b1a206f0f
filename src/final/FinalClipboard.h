#pragma once
#include "final/FinalImage.h"
#include "state/Bitmap24.h"

namespace corvane {

// The picture "Clipboard" copies: the final image, or while cropping the part the 8-bit
// save writes (columns left .. right − 1, rows top .. bottom − 1), cut to the image.
// Empty when there is no image or the cut rectangle holds no pixels.
Bitmap24 ClipboardBitmap(const Bitmap24& finalImage, bool cropping, const CropRect& crop);

}  // namespace corvane
