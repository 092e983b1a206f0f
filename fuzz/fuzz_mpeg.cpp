// libFuzzer entry for the video reader on the MPEG path: the input is a file named .mpg,
// opened with whatever FFmpeg recognises in it and numbered by presentation time.
#include <cstddef>
#include <cstdint>

#include "FuzzVideo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const corvane::fuzz::PrivateFolder folder("mpeg");
    return corvane::fuzz::FuzzVideoFile(folder, "input.mpg", data, size);
}
