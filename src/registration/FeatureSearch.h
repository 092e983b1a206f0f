#pragma once
#include <cstdint>
#include <vector>

#include "state/Bitmap24.h"
#include "state/ZeroedAllocator.h"

namespace corvane {
class ParallelColumns;
}

// The image analysis behind the automatic feature: where the lit object is, where its
// detail registers in both directions, and where a planet's disc lies. Pure functions
// on decoded frames; the engine glue is in AutoFeature.cpp.
//
// The passes that take a ParallelColumns split the rows over two threads; every value
// is computed from the same inputs in the same order either way, so the results are the
// same with one or two threads.
namespace corvane::featuresearch {

// A float luminance plane (0.299 R + 0.587 G + 0.114 B), rows from the top.
struct Plane {
    using Values = std::vector<float, ZeroedAllocator<float>>;  // new planes come zeroed without a write
    int width = 0, height = 0;
    Values v;
    float at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
    const float* row(int y) const { return v.data() + static_cast<size_t>(y) * width; }
    float* row(int y) { return v.data() + static_cast<size_t>(y) * width; }
};

Plane LuminanceOf(const Bitmap24& frame);

// The level below which a pixel counts as sky or shadow: a fifth of a high percentile
// (99.5 %) of the frame, at least 12, so that dark maria stay lit and the black sky and
// the night side do not.
float LitThreshold(const Plane& l);

// The two-dimensional detail of every pixel: the smaller eigenvalue of the structure
// tensor (gradients of the luminance smoothed with a 5-tap binomial, summed over a 5 × 5
// window). A straight edge (a limb, a terminator, a band) has one strong direction only
// and scores about nothing; crater rims, peaks and corners score high.
Plane CornerStrength(const Plane& l, ParallelColumns* parallel = nullptr);

// One frame's share of a several-frame decision, in one pass over its rows: adds the
// frame's corner strength to `strength` and lowers `darkest` to the frame's luminance
// where that is darker. Both are set from the frame when empty; a frame of another size
// than the planes is an error of the caller. The sums keep the frames' order.
void AddFrame(const Bitmap24& frame, Plane& strength, Plane& darkest, ParallelColumns* parallel = nullptr);

// Where the box of side n centred at (x, y) may go: the box grown by `margin` on every
// side lies in the frame, touches no large dark region (sky, night side: dark 8 × 8
// cells that reach the frame border or form a region of at least 16 cells and a 64th
// of the frame) and holds at most 10 % dark pixels in all (crater shadows).
class LitArea {
public:
    LitArea(const Plane& l, float threshold, ParallelColumns* parallel = nullptr);
    bool Clear(int x, int y, int n, int margin) const;
    // The share of dark pixels in the grown box (for choosing the least bad box when no
    // box is clear).
    double DarkShare(int x, int y, int n, int margin) const;
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_, height_, cellsX_, cellsY_;
    using Counts = std::vector<uint32_t, ZeroedAllocator<uint32_t>>;
    Counts dark_;     // integral image of dark pixels, (w+1) × (h+1); frames hold < 2^32 pixels
    Counts blocked_;  // integral image of cells of large dark regions
};

// The movement margin kept around a box of side n.
int MovementMargin(int n);

// The automatic surface box size: the largest of 256, 128 and 64 that has a clear place
// inside the lit area; 64 when none has.
int SurfaceBoxSize(const LitArea& area);

struct SurfaceBox {
    int x = 0, y = 0, n = 0;
    bool clear = false;  // false: no clear place, the least dark one was taken
};

// The clear box of side n whose summed corner strength is highest; centres on a grid of
// n/16 (at least 4) pixels.
SurfaceBox FindSurfaceBox(const LitArea& area, const Plane& strength, int n, ParallelColumns* parallel = nullptr);

struct Disc {
    bool found = false;
    double cx = 0, cy = 0;  // brightness centroid
    int diameter = 0;       // the larger side of the disc's bounding box
};

// The largest connected bright region of the frame (above a quarter of its 99.95 %
// level): its centroid and size.
Disc FindDisc(const Plane& l);

// The smallest box of 64..512 that holds the disc with a margin for movement on every
// side and fits the frame; 0 when none does.
int DiscBoxSize(const Disc& disc, int frameWidth, int frameHeight);

}  // namespace corvane::featuresearch
