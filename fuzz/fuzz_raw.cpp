// libFuzzer entry for the RAW reader (LibRaw on the file in memory): the input is the
// file; its last byte picks our own debayering (bit 0) and green only (bit 1).
//   - A refused file leaves the bitmap and the wide frame as they were.
//   - A read one gives a bitmap of the size reported, a wide frame one pixel larger each
//     way whose spare row and column are zero, and no sample above the largest reported.
//   - Debayered only when asked; the mosaic alone decodes to the same size then.
#include <cstddef>
#include <cstdint>

#include "input/RawFile.h"
#include "state/Failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const uint8_t last = size > 0 ? data[size - 1] : 0;
    RawOptions options;
    options.ownDebayer = last & 1;
    options.greenOnly = (last & 2) != 0;

    Bitmap24 out(2, 1);
    out.setPixel(1, 0, 1, 2, 3);
    Image48 wide(1, 2);
    wide.row(1)[2] = 77;
    const Bitmap24 outBefore = out;
    const Image48 wideBefore = wide;
    RawInfo info;
    try {
        info = DecodeRaw(data, size, options, out, &wide);
    } catch (const Failure&) {
        if (!(out == outBefore) || !(wide == wideBefore)) __builtin_trap();  // a refused file changes nothing
        return 0;
    }
    const int w = info.width, h = info.height;
    if (w <= 0 || h <= 0 || out.width() != w || out.height() != h) __builtin_trap();
    if (wide.width() != w + 1 || wide.height() != h + 1) __builtin_trap();
    if (info.debayered && !options.ownDebayer) __builtin_trap();
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint16_t v = wide.pixel(x, y)[c];
                if ((x == w || y == h) && v != 0) __builtin_trap();
                if (!info.debayered && v > info.highest) __builtin_trap();
            }
    if (info.debayered) {
        try {
            const RawMosaic m = DecodeRawMosaic(data, size);
            if (m.width != w || m.height != h || m.highest != info.highest || m.pattern != info.pattern) __builtin_trap();
        } catch (const Failure&) {
            __builtin_trap();  // decoded once, so again
        }
    }
    return 0;
}
