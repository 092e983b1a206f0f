// libFuzzer entry for the BMP reader.
#include <cstddef>
#include <cstdint>

#include "input/BmpFile.h"
#include "state/Failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corvane::Bitmap24 image;
    try {
        corvane::DecodeBmp(data, size, image);
    } catch (const corvane::Failure&) {
        if (!image.empty()) __builtin_trap();  // a failed read must not leave a picture
    }
    return 0;
}
