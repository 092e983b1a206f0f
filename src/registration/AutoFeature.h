#pragma once
#include <string>
#include <vector>

#include "registration/FeatureSearch.h"
#include "state/Bitmap24.h"
#include "state/Context.h"

namespace corvane {

// Picks the alignment feature without a person.
// - A surface that fills the frame (the Moon, the Sun): the box with the most
//   two-directional detail (crater rims, peaks; a limb, a terminator or a band alone
//   does not count) that lies, with a margin for the frames' movement, inside the lit
//   area: it never touches the sky or the night side.
// - A planet (a bright object on a dark sky): a box that holds the whole disc with its
//   limb and a margin, centred on the disc's centroid; correlating the whole disc
//   registers in both directions where a small box inside the banded disc does not. A
//   disc too large for that gets the largest box that fits the frame, on its centre.
// - The centre of gravity stays available as a choice of its own (ChooseGravityFeature).
enum class AutoFeatureKind { Gravity, Detail, Disc };

struct AutoFeatureChoice {
    AutoFeatureKind kind = AutoFeatureKind::Gravity;
    int x = 0, y = 0;         // the feature in frame pixels
    int box = 0;              // align box side
    std::string description;  // one line for a summary, e.g. "surface detail at (412,300), box 256"
};

struct AutoFeatureOptions {
    int box = 0;     // align box side 32..512; 0 chooses it (SurfaceBoxSize / the disc's size)
    int frames = 3;  // the first frames looked at (1..10)
};

// "surface detail at (x,y), box n", "planet disc at (x,y), box n" or
// "centre of gravity at (x,y), box n".
std::string DescribeFeature(const AutoFeatureChoice& choice);

// The decision built up frame by frame, so that no frame needs to be kept: the first
// usable frame is the reference frame, later ones of its size add their detail and their
// dark parts (others are skipped). `box` as in AutoFeatureOptions; `parallel` splits the
// work over two threads with the same result.
class AutoFeaturePicker {
public:
    explicit AutoFeaturePicker(int box = 0, ParallelColumns* parallel = nullptr);
    // Takes the next frame; false once the choice no longer depends on more frames (a
    // planet's disc is decided on the first one).
    bool add(const Bitmap24& frame);
    AutoFeatureChoice choice() const;

private:
    int box_;
    ParallelColumns* parallel_;
    int width_ = 0, height_ = 0;  // of the first usable frame; 0 before it
    bool decided_ = false;
    AutoFeatureChoice disc_;
    featuresearch::Plane strength_, darkest_;  // summed corner strength, darkest luminance
};

// The decision on decoded frames of one size (frames[0] is the reference frame, the
// others add their detail and their dark parts). `box` as in AutoFeatureOptions.
AutoFeatureChoice PickAutoFeature(const std::vector<Bitmap24>& frames, int box = 0, ParallelColumns* parallel = nullptr);

// Decides on the first frames of the loaded source, applies the box size
// (Change_FFTGroup) and chooses the feature on frame 0 as a click would (ChooseFeature).
// False when no feature could be taken.
bool ChooseAutoFeature(Context& ctx, AutoFeatureChoice& choice, const AutoFeatureOptions& options = {});

// Follows the object by its centre of gravity (the current box size), as the
// "Align using Centre of gravity" box does. False when no feature could be taken.
bool ChooseGravityFeature(Context& ctx, AutoFeatureChoice& choice);

// True for a bright object on a dark background in the frame held in FrameBitmap.
bool IsBrightObjectOnDarkSky(const Bitmap24& frame);

}  // namespace corvane
