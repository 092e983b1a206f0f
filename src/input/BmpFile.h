#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "state/Bitmap24.h"

namespace corvane {

// Reads a Windows BMP (1, 4, 8 bit palette, 16 bit 5-5-5/5-6-5 with or without bit
// fields, 24 and 32 bit; BI_RGB and BI_BITFIELDS; RLE4/RLE8; bottom-up and top-down)
// into a 24-bit BGR bitmap. Every size and offset is checked against the file length;
// on failure throws Failure("File error", …) and leaves `out` unchanged.
void ReadBmp(const std::filesystem::path& path, Bitmap24& out);

// The same for a file already in memory; `name` names it in messages.
void DecodeBmp(const uint8_t* data, size_t size, Bitmap24& out,
               const std::string& name = "(memory)");

// Writes a 24-bit bottom-up BI_RGB BMP with 4-byte row padding, atomically.
void WriteBmp24(const std::filesystem::path& path, const Bitmap24& image);

}  // namespace corvane
