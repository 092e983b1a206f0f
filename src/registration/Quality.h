#pragma once
#include <string>

namespace corvane {

class Bitmap24;
struct Context;
struct FftWorkspace;

// The items of QualityMethodCombo: the nine classic methods and "Smooth gradient", the
// method for compressed video whose 8 × 8 blocks must not pass for detail.
constexpr int kQualityMethodCount = 10;
constexpr int kBlockRobustQuality = 9;

// The quality of the frame in FrameBitmap on its aligned box centred at (cx, cy), by the
// method chosen in QualityMethodCombo; also fills the power-spectrum series for the
// spectral methods. Throws Failure when the estimator library cannot be loaded.
float EstimateQuality(Context& ctx, int cx, int cy);

// The quality of `frame` measured in workspace `w` (whose difference sums belong to this
// frame), reading the weighted luminance or the green byte as `weighted` says; nothing
// but `w` changes, so a second core can measure another frame at the same time.
// `margin` leaves a border of that many pixels out of the image-domain methods' box.
float MeasureQuality(const Context& ctx, FftWorkspace& w, const Bitmap24& frame, bool weighted, int cx, int cy,
                     int margin = 0);
// The power-spectrum series of the registration graph from the profile the spectral
// methods left in `w` (other methods leave the graph alone).
void ShowPowerSpectrum(Context& ctx, const FftWorkspace& w);

// Applies the quality method of QualityMethodCombo item `index`: its caption, the band
// marker, and — once a feature is chosen — the reference and the preview quality anew.
void ChangeQualityMethod(Context& ctx, int index);

// The text shown for a method ("Current Filter: Gradient2", …).
std::string CurrentQualityText(int index);

// Where the user's estimator library is looked for: the QualityLibrary setting; a bare
// name is tried beside the program first, then on the library path.
std::string EstimatorLibraryPath(const Context& ctx);

}  // namespace corvane
