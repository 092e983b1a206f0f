// libFuzzer entry for the JPEG decoder. The input length picks the scale, so every
// scaled decoding path is reached without changing the bytes the decoder sees.
#include <cstddef>
#include <cstdint>

#include "input/JpegFile.h"
#include "state/Failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corvane::Bitmap24 image;
    try {
        corvane::DecodeJpeg(data, size, image, 1 << (size % 4));
    } catch (const corvane::Failure&) {
        if (!image.empty()) __builtin_trap();
    }
    return 0;
}
