#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace corvane {

// The hue/saturation/lightness step of the final image (the hexcone model: value is the
// largest channel). Offsets come from three sliders and three hue-dependent tables.
struct HslAdjust {
    int hue = 0;         // −100..100
    int saturation = 0;  // −50..50
    int lightness = 0;   // −100..100
    // Entry i for hue i / 10 degrees (3601 entries each, or empty: no curve).
    std::vector<float> hueTable, saturationTable, lightnessTable;

    bool neutral() const;
};

// The 361 counters of the hue histogram (pixels with value above 100).
using HueHistogram = std::array<uint32_t, 361>;

struct Rgb8 {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb8&) const = default;
};

// One pixel of the final image: R, G, B as 16-bit samples / 256 (0..255.996) through the
// offsets and back to whole-number 8-bit colour; the hue is counted when `histogram`.
Rgb8 AdjustHsl8(double r, double g, double b, const HslAdjust& a, HueHistogram* histogram = nullptr);

// The floating-point variant of the 16-bit save: the same offsets, the standard hexcone
// conversion back with saturation / `satScale`, each channel × `outScale` rounded.
std::array<uint16_t, 3> AdjustHsl16(double r, double g, double b, const HslAdjust& a, double satScale,
                                    double outScale);

// The hue (0..360) of three samples, 0 for grey.
double HueOf(double r, double g, double b);

}  // namespace corvane
