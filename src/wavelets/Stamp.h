#pragma once
#include <cstdint>
#include <string>

#include "state/Bitmap24.h"

namespace corvane {

class Controls;

// The four lines written below a saved wavelet result.
struct StampText {
    std::string name;     // "Name  " + object name + "_" + date/time text
    std::string stack;    // "Stack " + stack frame count
    std::string scheme;   // "WScheme " + LevelStep + "_" + Multiplicant
    std::string values;   // "Wvalues" + the six layer slider positions joined by "_"
};

StampText StampTextFromControls(const Controls& controls, int stackFrameCount);

// The display image with a band 100 rows high added below it, black, holding the four
// lines in white at x = 5 and y = H + 5, H + 25, H + 45, H + 65 (H: the display height).
// Glyphs are a built-in 5 × 7 font drawn at twice its size (cells of 12 × 16 pixels);
// characters outside printable ASCII show as "?", text beyond the right edge is cut.
Bitmap24 StampedImage(const Bitmap24& display, const StampText& text);

// Writes `text` with the stamp's font (cells of 12 x 16 pixels) from (x0, y0) in the given
// colour; what falls outside the image is cut.
void DrawText(Bitmap24& image, int x0, int y0, const std::string& text, uint8_t red = 255, uint8_t green = 255,
              uint8_t blue = 255);

// The height the stamp band adds.
inline constexpr int kStampBandHeight = 100;

}  // namespace corvane
