#include "state/Controls.h"

#include <cassert>
#include <utility>

#include "state/TextUtil.h"

namespace corvane {

Controls::Controls() {
    for (Button* b : {&AlignallButton, &LimitButton, &OptimizeButton, &OptimizeStackButton, &StackButton, &SigmaStackButton})
        b->enabled = false;
    // What the main controls do, for the pointer's tool tip.
    const std::pair<Control*, const char*> hints[] = {
        {&FFT_Group, "Side of the square box around the feature the frames are aligned on"},
        {&Indirect_Alignmethod, "One feature, many alignment points (Moon, Sun), or no alignment"},
        {&AutoFeatureButton, "Let the program choose the feature to align on"},
        {&SubpixelAlign, "Measure each frame's shift to a fraction of a pixel"},
        {&TaperAlignbox, "Fade the box edges before correlating: steadier on surfaces that fill the frame"},
        {&QualityMethodCombo, "How each frame's sharpness is measured"},
        {&AlignallButton, "Open a video or pictures first (Select, Ctrl+O)"},
        {&PreviewSlider, "The frames in order of quality: the limit keeps this one and the better ones"},
        {&OptimizeQualitySpin, "Lowest quality kept, in % of the best frame"},
        {&LimitButton, "Keep the frames up to the one shown and leave out the rest"},
        {&OptimizeButton, "Align the kept frames again on a reference made of the best"},
        {&OptimizeStackButton, "Optimise the kept frames and stack them"},
        {&Refframes, "How many of the best frames make the reference"},
        {&StackSlider, "How many of the kept frames go into the stack"},
        {&differencecutslider, "Leave out frames that differ more from the reference"},
        {&StackButton, "Add the chosen frames into one low-noise image"},
        {&SaveButton, "Save the stack (Ctrl+S)"},
        {&CalculateWaveletLayers, "Sharpen the stack with the six wavelet layers"},
        {&DoAll, "Sharpen the whole image, not only the processing area"},
        {&Savewaveletbutton, "Save the sharpened image (Ctrl+S)"},
        {&savefinalbutton, "Save the final image (Ctrl+S)"},
    };
    for (const auto& [control, hint] : hints) control->hint = hint;
    // Shown in the extended mode only.
    TrackDetect.visible = FOMspin.visible = false;
    // The event panel opens with its search; its list loads once a search was kept.
    SigmaEvent_Panel.visible = false;
    // The stack's grid: the fields of a style show once it is chosen.
    Resampled.visible = Drizzling.visible = false;
    ResampleSpin.visible = ResampleMethod.visible = Drizzlefact.visible = Pixfrac.visible = Drizzle2.visible = false;
    Button4.enabled = false;
    // The default project is offered once there is one (or after a save or load).
    ProjectSave.enabled = ProjectLoad.enabled = false;
}

void Controls::add(Control* c) {
    [[maybe_unused]] bool inserted = byName_.emplace(ToUpper(c->name), c).second;
    assert(inserted && "two controls with one name");
    order_.push_back(c);
}

Control* Controls::find(const std::string& name) const {
    auto it = byName_.find(ToUpper(name));
    return it == byName_.end() ? nullptr : it->second;
}

}  // namespace corvane
