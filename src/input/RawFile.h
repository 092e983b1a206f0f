#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "input/Debayer.h"
#include "state/Bitmap24.h"
#include "state/Image48.h"

namespace corvane {

struct Context;

// Camera RAW files (.nef .crw .cr2 .mrw .dng .arw and whatever else LibRaw knows),
// decoded with LibRaw from the file held in memory. Samples are the sensor's own
// levels: the black level is taken off, nothing is scaled, no white balance, no colour
// matrix and gamma 1 — the largest sample tells the display scale.

// The sensor's Bayer mosaic, cropped to the visible area and turned upright.
struct RawMosaic {
    int width = 0;   // after the orientation (90 and 270 degrees swap the sides)
    int height = 0;
    int orientation = 0;  // degrees clockwise the picture was turned: 0, 90, 180 or 270
    BayerPattern pattern = BayerPattern::BG;  // the colours of (0, 0) and (1, 0) of the upright mosaic
    uint16_t highest = 0;
    std::vector<uint16_t> samples;  // width × height, row by row from the top
};

// How a frame is made.
struct RawOptions {
    // "Debayer RAW-DLSR": the mosaic goes through Debayerhi with LibRaw's pattern; a file
    // without a 2 × 2 Bayer mosaic (X-Trans, linear DNG, …) is still demosaiced by LibRaw.
    bool ownDebayer = false;
    bool greenOnly = false;  // Debayerhi leaves red and blue at 0 (alignment)
    bool halfSize = false;   // LibRaw's quick half-size picture (previews)
    // Asked while LibRaw decodes; true ends the decoding with "LOADING WAS ABORTED!".
    std::function<bool()> cancelled;
};

// What DecodeRaw made.
struct RawInfo {
    int width = 0;  // after the orientation
    int height = 0;
    int orientation = 0;
    bool debayered = false;  // the mosaic went through Debayerhi (else LibRaw demosaiced)
    BayerPattern pattern = BayerPattern::BG;  // of the mosaic, when debayered
    uint16_t highest = 0;    // the largest sample of the frame
};

// Decodes the mosaic only. Throws Failure like DecodeRaw; a file without a 2 × 2 Bayer
// mosaic of red, green and blue gives "… has no Bayer mosaic".
RawMosaic DecodeRawMosaic(const uint8_t* data, size_t size, const std::string& name = "(memory)");

// Decodes a RAW file into `out` (24-bit: each sample as value / s, s = P / 256 with P
// the power of two not below the largest sample) and `wide` (when given; rebuilt at
// (width + 1) × (height + 1), zero-filled, red, green and blue as 16-bit samples).
// With ownDebayer the mosaic is first written as grey, then Debayerhi replaces what it
// visits (all but a border of 2 to 3 pixels). Throws Failure leaving `out` and `wide`
// unchanged: "File error" for what LibRaw cannot open or a size beyond the pixel limit,
// "Information" with "Error in data file for RAW image. Error code=" + code for data
// LibRaw cannot decode, and "LOADING WAS ABORTED!" when `cancelled` said so. LibRaw
// never prints anything.
RawInfo DecodeRaw(const uint8_t* data, size_t size, const RawOptions& options, Bitmap24& out, Image48* wide,
                  const std::string& name = "(memory)");

// The same for a file.
RawInfo ReadRaw(const std::filesystem::path& path, const RawOptions& options, Bitmap24& out, Image48* wide);

// Frame i of a RAW source into FrameBitmap and WideFrame with "Debayer RAW-DLSR"
// (`Pure_RAWDSLR`) deciding who demosaics; the debayer pattern (`debayergroup`) follows
// the file's mosaic. Status "Loading RAW: " + file name. Records the frame's size and
// largest sample (sampleMax). Throws Failure like DecodeRaw; the frame is then left as
// it was.
void ReadRawFrame(Context& ctx, int i);

// The decoding the controls ask for ("Debayer RAW-DLSR ", green only while aligning);
// without a cancel, which only the thread that owns the flag may add.
RawOptions RawOptionsOf(const Context& ctx);

// What a decoded RAW frame leaves in the state: its levels and, when it was debayered
// here, its pattern (−1: none).
void TakeRawFrame(Context& ctx, int highest, int pattern);

// The open dialog's picture of a RAW file.
struct RawPreview {
    int width = 0, height = 0;     // of the RAW picture, after the orientation
    std::vector<uint8_t> jpeg;     // the embedded JPEG thumbnail, empty when there is none
    Bitmap24 bitmap;               // an embedded bitmap thumbnail
};

// Reads the size and the embedded thumbnail (JPEG or 8-bit RGB bitmap) without
// decoding the RAW data. Throws Failure("File error", …) for a file LibRaw cannot open.
RawPreview ReadRawThumbnail(const std::filesystem::path& path);
// The same for a file already in memory; `name` names it in messages.
RawPreview DecodeRawThumbnail(const uint8_t* data, size_t size, const std::string& name);

// The scale of a JPEG thumbnail in the preview: 8 from 5120 pixels wide, 4 from 2560,
// 2 above 1279, else 1.
int RawThumbnailScale(int thumbnailWidth);

}  // namespace corvane
