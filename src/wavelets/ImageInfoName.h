#pragma once
#include <string>

namespace corvane {

class Controls;

// The clipping settings of the mask panel the image-info name reports.
struct MaskClipInfo {
    enum class Mode { LoHiClipping, LoHiGradient };
    Mode mode = Mode::LoHiClipping;
    int loClip = 0;
    int hiClip = 255;
    int featherClip = 5;
};

// The image-info name: object name + "_" + date/time text (Datetimeedit), then, for each
// image-info box that is on, in this order:
//   "Show Stacksize"           "_ST" + stackFrameCount
//   "Show Waveletscheme"       "_WSL" + LevelStep + "_`" + Multiplicant (Linear) or "_WSD"
//                              (Dyadic), then "G" with the Gaussian filter
//   "Show Waveletvalues"       "_WV" + the six slider positions, each followed by "_"
//                              (the last by nothing); a switched-off layer gives "X"
//   "Show Contrast/Brightness" "_CB" + round(contrast × 100) + "_" + round(brightness),
//                              contrast = ContrastSlider / 250, brightness = Brightnessslider / 4
//   "Show Gamma"               "_GA" + round(Gamma1spin × 100)
//   "Show Mask" with " Masking" pressed
//                              "_Mask_Cl-" (clipping) or "_Mask_Gr-" (gradient)
//                              + "L" + loClip + "H" + hiClip + "F" + featherClip
std::string ImageInfoName(const Controls& controls, int stackFrameCount, const MaskClipInfo& mask = {});

}  // namespace corvane
