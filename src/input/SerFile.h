#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "state/Image48.h"
#include "state/T2d_Varray.h"

namespace corvane {

struct Context;

// The fields of a SER header that are used (178 bytes, little-endian integers).
struct SerHeader {
    int32_t colourCode = 0;     // < 8 monochrome; 8..11 Bayer RG, GR, GB, BG; 100/101 RGB/BGR
    int32_t byteOrder = 0;      // 1: every 16-bit sample is byte-swapped before use
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerSample = 0;  // 8, or 9..16 in two bytes
    int32_t frameCount = 0;     // as the header says
};

// A SER file kept open between reads. Frames are read with positioned reads into a
// reusable buffer: nothing is allocated per frame once the first frame was read.
class SerReader {
public:
    SerReader() = default;
    ~SerReader();
    SerReader(const SerReader&) = delete;
    SerReader& operator=(const SerReader&) = delete;

    // Opens the file and checks the header against the file's length. Throws Failure
    // (with a clear text) for a file that is not usable; a file shorter than its header
    // promises opens with the frames that are whole (truncated() tells).
    void open(const std::filesystem::path& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }

    const SerHeader& header() const { return header_; }
    int frameCount() const { return frames_; }    // whole frames in the file
    bool truncated() const { return frames_ < header_.frameCount; }
    int channels() const;                          // 3 for the RGB codes, else 1
    // 9..15 bits: whether samples sit in the top bits of their word (decided from the
    // first frames when the file is opened: a sample ≥ 2^bits means top-aligned).
    bool topAligned() const { return topAligned_; }

    // Reads frame i (0 ≤ i < frameCount) into `plane` (width × height, [x][y]; resized
    // only when the size differs) as sample values; for RGB files the luminance-free
    // channels go to `rgb` when given. Returns the largest sample. Throws Failure on a
    // read error.
    float readFrame(int i, T2d_Varray& plane, Image48* rgb = nullptr);


private:
    int fd_ = -1;
    std::filesystem::path path_;
    SerHeader header_;
    int frames_ = 0;
    bool topAligned_ = true;
    std::vector<uint8_t> buffer_;
};

// Writes a SER file frame by frame (tests and the sample generator): 8-bit samples when
// bits == 8, else little-endian 16-bit words holding the samples in their low `bits` bits
// (or shifted to the top when `topAligned`). The frame count is written by close(), which
// renames the temporary file into place; throws Failure on write errors.
class SerWriter {
public:
    SerWriter(const std::filesystem::path& path, int width, int height, int bits, int colourCode, bool topAligned = false);
    ~SerWriter();
    SerWriter(const SerWriter&) = delete;
    SerWriter& operator=(const SerWriter&) = delete;
    // One frame of width × height samples (× 3 for the RGB colour codes), row by row.
    void add(const uint16_t* samples);
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The SER source of a selection: opens the file, sets the frame size and count, the
// debayer pattern and "Use Debayer" from the colour code, and reads frame 0.
// Returns false after telling the user when the file cannot be used.
bool OpenSer(Context& ctx, const std::string& path);

// Reads frame i (ignored when i is not below the frame count) into FloatFrame and a grey
// preview into FrameBitmap (v / (P + 1) × 255, P the power of two at or above the frame's
// largest sample), channel green, debayered when "Use Debayer" is on.
void ReadSerFrame(Context& ctx, int i);

}  // namespace corvane
