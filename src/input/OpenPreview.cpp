#include "input/OpenPreview.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <system_error>

#include "input/BmpFile.h"
#include "input/FitsFile.h"
#include "input/JpegFile.h"
#include "input/PngFile.h"
#include "input/RawFile.h"
#include "input/SerFile.h"
#include "input/SourceTypes.h"
#include "input/TiffFile.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "state/ProcessingState.h"
#include "state/TextUtil.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// A JPEG is decoded reduced (1/2, 1/4, 1/8) while its long side stays at least this
// long: plenty for a preview box, and up to 64 times less work on camera pictures.
constexpr int kJpegPreviewSide = 640;

// A frame whose sample holds no data is skipped; the preview gives up after this many.
constexpr int kVideoFramesTried = 16;

std::string SizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

std::string ImageLine(int w, int h, bool sixteenBit) {
    return "Image :" + SizeText(w, h) + (sixteenBit ? " 16 bit" : " 8 bit");
}

// The frame size from a JPEG's SOF segment without decoding; false when the markers
// before it cannot be followed.
bool JpegFrameSize(const std::string& bytes, int& w, int& h) {
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    size_t p = 2;
    while (p + 4 <= n) {
        if (d[p] != 0xFF) return false;
        const uint8_t m = d[p + 1];
        if (m == 0xFF) { ++p; continue; }  // fill byte
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) { p += 2; continue; }  // no length
        if (m == 0xDA || m == 0xD9) return false;  // scan or end before a frame header
        const size_t len = static_cast<size_t>(d[p + 2]) << 8 | d[p + 3];
        if (len < 2) return false;
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            if (len < 7 || p + 9 > n) return false;
            h = d[p + 5] << 8 | d[p + 6];
            w = d[p + 7] << 8 | d[p + 8];
            return true;
        }
        p += 2 + len;
    }
    return false;
}

FilePreview PreviewJpeg(const fs::path& path) {
    const std::string bytes = ReadWholeFile(path);
    int w = 0, h = 0;
    int denom = 1;
    if (JpegFrameSize(bytes, w, h))
        while (denom < 8 && std::max(w, h) / (denom * 2) >= kJpegPreviewSide) denom *= 2;
    FilePreview p;
    DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), p.bitmap, denom);
    if (denom == 1) w = p.bitmap.width(), h = p.bitmap.height();
    p.info = ImageLine(w, h, false);
    return p;
}

// The RAW file's embedded thumbnail, a JPEG decoded reduced by its width (RawThumbnailScale);
// without a usable thumbnail, LibRaw's quick half-size picture. The line tells the size
// of the RAW picture itself.
FilePreview PreviewRaw(const fs::path& path) {
    // RAW files run to tens of megabytes: read once for the thumbnail and the picture.
    const std::string file = ReadWholeFile(path);
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    RawPreview thumb = DecodeRawThumbnail(data, file.size(), path.string());
    FilePreview p;
    p.info = "Image :" + SizeText(thumb.width, thumb.height) + " RAW";
    if (!thumb.jpeg.empty()) {
        const std::string bytes(thumb.jpeg.begin(), thumb.jpeg.end());
        int w = 0, h = 0;
        const int denom = JpegFrameSize(bytes, w, h) ? RawThumbnailScale(w) : 1;
        try {
            DecodeJpeg(thumb.jpeg.data(), thumb.jpeg.size(), p.bitmap, denom);
            return p;
        } catch (const Failure&) {
            // A broken thumbnail: the picture itself is shown instead.
        }
    } else if (!thumb.bitmap.empty()) {
        p.bitmap = std::move(thumb.bitmap);
        return p;
    }
    RawOptions quick;
    quick.halfSize = true;
    DecodeRaw(data, file.size(), quick, p.bitmap, nullptr, path.string());
    return p;
}

FilePreview PreviewPng(const fs::path& path) {
    FilePreview p;
    const PngInfo info = ReadPng(path, p.bitmap, nullptr);
    p.info = ImageLine(info.width, info.height, info.bitDepth == 16);
    return p;
}

FilePreview PreviewBmp(const fs::path& path) {
    FilePreview p;
    ReadBmp(path, p.bitmap);
    p.info = ImageLine(p.bitmap.width(), p.bitmap.height(), false);
    return p;
}

// "Image :640x480 hi value :4000": the largest sample on the file's own scale.
FilePreview PreviewTiff(const fs::path& path) {
    FilePreview p;
    const TiffInfo info = ReadTiff(path, p.bitmap, nullptr, false);
    p.info = "Image :" + SizeText(info.width, info.height) + " hi value :" + std::to_string(info.highest);
    return p;
}

FilePreview PreviewFits(const fs::path& path) {
    const FitsImage img = ReadFitsImage(path, true);
    FitsGreyView view = MakeFitsGreyView(img, img.height);
    FilePreview p;
    p.bitmap = std::move(view.bitmap);
    p.info = SizeText(img.width, img.height) + " pixels " + view.sampleInfo;
    return p;
}

// Frame 0 as the SER frame reader draws it (without debayering).
FilePreview PreviewSer(const fs::path& path) {
    SerReader ser;
    ser.open(path);
    const int w = ser.header().width, h = ser.header().height;
    const bool colour = ser.channels() == 3;
    T2d_Varray plane;
    Image48 rgb;
    const double max = ser.readFrame(0, plane, colour ? &rgb : nullptr);
    FilePreview p;
    p.bitmap.resize(w, h);
    DrawSerPreview(plane, colour ? &rgb : nullptr, max, p.bitmap);
    p.info = ImageLine(w, h, ser.header().bitsPerSample > 8);
    return p;
}

FilePreview PreviewVideo(const fs::path& path) {
    VideoSource video;
    video.open(path);
    const VideoInfo& info = video.info();
    const bool mpeg = !EndsWithNoCase(path.string(), ".avi");
    std::error_code ec;
    const uintmax_t bytes = fs::file_size(path, ec);
    FilePreview p;
    p.info = VideoPreviewLine(info, mpeg, ec ? 0 : bytes);
    if (p.info == kTooManyMpegFramesLine) return p;
    for (int i = 0; i < std::min(info.frameCount, kVideoFramesTried); ++i) {
        const VideoFrame r = video.read(i, p.bitmap, nullptr);
        if (r == VideoFrame::Read) return p;
        if (r == VideoFrame::End) break;
    }
    p.bitmap = {};
    p.info = kCannotLoadLine;
    p.detail = "No frame of the video holds a picture";
    return p;
}

}  // namespace

std::string MegabytesText(uintmax_t bytes) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(bytes) / 1048576.0,
                                 std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

std::string VideoPreviewLine(const VideoInfo& info, bool mpeg, uintmax_t fileBytes) {
    if (mpeg && info.frameCount > MaxFrames) return kTooManyMpegFramesLine;
    const std::string frames = SizeText(info.width, info.height) + " fr:" + std::to_string(info.frameCount) +
                               " " + info.codecText;
    if (info.sixteenBit) return "HI-AVI:" + frames;
    return "size:" + frames + " " + MegabytesText(fileBytes) + "Mb";
}

FilePreview PreviewFile(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return {};
    const std::string name = path.string();
    const SourceType type = TypeFromExtension(name);
    if (type == kTypeUnknown || type == kTypeFrameList) return {};
    try {
        switch (type) {
            case kTypeVideo: return PreviewVideo(path);
            case kTypeBmp: return PreviewBmp(path);
            case kTypeFits: return PreviewFits(path);
            case kTypeJpeg: return PreviewJpeg(path);
            case kTypePng: return PreviewPng(path);
            case kTypeTiff: return PreviewTiff(path);
            case kTypeSer: return PreviewSer(path);
            case kTypeRaw: return PreviewRaw(path);
            default: return {};
        }
    } catch (const Failure& f) {
        return {{}, kCannotLoadLine, f.text()};
    } catch (const std::bad_alloc&) {
        return {{}, kCannotLoadLine, "Not enough memory for the preview"};
    } catch (const std::exception& e) {
        return {{}, kCannotLoadLine, e.what()};
    }
}

}  // namespace corvane
