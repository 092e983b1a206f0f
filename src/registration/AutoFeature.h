#pragma once
#include "state/Context.h"

namespace corvane {

// Picks the alignment feature without a person. A bright object on a dark sky (a planet)
// is followed by its centre of gravity; otherwise (the Moon's or the Sun's surface filling
// the frame) the box of the current size whose detail ("Gradient2") is highest over the
// first frames, on a coarse grid kept clear of the border.
enum class AutoFeatureKind { Gravity, Detail };

struct AutoFeatureChoice {
    AutoFeatureKind kind = AutoFeatureKind::Gravity;
    int x = 0, y = 0;
};

// Decides on frame 0 (and scores boxes on the first `frames` frames), then chooses the
// feature as the window would (gravity or a click). False when no feature could be taken.
bool ChooseAutoFeature(Context& ctx, AutoFeatureChoice& choice, int frames = 3);

// True for a bright object on a dark background in the frame held in FrameBitmap.
bool IsBrightObjectOnDarkSky(const Bitmap24& frame);

}  // namespace corvane
