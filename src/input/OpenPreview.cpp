#include "input/OpenPreview.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <system_error>

#include "input/BmpFile.h"
#include "input/FitsFile.h"
#include "input/JpegFile.h"
#include "input/PngFile.h"
#include "input/SerFile.h"
#include "input/SourceTypes.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "state/ProcessingState.h"
#include "state/Rounding.h"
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

// Grey levels stretched between the lowest and highest value, as the FITS frame reader
// draws them.
FilePreview PreviewFits(const fs::path& path) {
    const FitsImage img = ReadFitsImage(path, true);
    double lo = img.data[0][0], hi = lo;
    for (int x = 0; x < img.width; ++x)
        for (int y = 0; y < img.height; ++y) {
            lo = std::min<double>(lo, img.data[x][y]);
            hi = std::max<double>(hi, img.data[x][y]);
        }
    // Values are finite but may lie far outside int32 (BITPIX -32); the frame reader
    // saturates them the same way.
    auto saturated = [](double v) {
        return static_cast<int32_t>(std::clamp(RoundEven(v), -2147483648.0, 2147483647.0));
    };
    const int32_t min = saturated(lo), max = saturated(hi);
    const double range = static_cast<double>(max) - min + 1;
    FilePreview p;
    p.bitmap.resize(img.width, img.height);
    for (int y = 0; y < img.height; ++y) {
        uint8_t* out = p.bitmap.row(y);
        for (int x = 0; x < img.width; ++x, out += 3) {
            const double level = RoundEven((img.data[x][y] - static_cast<double>(min)) / range * 255);
            out[0] = out[1] = out[2] = static_cast<uint8_t>(std::clamp(level, 0.0, 255.0));
        }
    }
    p.info = SizeText(img.width, img.height) + " pixels " + std::to_string(img.bitpix) +
             "bits, lo:" + std::to_string(min) + " hi:" + std::to_string(max);
    return p;
}

// Frame 0, each sample scaled by the smallest power of two at or above the frame's
// largest sample, as the SER frame reader draws it (without debayering).
FilePreview PreviewSer(const fs::path& path) {
    SerReader ser;
    ser.open(path);
    const int w = ser.header().width, h = ser.header().height;
    const bool colour = ser.channels() == 3;
    T2d_Varray plane;
    Image48 rgb;
    const double max = ser.readFrame(0, plane, colour ? &rgb : nullptr);
    double scale = 1;
    while (scale < max) scale *= 2;
    auto level = [f = 255.0 / (scale + 1)](double v) {
        return static_cast<uint8_t>(Clamp<int32_t>(RoundInt(v * f), 0, 255));
    };
    FilePreview p;
    p.bitmap.resize(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* out = p.bitmap.row(y);
        for (int x = 0; x < w; ++x, out += 3) {
            if (colour) {
                const uint16_t* in = rgb.pixel(x, y);
                out[0] = level(in[2]), out[1] = level(in[1]), out[2] = level(in[0]);
            } else {
                out[0] = out[1] = out[2] = level(plane[x][y]);
            }
        }
    }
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
    if (type == kTypeTiff) return {{}, "TIFF: no preview", {}};
    if (type == kTypeRaw) return {{}, "RAW: no preview", {}};
    try {
        switch (type) {
            case kTypeVideo: return PreviewVideo(path);
            case kTypeBmp: return PreviewBmp(path);
            case kTypeFits: return PreviewFits(path);
            case kTypeJpeg: return PreviewJpeg(path);
            case kTypePng: return PreviewPng(path);
            case kTypeSer: return PreviewSer(path);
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
