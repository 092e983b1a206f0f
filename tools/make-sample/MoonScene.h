#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "SampleFft.h"
#include "Synth.h"

namespace corvane::sample {

class MoonSurface;

// The Moon's surface (MoonSurface) as a telescope delivers it: sampled at half-pixel
// steps, blurred by the optics (a Gaussian of kOpticsSigma pixels) and reduced to
// pixels, so the picture carries no detail finer than its pixels can hold. Moving it is
// a phase ramp on its spectrum, so renderings at any sub-pixel shift are the same
// band-limited picture moved exactly, and blurring one afterwards is the same as blurring
// before sampling. The picture reaches `reach` pixels beyond the frame (plus a tapered
// edge); larger shifts, or windows reaching farther, bring in its mean level (the picture
// repeats periodically beyond).
class MoonScene : public Scene {
public:
    static constexpr double kOpticsSigma = 0.55;

    // `reach`: the largest shift, in pixels along either axis, that renderings show whole;
    // at most a quarter of the smaller side. The picture is the same for any reach.
    MoonScene(int width, int height, bool colour, uint64_t seed, double reach = 8.0);
    ~MoonScene() override;

    // The largest reach up to `wanted` whose canvas is no larger than the one for `reach`:
    // what the canvas's padding to powers of two gives for free.
    static double SpareReach(int width, int height, double reach, double wanted);

    void RenderWindow(double dx, double dy, int x0, int y0, int w, int h, RgbImage& out) const override;
    int width() const override { return width_; }
    int height() const override { return height_; }

    // Whether a point of frame 0 (pixel coordinates) lies beyond the limb.
    bool IsSky(double x, double y) const;
    // The sun's elevation above the mean surface at a point of frame 0, radians: zero on
    // the terminator, negative on the night side.
    double SunElevation(double x, double y) const;
    size_t craterCount() const;

private:
    int width_;
    int height_;
    bool colour_;
    std::unique_ptr<MoonSurface> surface_;
    int margin_;                               // canvas pixels before the frame's first
    int canvasWidth_, canvasHeight_;           // powers of two
    std::vector<std::vector<Complex>> spectra_;  // per channel: one for grey, three for colour
};

}  // namespace corvane::sample
