#pragma once
#include "final/Hsl.h"
#include "state/Bitmap24.h"
#include "state/Image48.h"

namespace corvane {

// How the final image is made from the 16-bit result: turned by an angle (about the image
// centre or a chosen source point, which then lands in the middle), passed through the
// hue/saturation/lightness step and mirrored.
struct FinalLook {
    double angle = 0;  // degrees
    bool customCentre = false;
    double centreX = 0, centreY = 0;  // the source point that lands in the middle
    HslAdjust hsl;
    bool flipX = false, flipY = false;
};

// The final image, width × height (cut to the result): each output pixel reads the
// result at its turned position (bilinear; black outside), goes through the HSL step
// (counting hues into `histogram` when given), and the flips mirror the whole.
// `unflipped`, when given, keeps the image before the flips.
void BuildFinalImage(const Image48& result16, int width, int height, const FinalLook& look, Bitmap24& finalImage,
                     HueHistogram* histogram = nullptr, Bitmap24* unflipped = nullptr);

// Mirrors a bitmap left-right and/or top-bottom (both: turned by 180° about its middle).
void FlipBitmap(const Bitmap24& in, bool flipX, bool flipY, Bitmap24& out);

// The 16-bit turn of the TIFF save (angle not 0): about the image centre always, the
// floating-point HSL step, each channel as round(value × 256); neither cropped nor flipped.
Image48 RotateResultForSave(const Image48& result16, double angle, const HslAdjust& hsl);

}  // namespace corvane
