#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Synth.h"

namespace corvane::sample {

// The Moon's surface as a function of the position: craters of many sizes (a power-law
// size distribution from about 3 pixels to a quarter of the frame) with raised rims, bowl
// shadows and bright inner walls under a low sun, smooth darker maria, fine relief and
// albedo texture. The sun's elevation falls to zero along a soft curved terminator across
// part of the frame, where shadows grow long and the surface goes black; one corner shows
// the limb with black sky (exactly 0) beyond it. Craters are kept in a grid of cells, so
// a point costs a few craters' worth of work. The surface is not band-limited: MoonScene
// samples it finely and filters it as a telescope would.
class MoonSurface {
public:
    // A surface for a frame of width × height whose features extend `margin` pixels
    // beyond the frame on every side.
    MoonSurface(int width, int height, bool colour, uint64_t seed, double margin);

    // The brightness at a point of frame 0 (pixel coordinates) into out[0..2], 0..255.
    void Shade(double x, double y, float* out) const;

    // Whether a point of frame 0 (pixel coordinates) lies beyond the limb.
    bool IsSky(double x, double y) const;
    // The sun's elevation above the mean surface at a point of frame 0, radians: zero on
    // the terminator, negative on the night side.
    double SunElevation(double x, double y) const;
    size_t craterCount() const { return craters_.size(); }

private:
    struct Crater {
        double x, y;          // centre in surface coordinates
        double radius;        // rim radius, pixels
        double invRadius;
        double reach2;        // squared distance (surface pixels) within which it matters
        double depth;         // bowl depth below the surroundings, pixels of height
        double rim;           // rim height above the surroundings
        double peak;          // central peak height (large craters)
        double floorShare;    // flat floor radius / rim radius
        double floorScale;    // 1 / (1 − floorShare²)
        double fresh;         // albedo boost of a young crater and its halo
        double rimInner;      // rim half-widths in radii
        double rimOuter;
    };

    struct NoiseSample {
        double value, dx, dy;  // in -1..1, and the gradient per lattice cell
    };
    class Noise {
    public:
        Noise(uint64_t seed, uint64_t purpose);
        NoiseSample operator()(double x, double y) const;

    private:
        static constexpr int kSize = 1024;
        static constexpr int64_t kMask = kSize - 1;
        std::array<uint16_t, kSize> permutation_;
        std::array<double, kSize> values_;
    };

    // The gradient of SunElevation per pixel.
    void ElevationGradient(double x, double y, double& gx, double& gy) const;
    // How much of a mare there is at a surface point, 0 .. 1.
    double Maria(double sx, double sy) const;
    // Maps a point of frame 0 onto the surface: coordinates along the sphere, so that
    // features near the limb are foreshortened.
    void ToSurface(double x, double y, double& sx, double& sy) const;

    bool colour_;

    double limbX_, limbY_, limbRadius_;    // the limb circle
    double termX_, termY_, termRadius_;    // inside this circle the sun is up
    double elevationScale_;                // pixels from the terminator for 63 % of the climb
    double sunX_, sunY_;                   // unit direction toward the sun, image plane
    double mariaScale_;                    // pixels per unit of the maria noise
    Noise maria_[2];
    Noise texture_[3];
    Noise relief_[2];

    std::vector<Crater> craters_;
    double gridX0_, gridY0_;               // surface coordinates of the grid's corner
    int gridColumns_, gridRows_;
    std::vector<uint32_t> cellStart_;      // per cell: first entry in cellItems_
    std::vector<uint32_t> cellItems_;      // crater indices, cell by cell
};

}  // namespace corvane::sample
