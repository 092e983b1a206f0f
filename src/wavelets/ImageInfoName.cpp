/*
 * Builds a name for the processed image from the object name and date text, then adds tagged
 * fields in a fixed order. The fields cover stack size, wavelet scheme, layer values, contrast and
 * brightness, gamma and mask clipping. Each field is added only when its show box is checked.
 */
#include "wavelets/ImageInfoName.h"

#include <array>

#include "state/Controls.h"
#include "state/Rounding.h"

namespace corvane {

std::string ImageInfoName(const Controls& c, int stackFrameCount, const MaskClipInfo& mask) {
    std::string name = c.Objectnameedit.text + "_" + c.Datetimeedit.text;
    if (c.ShowStacksize.checked) name += "_ST" + std::to_string(stackFrameCount);
    if (c.ShowWaveletscheme.checked) {
        // Scheme item 1 adds the rounded level step and multiplicant, e.g. 2 and 3 give
        // "_WSL2_`3"; any other item adds "_WSD".
        if (c.Waveletscheme.itemIndex == 1)
            name += "_WSL" + std::to_string(RoundInt(c.LevelStep.value)) + "_`" +
                    std::to_string(RoundInt(c.Multiplicant.value));
        else
            name += "_WSD";
        if (c.ConvolveMethod.itemIndex == 1) name += "G";
    }
    if (c.ShowWaveletvalues.checked) {
        const std::array<const Slider*, 6> sliders = {&c.Layer1Slider, &c.Layer2slider, &c.Layer3slider,
                                                      &c.layer4slider, &c.Layer5slider, &c.Layer6slider};
        const std::array<const CheckBox*, 6> on = {&c.ShowLayer1, &c.ShowLayer2, &c.ShowLayer3,
                                                   &c.ShowLayer4, &c.ShowLayer5, &c.Showlayer6};
        name += "_WV";
        for (int i = 0; i < 6; ++i) {
            // A layer whose show box is off is written as X, e.g. "_WV12_X_0_5_X_3".
            name += on[i]->checked ? std::to_string(sliders[i]->position) : "X";
            if (i < 5) name += "_";
        }
    }
    if (c.ShowContrastBrightness.checked) {
        // Positions are scaled: a contrast position of 250 gives 1.0 and so "100", and a
        // brightness position of 40 gives 10.
        const double contrast = c.ContrastSlider.position / 250.0;
        const double brightness = c.Brightnessslider.position / 4.0;
        name += "_CB" + std::to_string(RoundInt(contrast * 100)) + "_" + std::to_string(RoundInt(brightness));
    }
    if (c.ShowGamma.checked) name += "_GA" + std::to_string(RoundInt(c.Gamma1spin.value * 100));
    // Mask details are added only when both the show box and mask creation are checked.
    if (c.ShowMaskinfo.checked && c.CreateMask.checked) {
        name += mask.mode == MaskClipInfo::Mode::LoHiClipping ? "_Mask_Cl-" : "_Mask_Gr-";
        name += "L" + std::to_string(mask.loClip) + "H" + std::to_string(mask.hiClip) + "F" +
                std::to_string(mask.featherClip);
    }
    return name;
}

}  // namespace corvane
