// libFuzzer entry for the video reader on the AVI path: the input is written to a file
// named .avi, opened, and its first and last frames and a few chosen by the input's bytes
// are read, decoded and as stored samples.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "input/VideoSource.h"
#include "state/Failure.h"

namespace {

const std::filesystem::path& InputPath() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("corvane-fuzz-avi-" + std::to_string(::getpid()) + ".avi");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const std::filesystem::path& path = InputPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;

    VideoSource video;
    try {
        video.open(path);
    } catch (const Failure&) {
        if (video.isOpen()) __builtin_trap();
        return 0;
    }
    const VideoInfo& info = video.info();
    if (info.width <= 0 || info.height <= 0 || info.frameCount < 0 || info.codecText.size() != 8) __builtin_trap();

    Bitmap24 bitmap;
    Image48 wide;
    const int last = info.frameCount - 1;
    const int chosen = size > 8 ? static_cast<int>(data[size - 1] % (int64_t{info.frameCount} + 2)) : 1;
    const int picks[] = {0, last, chosen, 1, 0};
    for (int i : picks) {
        for (bool stored : {false, true}) {
            const Bitmap24 before = bitmap;
            try {
                const VideoFrame r = stored ? video.readStored(i, bitmap) : video.read(i, bitmap, &wide);
                if (r == VideoFrame::Read && bitmap.empty()) __builtin_trap();
                if (r != VideoFrame::Read && !(bitmap == before)) __builtin_trap();
                if (r == VideoFrame::End && i < info.frameCount && i >= 0 && info.rawRead) __builtin_trap();
            } catch (const Failure&) {
                if (!(bitmap == before)) __builtin_trap();  // a failed read leaves the frame
            }
        }
    }
    return 0;
}
