// libFuzzer entry for the FITS reader, with BITPIX 8 accepted as the frame reader does.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "input/FitsFile.h"
#include "state/Failure.h"
#include "state/ProcessingState.h"

// Parses the FITS header and decodes the image, trapping when a header with END starts data off a
// 2880-byte block or a decoded image's size disagrees with its storage; refusals pass.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const corvane::FitsHeader header = corvane::ParseFitsHeader(data, size);
    if (header.hasEnd && header.dataOffset % 2880 != 0) __builtin_trap();
    try {
        const corvane::FitsImage img = corvane::DecodeFitsImage(data, size, true);
        if (img.width != std::min(img.storedWidth, corvane::MaxFrameSide) || img.width <= 0 || img.height <= 0)
            __builtin_trap();
        if (img.data.columns() != img.width || img.data.rows() != img.height) __builtin_trap();
        volatile float sink = 0;
        // Reading the last row of every column touches the whole decoded extent; the volatile sink
        // keeps the reads.
        for (int x = 0; x < img.width; ++x) sink = sink + img.data[x][img.height - 1];
    } catch (const corvane::Failure&) {
    }
    return 0;
}
