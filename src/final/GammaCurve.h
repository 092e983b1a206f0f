#pragma once
#include <filesystem>

#include "state/Context.h"

namespace corvane {

// The tone curve drawn in the gamma graph: its operations on the shared tone table.

// "Reset" (and a double click on the graph): gamma 1, the straight three-point curve,
// the table from it, a render.
void Reset_Gamma(Context& ctx);
// The mouse released on the graph after an edit: the table from the curve, a render.
void GammaGraphReleased(Context& ctx);
// Saves the curve's points (an existing file only after "Yes"); false when nothing was
// written (a file that cannot be written is said).
bool SaveGammaCurve(Context& ctx, const std::filesystem::path& file);
// Loads a curve file: its points, the table from them, a render. A damaged file is
// refused with its reason and leaves the curve and the table as they were.
bool LoadGammaCurve(Context& ctx, const std::filesystem::path& file);
// How many segments the graph draws the curve with: 50, or one per gap with "Linear".
int GammaGraphSegments(const Context& ctx);

}  // namespace corvane
