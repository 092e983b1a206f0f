// libFuzzer entry for the PNG reader, with the 16-bit wide image requested.
#include <cstddef>
#include <cstdint>

#include "input/PngFile.h"
#include "state/Failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corvane::Bitmap24 image;
    corvane::Image48 wide;
    try {
        const corvane::PngInfo info = corvane::DecodePng(data, size, image, &wide);
        if (image.width() != info.width || image.height() != info.height) __builtin_trap();
        if (info.bitDepth == 16 && (wide.width() != info.width + 1 || wide.height() != info.height + 1))
            __builtin_trap();
    } catch (const corvane::Failure&) {
        if (!image.empty() || !wide.empty()) __builtin_trap();  // failures leave the outputs alone
    }
    return 0;
}
