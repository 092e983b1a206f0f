#pragma once
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "state/Bitmap24.h"
#include "state/Image48.h"

namespace corvane {

struct Context;

// The crop rectangle in final-image pixels: columns left .. right − 1 and rows
// top .. bottom − 1. The default reaches the image edges (right and bottom are cut to the
// image when used).
struct CropRect {
    int left = 0, top = 0;
    int right = INT_MAX, bottom = INT_MAX;
};

// The final image from the 16-bit result, unturned, with neutral colours and no flips:
// each sample / 256 (truncated) into the blue, green, red bytes of a width × height
// bitmap (FinalGeometry.h builds it with the look of the Final tab).
void BuildFinalImage(const Image48& result16, int width, int height, Bitmap24& finalImage);

enum class FinalSaveType { Bmp, Jpeg, Fit, Tiff, Png };

// The type a file name asks for by its extension (.bmp, .jpg/.jpeg, .fit/.fits, .tif/.tiff,
// .png, any case); BMP with *known false for anything else.
FinalSaveType FinalSaveTypeFromName(const std::string& name, bool* known = nullptr);

// "Save Image" of the Final tab. The file goes where SavePath puts it (the folder is
// remembered under [Files] SaveDir); an existing file is replaced only after "Yes" (batch
// runs replace). With "Use Cropping" on:
//   BMP, JPEG: the crop of the final image, columns left .. right − 1, rows top .. bottom − 1;
//   FIT, PNG: the same rectangle of resultImage16;
//   TIFF: resultImage16 columns left .. right and rows top .. bottom, within the image.
// Without cropping the 8-bit types and TIFF write the whole image; FIT and PNG write the
// region of interest when one is active, else the whole image. FIT writes one file per
// channel for a colour stack, PNG writes grey from green while the Final tab's "Colour"
// is off.
// Returns the files written; empty after a refusal or a failure (which is shown).
std::vector<std::filesystem::path> SaveFinalImage(Context& ctx, const Bitmap24& finalImage, FinalSaveType type,
                                                  const std::string& chosenName, const CropRect& crop = {});

}  // namespace corvane
