// The body of the video reader targets: the input becomes one file of the private folder
// (FFmpeg opens files by name), which is opened, and its first and last frames and a few
// chosen by the input's bytes are read, decoded and as stored samples. The file is
// rewritten for every input and removed when the input is done.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "input/VideoSource.h"
#include "state/Failure.h"

namespace corvane::fuzz {

// `name` is the file's name in the folder; its extension picks the reader's path (".avi"
// takes only AVI files, anything else whatever FFmpeg recognises, numbered by time).
inline int FuzzVideoFile(const PrivateFolder& folder, const char* name, const uint8_t* data, size_t size) {
    const fs::path path = folder / name;
    const RemoveOnExit cleanup({path});
    if (!folder.write(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    const bool aviName = path.extension() == ".avi";

    VideoSource video;
    try {
        video.open(path);
    } catch (const Failure&) {
        if (video.isOpen()) __builtin_trap();
        return 0;
    }
    const VideoInfo& info = video.info();
    if (info.width <= 0 || info.height <= 0 || info.width > 65535 || info.height > 65535) __builtin_trap();
    if (info.frameCount < 0 || info.codecText.size() != 8 || !(info.framesPerSecond > 0)) __builtin_trap();
    // Frames are read without a decoder only from AVI files.
    if (info.rawRead && !aviName) __builtin_trap();

    Bitmap24 bitmap;
    Image48 wide;
    const int last = info.frameCount - 1;
    const int chosen = size > 8 ? static_cast<int>(data[size - 1] % (int64_t{info.frameCount} + 2)) : 1;
    const int picks[] = {0, last, chosen, 1, 0, -1, info.frameCount};
    for (int i : picks) {
        for (bool stored : {false, true}) {
            const Bitmap24 before = bitmap;
            try {
                const VideoFrame r = stored ? video.readStored(i, bitmap) : video.read(i, bitmap, &wide);
                if (r == VideoFrame::Read && bitmap.empty()) __builtin_trap();
                if (r != VideoFrame::Read && !(bitmap == before)) __builtin_trap();
                if (r == VideoFrame::End && i < info.frameCount && i >= 0 && info.rawRead) __builtin_trap();
                if (r != VideoFrame::End && i >= info.frameCount) __builtin_trap();
            } catch (const Failure&) {
                if (!(bitmap == before)) __builtin_trap();  // a failed read leaves the frame
            }
        }
    }
    return 0;
}

}  // namespace corvane::fuzz
