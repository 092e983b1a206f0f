#pragma once
#include <filesystem>

#include "state/Image48.h"

namespace corvane {

// Writes the top-left width × height pixels of `image` as a baseline little-endian TIFF
// of 16-bit RGB: header, one directory of 14 entries at byte 8, and a single
// uncompressed strip at byte 182 with the rows from the top, three samples per pixel
// (red, green, blue). The file is replaced atomically. Throws Failure("File error", …)
// when the size is not in 1..65535 per side or larger than the image, or the file
// cannot be written.
void WriteTiff48(const std::filesystem::path& path, const Image48& image, int width, int height);

}  // namespace corvane
