#pragma once
#include <filesystem>
#include <map>
#include <vector>

#include "Plane.h"
#include "state/Bitmap24.h"

// Pictures from files as grey planes on the 0..255 scale: colour becomes the mean of
// red, green and blue, the same for every picture the benchmark compares.
namespace corvane::bench {

Plane GreyFromBitmap(const Bitmap24& bitmap);

// Reads an 8- or 16-bit PNG (16-bit samples are divided by 257). Throws Failure.
Plane ReadGreyPng(const std::filesystem::path& path);

// Loads the frames `wanted` of a generated sequence: the PNG files of a folder in name
// order, or the frames of one AVI video, decoded in order. Throws Failure or
// std::runtime_error when a frame cannot be read.
std::map<int, Plane> LoadFrames(const std::filesystem::path& source, const std::vector<int>& wanted);

}  // namespace corvane::bench
