#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/Bitmap24.h"

namespace corvane {

struct Context;

// The resize panel: the final image (or the shown wavelet result) resampled to a ratio of
// its size or to a size typed in, then mirrored.
struct ResizeRequest {
    int ratioItem = 4;           // "10%", "25%", "50%", "75%", "100%", "150%", "200%"
    int filterItem = 2;          // "Bell", "B-Spline", "Lanczos", "Mitchell"
    bool useSizeFields = false;  // "Use settings": the typed size instead of the ratio
    int fieldWidth = 0, fieldHeight = 0;
    bool flipX = false, flipY = false;
};

// The factor of a ratio item (item 4 for anything unknown).
double ResizeRatio(int item);
constexpr int kLargestResize = 5000;

// Resamples `source` as asked into `resized` (and the same before the flips into
// `unflipped`). A ratio that would give more than 5000 pixels a side is refused with the
// returned message and nothing changes; a typed size overrides the ratio (the aspect is
// not kept), each side at least 2.
std::optional<std::string> ResizeBitmap(const Bitmap24& source, const ResizeRequest& request, Bitmap24& resized,
                                        Bitmap24& unflipped);

// "Save Image" of the resize panel: BMP, JPEG, or PNG (16-bit, each byte × 256), as the
// chosen filter (0..2) says; an existing file only after "Yes"; the type is remembered
// under [Files] LastResizetype. Returns the file written, or nothing.
std::optional<std::filesystem::path> SaveResizedImage(Context& ctx, const Bitmap24& image, int type,
                                                      const std::string& chosenName);

}  // namespace corvane
