/*
 * Converts a pixel to hexcone hue, saturation and value, then moves each one by a slider offset
 * plus twice a hue-indexed table entry, then converts back. ToHsv feeds Shift, and both AdjustHsl8
 * and AdjustHsl16 call them. The 8-bit path converts back in integer arithmetic and can count hues
 * into a histogram. The 16-bit path uses floating point with scales from the caller.
 */
#include "final/Hsl.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

struct Hsv {
    double h = 0, s = 0, v = 0;  // s in 0..1
};

// Hue is in degrees, taken from the sector of the largest channel; grey, where max equals min,
// returns hue 0 and saturation 0.
Hsv ToHsv(double r, double g, double b) {
    Hsv o;
    o.v = std::max({r, g, b});
    const double d = o.v - std::min({r, g, b});
    o.s = o.v > 0 ? d / o.v : 0;
    if (o.s == 0) return o;
    if (r == o.v) o.h = (g - b) * 60 / d;
    else if (g == o.v) o.h = (b - r) * 60 / d + 120;
    else o.h = (r - g) * 60 / d + 240;
    // With red largest and blue above green the angle is negative, e.g. (255, 0, 51) gives −12,
    // stored as 348.
    if (o.h < 0) o.h += 360;
    return o;
}

float TableAt(const std::vector<float>& t, int k) {
    // A table shorter than k + 1, including an empty one, contributes 0.
    return t.size() > static_cast<size_t>(k) ? t[static_cast<size_t>(k)] : 0.0f;
}

// The offsets at hue h applied: h in 0..360, s in 0..255, v in 0..255.
void Shift(double& h, double& s, double& v, const HslAdjust& a) {
    // Tables hold one entry per tenth of a degree: hue 123.46 reads entry 1235.
    const int k = std::clamp(static_cast<int>(std::lround(h * 10)), 0, 3600);
    // Hue is clamped, not wrapped, so it stays within 0..360.
    h = std::clamp(h + a.hue + 2.0 * TableAt(a.hueTable, k), 0.0, 360.0);
    s = std::clamp(s + a.saturation + 2.0 * TableAt(a.saturationTable, k), 0.0, 255.0);
    v = std::clamp(v + a.lightness + 2.0 * TableAt(a.lightnessTable, k), 0.0, 255.0);
}

}  // namespace

bool HslAdjust::neutral() const {
    const auto zero = [](const std::vector<float>& t) {
        return std::all_of(t.begin(), t.end(), [](float v) { return v == 0; });
    };
    // Empty tables count as all zero.
    return hue == 0 && saturation == 0 && lightness == 0 && zero(hueTable) && zero(saturationTable) &&
           zero(lightnessTable);
}

double HueOf(double r, double g, double b) { return ToHsv(r, g, b).h; }

Rgb8 AdjustHsl8(double r, double g, double b, const HslAdjust& a, HueHistogram* histogram) {
    Hsv c = ToHsv(r, g, b);
    if (histogram && c.v > 100) ++(*histogram)[std::clamp(static_cast<int>(std::lround(c.h)), 0, 360)];
    double s = c.s * 255;
    Shift(c.h, s, c.v, a);
    int h = static_cast<int>(std::lround(c.h));
    const int si = static_cast<int>(std::lround(s)), v = static_cast<int>(std::lround(c.v));
    // 360 is the same hue as 0; folding it keeps h / 60 within sectors 0..5.
    if (h == 360) h = 0;
    const auto u8 = [](int x) { return static_cast<uint8_t>(std::clamp(x, 0, 255)); };
    if (si == 0) return {u8(v), u8(v), u8(v)};
    const int f = h % 60;
    const int p = v - si * v / 255;
    // 15300 is 255 × 60, so q is v(1 − s f / 60) in integer division: v 200, full saturation and
    // hue 90 give q 100 and the colour (100, 200, 0).
    const int q = v - si * v * f / 15300;
    const int t = v - si * v * (60 - f) / 15300;
    switch (h / 60) {
        case 0: return {u8(v), u8(t), u8(p)};
        case 1: return {u8(q), u8(v), u8(p)};
        case 2: return {u8(p), u8(v), u8(t)};
        case 3: return {u8(p), u8(q), u8(v)};
        case 4: return {u8(t), u8(p), u8(v)};
        default: return {u8(v), u8(p), u8(q)};
    }
}

std::array<uint16_t, 3> AdjustHsl16(double r, double g, double b, const HslAdjust& a, double satScale,
                                    double outScale) {
    Hsv c = ToHsv(r, g, b);
    double s = c.s * 255;
    Shift(c.h, s, c.v, a);
    const double sat = s / satScale, v = c.v;
    double R = v, G = v, B = v;
    if (sat > 0) {
        // fmod maps 360 to 0, keeping the sector within 0..5.
        const double hh = std::fmod(c.h, 360.0) / 60;
        const int sector = static_cast<int>(hh);
        const double f = hh - sector;
        const double p = v * (1 - sat), q = v * (1 - sat * f), t = v * (1 - sat * (1 - f));
        switch (sector) {
            case 0: R = v, G = t, B = p; break;
            case 1: R = q, G = v, B = p; break;
            case 2: R = p, G = v, B = t; break;
            case 3: R = p, G = q, B = v; break;
            case 4: R = t, G = p, B = v; break;
            default: R = v, G = p, B = q; break;
        }
    }
    const auto out = [outScale](double x) {
        const double y = std::round(x * outScale);
        // A non-finite result is written as 0 rather than clamped.
        return static_cast<uint16_t>(std::isfinite(y) ? std::clamp(y, 0.0, 65535.0) : 0.0);
    };
    return {out(R), out(G), out(B)};
}

}  // namespace corvane
