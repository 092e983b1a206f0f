#pragma once
#include "final/Hsl.h"
#include "stacking/Resample.h"
#include "state/Image48.h"

namespace corvane {

// Finishing a 16-bit result outside the window: the same tools as the Final tab, made
// for whole images (a quarter turn swaps the sides, and every step keeps the 16-bit
// range).

// Turned by `degrees` (counter-clockwise as the Final tab's angle turns): multiples of 90
// are exact (the sides swap for a quarter turn); other angles turn about the centre,
// bilinear, keeping the size, black outside.
Image48 TurnImage48(const Image48& in, double degrees);
// Mirrored left-right and/or top-bottom.
void FlipImage48(Image48& image, bool flipX, bool flipY);
// Columns x .. x + w − 1 and rows y .. y + h − 1; throws Failure when that is not inside.
Image48 CropImage48(const Image48& in, int x, int y, int w, int h);
// Resampled by `factor` (each side rounded, at least 2) with the kernel; values rounded
// and kept in 0..65535.
Image48 ResizeImage48(const Image48& in, double factor, ResampleFilter filter);
// The saturation moved as the Final tab's slider moves it (−50..50: S × 255 + offset).
void SaturateImage48(Image48& image, int saturation);
// The Final tab's colour step on every pixel, in floating point; neutral offsets leave the
// image as it is.
void AdjustHslImage48(Image48& image, const HslAdjust& hsl);
// The first width × height pixels of a larger image (the result carries a spare column
// and row).
Image48 TopLeft48(const Image48& in, int width, int height);

}  // namespace corvane
