#pragma once
#include <string>

namespace corvane {

struct Context;

// The items of QualityMethodCombo: the nine classic methods and "Smooth gradient", the
// method for compressed video whose 8 × 8 blocks must not pass for detail.
constexpr int kQualityMethodCount = 10;
constexpr int kBlockRobustQuality = 9;

// The quality of the frame in FrameBitmap on its aligned box centred at (cx, cy), by the
// method chosen in QualityMethodCombo; also fills the power-spectrum series for the
// spectral methods. Throws Failure when the estimator library cannot be loaded.
float EstimateQuality(Context& ctx, int cx, int cy);

// Applies the quality method of QualityMethodCombo item `index`: its caption, the band
// marker, and — once a feature is chosen — the reference and the preview quality anew.
void ChangeQualityMethod(Context& ctx, int index);

// The text shown for a method ("Current Filter: Gradient2", …).
std::string CurrentQualityText(int index);

// Where the user's estimator library is looked for: the QualityLibrary setting; a bare
// name is tried beside the program first, then on the library path.
std::string EstimatorLibraryPath(const Context& ctx);

}  // namespace corvane
