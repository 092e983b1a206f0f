#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "state/Bitmap24.h"
#include "state/Image48.h"

namespace corvane {

// What a video file is.
struct VideoInfo {
    int width = 0;
    int height = 0;
    int frameCount = 0;        // frames in the file (before any processing limit)
    int claimedFrames = 0;     // > frameCount: the header's count of a file that ends early
    double framesPerSecond = 0;
    std::string codecText;     // handler + type codes, 8 characters (e.g. "DIVXvids")
    bool sixteenBit = false;   // 16-bit grey/48-bit RGB or packed 12-bit raw frames
    bool rawRead = false;      // "K3CC" or "Y800": frames read without a decoder
    bool lossy = false;        // a lossy codec (DivX, MPEG, H.264, MJPEG, …): block artefacts are likely
};

enum class VideoFrame { Read, Dropped, End };

// An AVI or MPEG file read through FFmpeg (libavformat, libavcodec, libswscale). Frame i
// can be asked for in any order; reading on from the last frame read is the fast path
// (no seek), so frame loops run at decoding speed. The file stays open between reads.
class VideoSource {
public:
    VideoSource();
    ~VideoSource();
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // Opens the file. Throws Failure with the messages of the AVI reader ("Failed to open
    // AVI file: … ERROR", "Failed to open AVI stream", "Failed to start AVI decompression,
    // codec:" + codecText, …) mapped from what FFmpeg reports, titled "AVI error" for an
    // AVI file (or one named ".avi") and "Video error" for other containers. A frame size
    // beyond the still readers' limits (ImageLimits.h), or a raw frame larger than the
    // whole file, is refused here ("Failed to get AVI stream info: …"), before any frame
    // buffer exists.
    void open(const std::filesystem::path& path);
    void close();
    bool isOpen() const;
    const std::filesystem::path& path() const;
    const VideoInfo& info() const;

    // Reads frame i into `bitmap` (24-bit BGR, top row first; Y800 rows in file order
    // flipped) and, for 16-bit sources, the samples into `wide` (16-bit grey: green
    // position; 48-bit: R, G, B). Dropped: the frame's sample holds no data (bitmap
    // unchanged). End: i is past the last frame. Throws Failure on a decoding error
    // ("Failed to decompress AVI frame").
    VideoFrame read(int i, Bitmap24& bitmap, Image48* wide);

    // Reads frame i's sample as it is stored, without decoding, its bytes taken as 8-bit
    // grey values (blue = green = red), width per row from the top row down; a short
    // sample leaves the remaining pixels black. This is the mosaic read when "Use
    // Debayer" is on. Dropped and End as for read(); throws Failure ("Failed to read AVI
    // frame") when the sample cannot be read.
    VideoFrame readStored(int i, Bitmap24& bitmap);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Unpacks one row of packed 12-bit samples (3 bytes → 2 samples: b0·256 + (b1 & 0xF0)
// and b2·256 + (b1 & 0x0F)·16; an odd last sample is its little-endian word with the low
// four bits cleared).
void Unpack12(const uint8_t* packed, int samples, uint16_t* out);

// Writes an uncompressed AVI (BGR24, or 8-bit grey as "Y800" when `grey`) frame by frame,
// for tests and the sample generator. A dropped frame is an empty chunk. The file is
// written to a temporary name and renamed into place by close(); throws Failure on
// write errors.
class AviWriter {
public:
    AviWriter(const std::filesystem::path& path, int width, int height, double fps, bool grey);
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;
    void add(const Bitmap24& frame);
    void addDropped();
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
