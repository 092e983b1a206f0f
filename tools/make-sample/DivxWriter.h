#pragma once
#include <filesystem>
#include <memory>

#include "Synth.h"

namespace corvane::sample {

// Writes an AVI of MPEG-4 Part 2 video (FourCC "DIVX") through FFmpeg's "mpeg4" encoder
// at a fixed quantiser, as webcam captures were commonly saved: an intra frame every
// `kKeyInterval` frames, predicted frames between them, no B-frames. Frames are encoded
// as YUV 4:2:0 in the limited (16..235) range; grey frames get neutral chroma. The file is
// written to a temporary name and renamed into place by close(); throws Failure when the
// encoder or the file fails.
class DivxWriter {
public:
    static constexpr int kKeyInterval = 12;
    static constexpr int kMinQuantiser = 2;
    static constexpr int kMaxQuantiser = 31;

    DivxWriter(const std::filesystem::path& path, int width, int height, double fps, int quantiser, bool grey);
    ~DivxWriter();
    DivxWriter(const DivxWriter&) = delete;
    DivxWriter& operator=(const DivxWriter&) = delete;

    // Encodes the next frame (samples on the 0..255 scale, rounded and clamped).
    void add(const RgbImage& frame);
    // Flushes the encoder, writes the index and renames the file into place.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::sample
