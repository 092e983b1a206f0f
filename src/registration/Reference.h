#pragma once
#include <string>

#include "state/Context.h"

namespace corvane {

// A better reference than one frame: the best frames stacked and sharpened, or a picture
// loaded from a file.

// "Create": stacks the `Refframes` best frames through the optimise-and-stack chain, lets
// the person sharpen the result until "Continue" (a batch run goes on at once), then takes
// it as the reference. The selection and every option it changed are restored. False when
// cancelled or not possible.
bool Make_Reference(Context& ctx);
// "Continue" of the wait.
void START_CONTINUETOOPTIMIZER(Context& ctx);
// "Realign_with Processed": the processed image becomes the reference.
bool Restart_Optimizer(Context& ctx);
// "Load Referenceframe": a BMP, PNG or JPEG of the frame size; an empty path is a cancel.
bool LoadReference(Context& ctx, const std::string& path);
// "Use Referenceframe" toggled.
void UseReferenceClick(Context& ctx);
// The reference frame count changed: at most the number of kept frames.
void RefframesChange(Context& ctx);

}  // namespace corvane
