/*
 * Turns pictures from PNG files or a video into grey Planes, each pixel becoming the mean of its
 * three colour samples on the 0..255 scale. ReadGreyPng sends 8-bit PNGs through the bitmap and
 * rebuilds 16-bit samples from the reader's wide image. LoadFrames reads either a folder of PNGs
 * or a video and returns only the requested frames, keyed by frame number.
 */
#include "Inputs.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "input/PngFile.h"
#include "input/VideoSource.h"
#include "state/Image48.h"

namespace corvane::bench {

Plane GreyFromBitmap(const Bitmap24& bitmap) {
    Plane p(bitmap.width(), bitmap.height());
    for (int y = 0; y < bitmap.height(); ++y) {
        const uint8_t* row = bitmap.row(y);
        for (int x = 0; x < bitmap.width(); ++x)
            p.at(x, y) = (row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3.0;
    }
    return p;
}

Plane ReadGreyPng(const std::filesystem::path& path) {
    Bitmap24 bitmap;
    Image48 wide;
    const PngInfo info = ReadPng(path, bitmap, &wide);
    if (info.bitDepth != 16) return GreyFromBitmap(bitmap);
    // The reader gives high byte × 255 + low byte; w + ⌊w / 255⌋ restores the sample to
    // within one unit of 65535.
    Plane p(info.width, info.height);
    for (int y = 0; y < info.height; ++y) {
        const uint16_t* row = wide.row(y);
        for (int x = 0; x < info.width; ++x) {
            double sum = 0.0;
            for (int c = 0; c < 3; ++c) sum += row[3 * x + c] + row[3 * x + c] / 255;
            // Dividing the three-sample sum by 3 × 257 maps 65535 to 255, so 16-bit pictures land
            // on the same scale as 8-bit ones.
            p.at(x, y) = sum / (3.0 * 257.0);
        }
    }
    return p;
}

std::map<int, Plane> LoadFrames(const std::filesystem::path& source, const std::vector<int>& wanted) {
    // A set drops duplicate requests and orders the frames ascending.
    const std::set<int> want(wanted.begin(), wanted.end());
    std::map<int, Plane> frames;
    if (std::filesystem::is_directory(source)) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(source))
            if (entry.is_regular_file() && entry.path().extension() == ".png") files.push_back(entry.path());
        // Frame f is the f-th PNG in sorted path order, so file names must sort in frame order.
        std::sort(files.begin(), files.end());
        for (int f : want) {
            // A frame number outside the folder's file count throws, rather than returning fewer
            // frames.
            if (f < 0 || f >= static_cast<int>(files.size()))
                throw std::runtime_error("frame " + std::to_string(f) + " is not in " + source.string());
            frames[f] = ReadGreyPng(files[static_cast<size_t>(f)]);
        }
        return frames;
    }
    VideoSource video;
    video.open(source);
    Bitmap24 bitmap;
    // The largest wanted frame bounds the decode, and an empty request decodes nothing.
    const int last = want.empty() ? -1 : *want.rbegin();
    for (int f = 0; f <= last; ++f) {
        // Reading every frame in order stays on the decoder's fast path.
        if (video.read(f, bitmap, nullptr) != VideoFrame::Read)
            throw std::runtime_error("frame " + std::to_string(f) + " of " + source.string() + " cannot be read");
        // Frames that were not requested are decoded and then discarded.
        if (want.count(f)) frames[f] = GreyFromBitmap(bitmap);
    }
    return frames;
}

}  // namespace corvane::bench
