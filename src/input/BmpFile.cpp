/*
 * Reads Windows and OS/2 BMP files into a Bitmap24 of B, G, R pixels, and writes 24-bit
 * uncompressed ones. ParseHeader reads the header variant, sizes, bit count and compression into a
 * Header. It refuses a file whose colour table or uncompressed pixels would lie past its end, so
 * DecodeRows reads without further bounds checks. A run-length stream is only checked for
 * plausibility there and is then checked byte by byte by DecodeRle as it walks it. DecodeBmp picks
 * DecodeRows or DecodeRle, and WriteBmp24 writes a bottom-up BI_RGB file through
 * WriteFileAtomically.
 */
#include "input/BmpFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "input/ImageLimits.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"

namespace corvane {
namespace {

constexpr const char* kTitle = "File error";

// The compression codes of the Windows info header, from BI_RGB to BI_ALPHABITFIELDS.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiJpeg = 4;
constexpr uint32_t kBiPng = 5;
constexpr uint32_t kBiAlphaBitfields = 6;

// The sizes of BITMAPFILEHEADER (14), BITMAPCOREHEADER (12) and BITMAPINFOHEADER (40).
constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;

// Little-endian readers; the caller has checked that the bytes exist.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Throws with the file name and the reason; it never returns.
[[noreturn]] void Fail(const std::string& name, const std::string& why) {
    throw Failure(kTitle, "Cannot read bitmap " + name + ": " + why);
}

// One colour channel described by a bit mask, scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;  // mask >> shift

    // shift is the position of the mask's lowest set bit, and max is the value of a full field. A
    // zero mask leaves both at 0.
    explicit Channel(uint32_t m = 0) : mask(m) {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            max = mask >> shift;
        }
    }
    // Scales the field to 0..255 with rounding. With mask 0x7C00 (shift 10, max 31), 31 gives 255
    // and 16 gives (4080 + 15) / 31 = 132.
    uint8_t operator()(uint32_t value) const {
        if (max == 0) return 0;
        const uint64_t v = (value & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

// What ParseHeader has checked: sizes, bit count, compression, palette position and pixel offset.
struct Header {
    int64_t width = 0;
    int64_t height = 0;  // always positive here
    // True when the file's height was negative, meaning rows are stored top row first.
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = kBiRgb;
    uint32_t masks[3] = {0, 0, 0};  // red, green, blue
    bool hasMasks = false;
    // Where the colour table starts, after the header and any separate masks. Entries are 3 bytes
    // in OS/2 1.x files and 4 otherwise.
    size_t paletteOffset = 0;
    size_t paletteEntrySize = 4;
    uint64_t paletteCount = 0;
    uint64_t pixelOffset = 0;
};

using Palette = std::array<std::array<uint8_t, 3>, 256>;  // B, G, R; unused entries black

// Bits per row, rounded up to 32: width 5 at 24 bits takes 16 bytes, and width 3 at 1 bit takes 4.
uint64_t RowBytes(const Header& h) { return (static_cast<uint64_t>(h.width) * h.bitCount + 31) / 32 * 4; }

// A run-length stream paints at most 255 pixels with a run of two bytes; end-of-line,
// delta and end-of-bitmap codes leave what they skip in the background colour, so a few
// bytes can describe any size. Up to the processing limit's area that is taken as it
// comes (the picture costs what a frame costs), but a larger picture must be one its
// runs could paint: otherwise a file of a kilobyte would ask for gigabytes.
bool RleCanPaint(const Header& h, uint64_t streamBytes) {
    const int64_t pixels = h.width * h.height;
    // Two bytes paint at most 255 pixels, so above kLargeImagePixels a 1024-byte stream may
    // describe up to 130560 pixels.
    return pixels <= kLargeImagePixels || static_cast<uint64_t>(pixels) <= streamBytes / 2 * 255;
}

Header ParseHeader(const uint8_t* data, size_t size, const std::string& name) {
    // Needs 18 bytes: the file header and the info header's size field.
    if (size < kFileHeaderSize + 4) Fail(name, "the file is too short (" + std::to_string(size) + " bytes)");
    if (data[0] != 'B' || data[1] != 'M') Fail(name, "not a BMP file");

    Header h;
    // bfOffBits; a value of 0 is replaced below by the end of the colour table.
    h.pixelOffset = Le32(data + 10);
    const uint32_t infoSize = Le32(data + kFileHeaderSize);
    const uint8_t* info = data + kFileHeaderSize;
    // The whole info header must lie inside the file; size − 14 cannot wrap since size ≥ 18.
    if (infoSize > size - kFileHeaderSize)
        Fail(name, "the header is truncated");

    if (infoSize == kCoreHeaderSize) {
        // OS/2 1.x: 16-bit sizes, 3-byte palette entries, no compression.
        h.width = Le16(info + 4);
        h.height = Le16(info + 8);
        h.bitCount = Le16(info + 10);
        h.paletteEntrySize = 3;
    } else if (infoSize == 16 || infoSize == 64) {
        // OS/2 2.x: the Windows layout, possibly cut after the bit count.
        h.width = static_cast<int32_t>(Le32(info + 4));
        h.height = static_cast<int32_t>(Le32(info + 8));
        h.bitCount = Le16(info + 14);
        // A 16-byte header ends after the bit count, so compression stays BI_RGB and the palette
        // count stays 0.
        if (infoSize == 64) {
            h.compression = Le32(info + 16);
            // Values 3 and 4 mean Huffman 1D and RLE24 here, which nobody writes.
            if (h.compression > kBiRle4)
                Fail(name, "unsupported OS/2 compression " + std::to_string(h.compression));
            // Colours used; 0 means a full table.
            h.paletteCount = Le32(info + 32);
        }
    } else if (infoSize >= kInfoHeaderSize) {
        h.width = static_cast<int32_t>(Le32(info + 4));
        h.height = static_cast<int32_t>(Le32(info + 8));
        h.bitCount = Le16(info + 14);
        h.compression = Le32(info + 16);
        h.paletteCount = Le32(info + 32);
    } else {
        Fail(name, "unknown header size " + std::to_string(infoSize));
    }

    // A height of −480 gives 480 rows stored top row first.
    if (h.height < 0) {
        h.height = -h.height;
        h.topDown = true;
    }
    CheckImageSize(h.width, h.height, kTitle, name);

    switch (h.bitCount) {
        // Other bit counts, such as 2, are refused.
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: Fail(name, "unsupported bit count " + std::to_string(h.bitCount));
    }

    // Where masks stored after the header, and then the colour table, start.
    size_t afterHeader = kFileHeaderSize + infoSize;
    switch (h.compression) {
        case kBiRgb:
            break;
        case kBiRle8:
        case kBiRle4:
            // RLE8 needs 8 bits per pixel, and RLE4 needs 4.
            if (h.bitCount != (h.compression == kBiRle8 ? 8 : 4))
                Fail(name, "run-length compression with " + std::to_string(h.bitCount) + " bits per pixel");
            break;
        case kBiBitfields:
        case kBiAlphaBitfields: {
            if (h.bitCount != 16 && h.bitCount != 32)
                Fail(name, "bit fields with " + std::to_string(h.bitCount) + " bits per pixel");
            // From the V2 header (52 bytes) on the masks are part of it; before that
            // they follow it.
            const uint8_t* masks = infoSize < 52 ? info + infoSize : info + kInfoHeaderSize;
            if (infoSize < 52) {
                // BI_ALPHABITFIELDS adds an alpha mask, which is skipped but not used.
                const size_t maskBytes = h.compression == kBiAlphaBitfields ? 16 : 12;
                if (afterHeader + maskBytes > size) Fail(name, "the colour masks are missing");
                afterHeader += maskBytes;
            }
            for (int i = 0; i < 3; ++i) h.masks[i] = Le32(masks + 4 * i);
            h.hasMasks = true;
            break;
        }
        case kBiJpeg:
        case kBiPng:
            // Fail never returns, so no case falls through.
            Fail(name, "embedded JPEG or PNG data is not supported");
        default:
            Fail(name, "unknown compression " + std::to_string(h.compression));
    }

    h.paletteOffset = afterHeader;
    if (h.bitCount <= 8) {
        // With no count or too many, the full table is assumed: 16 entries for 4 bits, even if the
        // file says 0 or 300.
        const uint64_t full = uint64_t{1} << h.bitCount;
        if (h.paletteCount == 0 || h.paletteCount > full) h.paletteCount = full;
        // Every counted entry must lie inside the file.
        if (h.paletteOffset + h.paletteCount * h.paletteEntrySize > size)
            Fail(name, "the colour table of " + std::to_string(h.paletteCount) + " entries is truncated");
    } else {
        // Colours used is ignored above 8 bits, and no table is read.
        h.paletteCount = 0;
    }
    // A zero offset puts the pixels right after the table.
    if (h.pixelOffset == 0) h.pixelOffset = h.paletteOffset + h.paletteCount * h.paletteEntrySize;
    if (h.pixelOffset >= size) Fail(name, "the pixel data offset lies beyond the end of the file");
    if (h.compression != kBiRle8 && h.compression != kBiRle4) {
        // The padding of the last row may be missing; its pixels may not.
        const uint64_t lastRow = (static_cast<uint64_t>(h.width) * h.bitCount + 7) / 8;
        // Example: width 5, 24 bits and height 2 need pixelOffset + 16 + 15 bytes.
        if (h.pixelOffset + RowBytes(h) * static_cast<uint64_t>(h.height - 1) + lastRow > size)
            Fail(name, "the pixel data is truncated");
    } else if (!RleCanPaint(h, size - h.pixelOffset)) {
        Fail(name, "the compressed pixel data (" + std::to_string(size - h.pixelOffset) + " bytes) cannot describe a " +
                       std::to_string(h.width) + "x" + std::to_string(h.height) + " picture");
    }
    return h;
}

Palette ReadPalette(const uint8_t* data, const Header& h) {
    // Zeroed, so indices beyond the entries read give black: an 8-bit file with 16 colours maps
    // index 200 to (0, 0, 0).
    Palette palette{};
    for (uint64_t i = 0; i < std::min<uint64_t>(h.paletteCount, palette.size()); ++i) {
        // The first three bytes of an entry are B, G, R; a four-byte entry's fourth byte is
        // skipped.
        const uint8_t* e = data + h.paletteOffset + i * h.paletteEntrySize;
        palette[i] = {e[0], e[1], e[2]};
    }
    return palette;
}

// Uncompressed rows, each padded to a multiple of 4 bytes in the file.
// ParseHeader has checked that the file holds all rows.
void DecodeRows(const uint8_t* data, const Header& h, Bitmap24& image) {
    const uint64_t rowBytes = RowBytes(h);
    const Palette palette = ReadPalette(data, h);
    Channel red, green, blue;
    // Without masks, 16-bit pixels are 5-5-5, and 32-bit pixels are 8-8-8 with the top byte
    // unused.
    if (h.bitCount == 16) {
        red = Channel(h.hasMasks ? h.masks[0] : 0x7C00);
        green = Channel(h.hasMasks ? h.masks[1] : 0x03E0);
        blue = Channel(h.hasMasks ? h.masks[2] : 0x001F);
    } else if (h.bitCount == 32) {
        red = Channel(h.hasMasks ? h.masks[0] : 0x00FF0000);
        green = Channel(h.hasMasks ? h.masks[1] : 0x0000FF00);
        blue = Channel(h.hasMasks ? h.masks[2] : 0x000000FF);
    }

    const int w = static_cast<int>(h.width);
    for (int y = 0; y < static_cast<int>(h.height); ++y) {
        const uint8_t* src = data + h.pixelOffset + rowBytes * static_cast<uint64_t>(y);
        // A bottom-up file's first row is the picture's last.
        uint8_t* dst = image.row(h.topDown ? y : static_cast<int>(h.height) - 1 - y);
        switch (h.bitCount) {
            case 1:
            case 4:
            case 8: {
                const int bits = h.bitCount;
                const int perByte = 8 / bits;
                const int valueMask = (1 << bits) - 1;
                for (int x = 0; x < w; ++x) {
                    // Pixels are packed from the high bits. At 4 bits, even x uses shift 4 and odd
                    // x uses shift 0; at 1 bit, x % 8 = 0 uses shift 7.
                    const int shift = 8 - bits * (x % perByte + 1);
                    const int index = (src[x / perByte] >> shift) & valueMask;
                    std::memcpy(dst + 3 * x, palette[index].data(), 3);
                }
                break;
            }
            case 16:
                for (int x = 0; x < w; ++x) {
                    const uint32_t v = Le16(src + 2 * x);
                    dst[3 * x] = blue(v);
                    dst[3 * x + 1] = green(v);
                    dst[3 * x + 2] = red(v);
                }
                break;
            case 24:
                // Stored as B, G, R, the same order as the image rows.
                std::memcpy(dst, src, static_cast<size_t>(w) * 3);
                break;
            case 32:
                for (int x = 0; x < w; ++x) {
                    const uint32_t v = Le32(src + 4 * x);
                    dst[3 * x] = blue(v);
                    dst[3 * x + 1] = green(v);
                    dst[3 * x + 2] = red(v);
                }
                break;
        }
    }
}

// RLE8 and RLE4. Pixels the stream skips keep colour 0 of the palette; runs that reach
// past the right edge are clipped. The stream must end with an end-of-bitmap code or
// after the last row, otherwise the file is truncated. Without an image the stream is
// only checked, so that a broken file fails before the picture is allocated.
void DecodeRle(const uint8_t* data, size_t size, const Header& h, const std::string& name,
               Bitmap24* image) {
    const Palette palette = ReadPalette(data, h);
    const bool four = h.compression == kBiRle4;
    const int64_t width = h.width;
    const int64_t height = h.height;
    // Every pixel starts as colour 0, the colour of anything the stream skips.
    if (image)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) std::memcpy(image->pixel(x, y), palette[0].data(), 3);

    int64_t x = 0;
    int64_t y = 0;  // counted from the first row in the file
    // Writes one pixel only when it lies inside the picture, but always advances x, which clips
    // runs at the right edge.
    auto put = [&](int index) {
        if (image && x < width && y < height) {
            const int row = static_cast<int>(h.topDown ? y : height - 1 - y);
            std::memcpy(image->pixel(static_cast<int>(x), row), palette[index].data(), 3);
        }
        ++x;
    };

    size_t pos = h.pixelOffset;
    const size_t end = size;
    // Ends when y passes the last row after an end-of-line or a delta, or on end-of-bitmap.
    while (y < height) {
        // Every code takes two bytes, so fewer left means the stream is cut short.
        if (end - pos < 2) Fail(name, "the compressed pixel data is truncated");
        const int count = data[pos];
        const int code = data[pos + 1];
        pos += 2;
        if (count > 0) {
            // Checking only needs the position, so runs are skipped without painting.
            if (!image) {
                x += count;
                continue;
            }
            for (int i = 0; i < count; ++i)
                put(four ? ((i & 1) ? code & 0x0F : code >> 4) : code);
            continue;
        }
        if (code == 0) {  // end of line
            x = 0;
            ++y;
        } else if (code == 1) {  // end of bitmap
            break;
        } else if (code == 2) {  // delta
            if (end - pos < 2) Fail(name, "the compressed pixel data is truncated");
            // x is clamped to the width; y may jump past the last row, which ends the loop.
            x = std::min<int64_t>(x + data[pos], width);
            y += data[pos + 1];
            pos += 2;
        } else {  // absolute run of `code` pixels, padded to a 16-bit boundary
            // RLE4 packs two pixels per byte, and each run is padded to an even length. RLE4 code
            // 5 takes 3 bytes plus 1 pad byte, and RLE8 code 3 takes 3 plus 1.
            const size_t bytes = four ? (static_cast<size_t>(code) + 1) / 2 : static_cast<size_t>(code);
            const size_t padded = (bytes + 1) & ~size_t{1};
            // Only the unpadded bytes must be present, so a missing final pad byte is accepted.
            if (end - pos < bytes) Fail(name, "the compressed pixel data is truncated");
            for (int i = 0; i < code; ++i)
                put(four ? ((i & 1) ? data[pos + i / 2] & 0x0F : data[pos + i / 2] >> 4) : data[pos + i]);
            pos += std::min(padded, end - pos);
        }
    }
}

}  // namespace

void DecodeBmp(const uint8_t* data, size_t size, Bitmap24& out, const std::string& name) {
    const Header h = ParseHeader(data, size, name);
    const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    if (rle) DecodeRle(data, size, h, name, nullptr);
    Bitmap24 image(static_cast<int>(h.width), static_cast<int>(h.height));
    if (rle)
        DecodeRle(data, size, h, name, &image);
    else
        DecodeRows(data, h, image);
    // out is assigned only after decoding has succeeded, so on any failure it keeps its previous
    // picture.
    out = std::move(image);
}

void ReadBmp(const std::filesystem::path& path, Bitmap24& out) {
    // The whole file is read at once, and its path names it in messages.
    const std::string bytes = ReadWholeFile(path);
    DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, path.string());
}

void WriteBmp24(const std::filesystem::path& path, const Bitmap24& image) {
    if (image.empty()) throw Failure(kTitle, "Cannot write an empty image to " + path.string());
    // Rows are padded to a multiple of 4: a 15-byte stride becomes 16.
    const uint32_t rowBytes = static_cast<uint32_t>((image.stride() + 3) & ~size_t{3});
    const uint64_t pixelBytes = uint64_t{rowBytes} * image.height();
    const uint64_t fileSize = kFileHeaderSize + kInfoHeaderSize + pixelBytes;
    // bfSize is 32 bits.
    if (fileSize > 0xFFFFFFFFu) throw Failure(kTitle, "The image is too large for a bitmap: " + path.string());

    uint8_t header[kFileHeaderSize + kInfoHeaderSize] = {};
    auto put16 = [&](size_t at, uint32_t v) {
        header[at] = static_cast<uint8_t>(v);
        header[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, static_cast<uint32_t>(fileSize));
    // bfOffBits: pixels follow the two headers at byte 54; bytes 6 to 9 stay zero.
    put32(10, kFileHeaderSize + kInfoHeaderSize);
    put32(14, kInfoHeaderSize);
    put32(18, static_cast<uint32_t>(image.width()));
    put32(22, static_cast<uint32_t>(image.height()));  // positive: bottom-up
    put16(26, 1);
    put16(28, 24);
    put32(30, kBiRgb);
    // biSizeImage. Colours used and important, bytes 46 to 53, stay zero.
    put32(34, static_cast<uint32_t>(pixelBytes));
    put32(38, 2835);  // 72 dpi
    put32(42, 2835);

    WriteFileAtomically(path, [&](std::FILE* f) {
        // Zero-filled, so the padding after each row's pixels is written as zeros.
        std::vector<uint8_t> row(rowBytes, 0);
        bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
        // Rows go bottom row first, matching the positive height, and the first failed write stops
        // the loop.
        for (int y = image.height() - 1; ok && y >= 0; --y) {
            std::memcpy(row.data(), image.row(y), image.stride());
            ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
        }
        // errno from the failed fwrite names the cause.
        if (!ok) throw Failure(kTitle, "Cannot write " + path.string() + ": " + std::strerror(errno));
    });
}

}  // namespace corvane
