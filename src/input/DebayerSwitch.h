#pragma once

namespace corvane {

struct Context;

// "Use Debayer" switched by the user (window, command line, batch): on, frames are
// debayered with the chosen pattern and processed in colour (the colour option reads
// "Colour(Debayered)"); off, the caption is "Colour" again. Switching it on for a SER
// source deeper than 8 bits warns once that the samples are reduced to 8 bits (unless
// the user asked not to be told again).
void UseDebayerChange(Context& ctx, bool on);

// "Debayer RAW-DLSR " switched: camera RAW mosaics are debayered here instead of by the
// RAW decoder; switching it on switches "Use Debayer" (video and SER) off.
void PureRawChange(Context& ctx, bool on);

// The pattern item (`debayergroup`: 0 GR, 1 RG, 2 BG, 3 GB) of a name: "GR", "RG", "BG",
// "GB" or the four-letter cell "GRBG", "RGGB", "BGGR", "GBRG" (any case); −1 otherwise.
int DebayerPatternItem(const char* name);

}  // namespace corvane
