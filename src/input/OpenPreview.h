#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "input/VideoSource.h"
#include "state/Bitmap24.h"

namespace corvane {

// What the open dialog shows for the highlighted file.
struct FilePreview {
    Bitmap24 bitmap;     // the first frame, 24-bit; empty when nothing was decoded. Large
                         // JPEGs are decoded reduced, so this may be smaller than the image.
    std::string info;    // the information line under the preview
    std::string detail;  // why the file could not be loaded (the reader's message), else empty
};

inline constexpr const char* kCannotLoadLine = "FILE CANNOT BE LOADED !";
inline constexpr const char* kTooManyMpegFramesLine = "Too many frames in the MPG";

// Decodes the first frame of a file offered by the frame-selection dialog and builds the
// line of information by the file's type (from its extension):
//   AVI, MPEG       "size:640x480 fr:200 DIBvids 12.34Mb" ("HI-AVI:640x480 fr:200 Y16 vids"
//                   for 16-bit video; an MPEG of 50001 frames or more only gets
//                   "Too many frames in the MPG")
//   FITS            "640x480 pixels 16bits, lo:12 hi:4000"
//   PNG, BMP, JPEG, SER  "Image :640x480 8 bit" (or "16 bit")
//   TIFF            "Image :640x480 hi value :4000" (the largest sample)
//   RAW             "Image :6000x4000 RAW" with the embedded thumbnail (a JPEG decoded
//                   at 1/8 from 5120 pixels wide, 1/4 from 2560, 1/2 above 1279), or
//                   LibRaw's half-size picture when the file has none
// Folders, frame lists and unknown types give an empty preview. Never throws: a file that cannot be read gives "FILE CANNOT BE LOADED !"
// with the reader's message in `detail`.
FilePreview PreviewFile(const std::filesystem::path& path);

// The information line of a video file.
std::string VideoPreviewLine(const VideoInfo& info, bool mpeg, uintmax_t fileBytes);

// A file size in megabytes of 1 048 576 bytes with two decimals and a point ("12.34"),
// whatever the locale.
std::string MegabytesText(uintmax_t bytes);

}  // namespace corvane
