#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "state/Bitmap24.h"

namespace corvane {

// The codecs a registered or integrated video can be written with, as the codec list
// offers them: the first entry is uncompressed 24-bit frames, then the codes of the
// lossless codecs (FFV1, HFYU, ULRG) and MJPG, each only when this FFmpeg can encode it.
// An entry's first four characters are its code.
std::vector<std::string> VideoCodecItems();

// The four-character code of a codec list entry; "" for the first (uncompressed) one.
std::string VideoCodecCode(const std::vector<std::string>& items, int index);

// Writes an AVI of 24-bit frames through FFmpeg's AVI muxer: uncompressed bottom-up
// BGR rows padded to 4 bytes (code ""), or a codec by its four-character code.
// The file is written under a temporary name in the target folder and renamed into
// place by close(); a writer destroyed or abandoned before close() removes it, so a
// failed or cancelled write leaves an earlier file of that name untouched.
// Failures throw Failure titled "AVI error" with the video messages ("Failed to create
// AVI file", "Failed to create AVI stream", "Cannot make compressed stream. ", "Failed to
// set AVI stream format", "Failed to add frame to AVI"), FFmpeg's reason appended.
class VideoWriter {
public:
    // `rate` frames per second; `quality` 0..10000 (used by MJPG only).
    VideoWriter(const std::filesystem::path& path, int width, int height, int rate, const std::string& code,
                int quality);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Adds the next frame; its size must be the video's.
    void add(const Bitmap24& frame);
    // Finishes the file and renames it into place.
    void close();
    // Stops and removes the temporary file.
    void abandon();
    int frames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
