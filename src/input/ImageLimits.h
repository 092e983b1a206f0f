#pragma once
#include <cstdint>
#include <string>

#include "state/Failure.h"

namespace corvane {

// Sizes a reader (still pictures and video frames) accepts before it allocates anything.
// Frames above the processing limit of 6216 pixels per side are still read (and cut
// afterwards), but a header claiming more than these is hostile or broken.
inline constexpr int kMaxImageSide = 65535;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;  // 268 M pixels, 805 MB as BGR

// Pictures of more pixels than the processing limit's area (6216 × 6216). They are only
// used in part, yet decoded they cost from a few hundred megabytes up to gigabytes: a
// reader holds the file of such a picture to a stricter measure of how much picture a
// stored byte may stand for (see the readers).
inline constexpr int64_t kLargeImagePixels = int64_t{6216} * 6216;

inline bool ImageSizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// Throws Failure(title, …) when width × height is not a size we can hold.
inline void CheckImageSize(int64_t width, int64_t height, const std::string& title,
                           const std::string& file) {
    if (!ImageSizeAllowed(width, height))
        throw Failure(title, "Unsupported image size " + std::to_string(width) + "x" +
                                 std::to_string(height) + " in " + file);
}

}  // namespace corvane
