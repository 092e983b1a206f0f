#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "state/Bitmap24.h"
#include "state/Image48.h"

namespace corvane {

// What ReadPng found.
struct PngInfo {
    int width = 0;
    int height = 0;
    int bitDepth = 8;     // 16 for a 16-bit file
    bool colour = false;  // colour type has colour (RGB or palette)
};

// Reads a PNG of any colour type into a 24-bit BGR bitmap (grey gives B = G = R,
// 16-bit samples contribute their high byte, alpha is dropped). When the file has
// 16 bits per sample and `wide` is given, `wide` is rebuilt at (width + 1) × (height + 1),
// zero-filled, and pixel (x, y) gets red, green, blue each = high byte × 255 + low byte;
// a grey 16-bit file puts its one sample into all three. On failure throws
// Failure("File error", …) and leaves `out` and `wide` unchanged.
PngInfo ReadPng(const std::filesystem::path& path, Bitmap24& out, Image48* wide);

// The same for a file already in memory; `name` names it in messages.
PngInfo DecodePng(const uint8_t* data, size_t size, Bitmap24& out, Image48* wide,
                  const std::string& name = "(memory)");

// How a PNG's image data (the bytes of its IDAT chunks) weighs against the picture its
// header declares, before anything is decoded: TooShort when deflate could not expand
// that little data into the picture's rows at all (more than 1032:1), TooFlat when a
// picture of more than kLargeImagePixels would need more than 256:1 (a picture almost
// all one colour, which would cost gigabytes for a file of a megabyte). DecodePng
// refuses both.
enum class PngDataVerdict { Fits, TooShort, TooFlat };
PngDataVerdict WeighPngData(uint64_t width, uint64_t height, int samplesPerPixel, int bitDepth,
                            uint64_t imageDataBytes);

// zlib level of the PNG writers. Every row is stored with the "Up" filter (the
// difference to the row above). At level 1 (Z_BEST_SPEED) our stacked and sharpened
// 16-bit images come out 0-8 % smaller than with libpng's defaults (level 6, the best of
// all five filters per row), 4-5 times faster; level 6 would save another 7-10 % at 2-3
// times the time of level 1. The "fast" name stays for bulk output such as generated
// sequences.
inline constexpr int kPngDefaultCompression = 1;
inline constexpr int kPngFastCompression = 1;

// The writers compress large images in pieces on two threads; the file is the same with
// one or two threads.

// Writes an 8-bit PNG, colour (RGB) or grey (the green byte), atomically.
void WritePng8(const std::filesystem::path& path, const Bitmap24& image, bool grey,
               int zlibLevel = kPngDefaultCompression);

// Writes a 16-bit RGB PNG with a "Software" text chunk, atomically. Only the
// top-left width × height pixels of `image` are written (callers pass the size of the
// picture when the image carries a spare row and column).
void WritePng16(const std::filesystem::path& path, const Image48& image, int width, int height,
                const std::string& software, int zlibLevel = kPngDefaultCompression);

// The same with every sample taken from the green one: a grey picture, stored as RGB.
void WritePng16GreenAsGrey(const std::filesystem::path& path, const Image48& image, int width, int height,
                           const std::string& software, int zlibLevel = kPngDefaultCompression);

}  // namespace corvane
