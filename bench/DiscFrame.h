#pragma once
// A frame of the video benchmarks: a bright disc of radius 150 with limb darkening and a
// little noise on a dark sky, in slightly warm colours — close to what a planetary camera
// records, so that a codec compresses it as it would a real one.
#include <algorithm>
#include <cstdint>
#include <random>

#include "state/Bitmap24.h"

namespace corvane::bench {

inline Bitmap24 DiscFrame(int width, int height, double cx, double cy, unsigned seed) {
    Bitmap24 b(width, height);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-3, 3);
    const double r = 150;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (r * r);
            const double level = d2 < 1 ? 40 + 180 * (1 - 0.6 * d2) : 12;
            const int v = std::clamp(static_cast<int>(level) + noise(rng), 0, 255);
            b.setPixel(x, y, static_cast<uint8_t>(v * 0.8), static_cast<uint8_t>(v), static_cast<uint8_t>(v * 0.9));
        }
    return b;
}

}  // namespace corvane::bench
