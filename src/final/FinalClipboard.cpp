/*
 * Cuts the clipboard picture out of the final 24-bit image. Each crop edge is clamped to the
 * image, and the pixels are copied row by row into a new bitmap.
 */
#include "final/FinalClipboard.h"

#include <algorithm>
#include <cstring>

namespace corvane {

Bitmap24 ClipboardBitmap(const Bitmap24& finalImage, bool cropping, const CropRect& crop) {
    if (finalImage.empty()) return {};
    if (!cropping) return finalImage;
    const int width = finalImage.width(), height = finalImage.height();
    // Right and bottom are clamped to no less than left and top, so an inverted rectangle
    // collapses to zero width or height and returns empty. For example, left 50 and right 20 on a
    // 100-wide image gives right 50.
    const int left = std::clamp(crop.left, 0, width), top = std::clamp(crop.top, 0, height);
    const int right = std::clamp(crop.right, left, width), bottom = std::clamp(crop.bottom, top, height);
    if (right <= left || bottom <= top) return {};
    Bitmap24 out(right - left, bottom - top);
    for (int y = top; y < bottom; ++y)
        std::memcpy(out.row(y - top), finalImage.pixel(left, y), static_cast<size_t>(right - left) * 3);
    return out;
}

}  // namespace corvane
