// libFuzzer entry for the video reader on the AVI path: the input is a file named .avi.
#include <cstddef>
#include <cstdint>

#include "FuzzVideo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const corvane::fuzz::PrivateFolder folder("avi");
    return corvane::fuzz::FuzzVideoFile(folder, "input.avi", data, size);
}
