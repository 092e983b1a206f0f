// libFuzzer entry for the TIFF reader: the input is the file, decoded with and without
// the wide frame and with the stretch the last byte picks.
//   - A refused file leaves the bitmap and the wide frame as they were.
//   - A read one gives a bitmap of the size reported, a wide frame one pixel larger each
//     way whose spare row and column are zero, and a sample depth the reader knows.
//   - The display bitmap does not depend on whether the wide frame is asked for.
#include <cstddef>
#include <cstdint>

#include "input/TiffFile.h"
#include "state/Failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const bool stretch = size > 0 && (data[size - 1] & 1);

    Bitmap24 out(2, 1);
    out.setPixel(1, 0, 1, 2, 3);
    Image48 wide(1, 2);
    wide.row(1)[2] = 77;
    const Bitmap24 outBefore = out;
    const Image48 wideBefore = wide;
    TiffInfo info;
    try {
        info = DecodeTiff(data, size, out, &wide, stretch);
    } catch (const Failure&) {
        if (!(out == outBefore) || !(wide == wideBefore)) __builtin_trap();  // a refused file changes nothing
        Bitmap24 alone;
        try {
            DecodeTiff(data, size, alone, nullptr, stretch);
            __builtin_trap();  // refused with the wide frame, so without it
        } catch (const Failure&) {
        }
        return 0;
    }
    const int w = info.width, h = info.height;
    if (w <= 0 || h <= 0 || out.width() != w || out.height() != h) __builtin_trap();
    if (wide.width() != w + 1 || wide.height() != h + 1) __builtin_trap();
    switch (info.bitsPerSample) {
        case 1: case 2: case 4: case 8: case 16: break;
        case 32: if (!info.floatSamples) __builtin_trap(); break;
        default: __builtin_trap();
    }
    if (info.floatSamples && info.bitsPerSample != 32) __builtin_trap();
    for (int x = 0; x <= w; ++x)
        for (int c = 0; c < 3; ++c)
            if (wide.row(h)[3 * x + c] != 0) __builtin_trap();
    for (int y = 0; y <= h; ++y)
        for (int c = 0; c < 3; ++c)
            if (wide.row(y)[3 * w + c] != 0) __builtin_trap();

    Bitmap24 alone;
    const TiffInfo again = DecodeTiff(data, size, alone, nullptr, stretch);
    if (!(alone == out) || again.width != w || again.height != h || again.bitsPerSample != info.bitsPerSample)
        __builtin_trap();
    return 0;
}
