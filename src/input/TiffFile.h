#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "state/Bitmap24.h"
#include "state/Image48.h"

namespace corvane {

// What ReadTiff found.
struct TiffInfo {
    int width = 0;             // after the orientation is applied
    int height = 0;
    int bitsPerSample = 8;     // 1, 2, 4, 8, 16 or 32 (float)
    bool floatSamples = false;
    bool colour = false;       // RGB, palette or CMYK
    uint32_t highest = 0;      // the largest sample, on the file's own scale (float: as 16-bit level)
    bool wide() const { return bitsPerSample > 8; }
};

// Reads the first image of a TIFF file (either byte order) with libtiff: unsigned 1-, 2-,
// 4-, 8- and 16-bit samples and 32-bit float samples; grey, palette, RGB and RGB with
// extra samples (alpha, dropped), 8-bit CMYK (each of red, green and blue from its ink c
// and the black k: round((255 − c) × 0.3 + (255 − k) × 0.2 + (255 − c)(255 − k) × 0.5 / 255));
// strips or tiles, chunky or planar; uncompressed,
// LZW, Deflate or PackBits. The orientation tag is honoured (5 to 8 swap width and
// height). `out` gets the display bitmap, `wide` (when given) is rebuilt at
// (width + 1) × (height + 1), zero-filled, with three 16-bit samples per pixel (red,
// green, blue; grey in all three):
//   8 bits and less  sample × 256 (display: the sample)
//   16 bits          the sample as it is (display: its high byte; grey: round(v / m × 255)
//                    with m = 65535, or the largest sample when `stretch`)
//   float            ×65535 when no sample exceeds 1, else taken as 16-bit levels;
//                    clamped to 0..65535, NaN 0; then as 16 bits.
// Throws Failure("File error", …) leaving `out` and `wide` unchanged: "Invalid TIFF
// header", "Invalid TIFF header: no dimension", "unsupported TIFF format", sizes beyond
// the pixel limit, data missing from the file, and libtiff's own complaints (libtiff
// never prints anything).
TiffInfo ReadTiff(const std::filesystem::path& path, Bitmap24& out, Image48* wide, bool stretch);

// The same for a file already in memory; `name` names it in messages.
TiffInfo DecodeTiff(const uint8_t* data, size_t size, Bitmap24& out, Image48* wide, bool stretch,
                    const std::string& name = "(memory)");

// Writes the top-left width × height pixels of `image` as a baseline little-endian TIFF
// of 16-bit RGB: header, one directory of 14 entries at byte 8, and a single
// uncompressed strip at byte 182 with the rows from the top, three samples per pixel
// (red, green, blue). The file is replaced atomically. Throws Failure("File error", …)
// when the size is not in 1..65535 per side or larger than the image, or the file
// cannot be written.
void WriteTiff48(const std::filesystem::path& path, const Image48& image, int width, int height);

}  // namespace corvane
