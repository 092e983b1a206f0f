#pragma once
#include <cstdint>

#include "state/Bitmap24.h"

namespace corvane::test {

// A small textured frame: grey (B = G = R) or with a colour tint.
inline Bitmap24 TexturedFrame(int width, int height, bool colour, int seed = 0) {
    Bitmap24 b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t v = static_cast<uint8_t>((x * 7 + y * 13 + seed * 31 + (x * y) % 17) & 0xFF);
            b.setPixel(x, y, v, v, colour ? static_cast<uint8_t>(v ^ 0x40) : v);
        }
    return b;
}

}  // namespace corvane::test
