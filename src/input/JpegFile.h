#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "state/Bitmap24.h"

namespace corvane {

// Reads a JPEG (grey, YCbCr, RGB; CMYK/YCCK converted) into a 24-bit BGR bitmap with
// the fastest DCT method, optionally scaled by 1/scaleDenom (1, 2, 4 or 8). On failure
// throws Failure("File error", …) and leaves `out` unchanged.
void ReadJpeg(const std::filesystem::path& path, Bitmap24& out, int scaleDenom = 1);

// Decodes a JPEG held in memory (e.g. a RAW file's thumbnail) the same way.
void DecodeJpeg(const uint8_t* data, size_t size, Bitmap24& out, int scaleDenom = 1);

// Whether a JPEG file of `fileBytes` can hold a picture of `blocks` 8 × 8 blocks (all
// components) and `pixels` pixels: decoders refuse a header that declares more before
// they allocate anything.
bool JpegDataCanHold(uint64_t blocks, uint64_t fileBytes, bool arithmetic, int64_t pixels);

// Encodes a bitmap as a baseline colour JPEG at the given quality (0..100).
std::vector<uint8_t> EncodeJpeg(const Bitmap24& image, int quality);

// Writes EncodeJpeg's result atomically; quality 90 is the program's default.
void WriteJpeg(const std::filesystem::path& path, const Bitmap24& image, int quality = 90);

}  // namespace corvane
