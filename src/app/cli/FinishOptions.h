#pragma once
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "final/RgbAlign.h"
#include "state/Image48.h"

namespace corvane {

class Engine;

// What is done to a sharpened result to finish it, on the command line: the colours
// aligned, the tone, the saturation and the geometry.
struct Finishing {
    std::string align;  // "auto", or four shifts RX,RY,BX,BY ("" none)
    RgbShifts handShifts;
    std::optional<double> gamma, rotate, resize;
    std::string curve;
    int saturation = 0;
    bool flipX = false, flipY = false;
    bool crop = false;
    int cropX = 0, cropY = 0, cropW = 0, cropH = 0;
    // Whether the result is changed as a whole image (and written by WriteFinished).
    bool reshapes() const { return rotate || resize || saturation != 0 || flipX || flipY || crop; }
};

// Takes args[i] (and its value) when it is a finishing option: true when taken, with i on
// its last word; `ok` turns false, with the problem printed, when the value is wrong.
bool ParseFinishingOption(const std::vector<std::string>& args, size_t& i, Finishing& f, bool& ok, std::FILE* err,
                          const char* command);

// Aligns the colours and sets the tone of the engine's stack before it is sharpened;
// false (with the reason printed) when a curve file cannot be read. The shifts applied
// are printed on `out`.
bool PrepareFinishing(Engine& engine, const Finishing& f, std::FILE* out, std::FILE* err);

// The sharpened result as the options shape it: saturation, turn, flips, crop, then size.
// Throws Failure when the crop does not lie inside.
Image48 ShapeFinished(const Engine& engine, const Finishing& f);

// Writes a shaped result: 16 bits as PNG or TIFF, the high bytes as BMP or JPEG.
void WriteFinished(const std::filesystem::path& path, const Image48& image);

// Whether a shaped result can be written to a file of this name.
bool FinishedTypeKnown(const std::filesystem::path& path);

}  // namespace corvane
