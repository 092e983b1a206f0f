/*
 * Writes 16-bit RGB TIFF files. A fixed header with one directory is built in memory with
 * little-endian helpers, then the image rows follow it as a single uncompressed strip, written
 * through WriteFileAtomically. The directory's StripOffsets must equal the header's length, and
 * kDataOffset holds that value for both.
 */
#include "input/TiffFile.h"

#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "state/AtomicFile.h"
#include "state/Failure.h"

namespace corvane {
namespace {

constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint32_t kEntries = 14;
// The 8-byte header, the 2-byte entry count, 14 entries of 12 bytes and the 4-byte next-directory
// offset: 8 + 2 + 168 + 4 = 182, where the strip begins.
constexpr uint32_t kDataOffset = 8 + 2 + kEntries * 12 + 4;  // 182

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    // Low byte first, so files come out little-endian ("II") on any host.
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One directory entry with a single value; a SHORT sits in the first two bytes of the
// value field.
void Entry(std::vector<uint8_t>& out, uint16_t tag, uint16_t type, uint32_t value) {
    Put16(out, tag);
    Put16(out, type);
    Put32(out, 1);
    if (type == kShort) {
        Put16(out, value);
        Put16(out, 0);
    } else {
        Put32(out, value);
    }
}

}  // namespace

void WriteTiff48(const std::filesystem::path& path, const Image48& image, int width, int height) {
    // ImageWidth and ImageLength are written as SHORT, hence the 65535 limit. The image may be
    // larger, since only its top-left corner is written.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || width > image.width() ||
        height > image.height())
        throw Failure("File error", "Cannot write " + path.string() + ": no " + std::to_string(width) + "x" +
                                        std::to_string(height) + " image to save");
    // Six bytes per pixel: a 1000-pixel row is 6000 bytes. The +7 rounding never changes a
    // multiple of 48 bits.
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * 48 + 7) / 8;
    const uint64_t stripBytes = rowBytes * static_cast<uint64_t>(height);
    // StripOffsets plus StripByteCounts must fit the 32-bit offsets of classic TIFF.
    if (stripBytes > UINT32_MAX - kDataOffset)
        throw Failure("File error", "Cannot write " + path.string() + ": image too large for TIFF");

    std::vector<uint8_t> head;
    head.reserve(kDataOffset);
    head.push_back('I');
    head.push_back('I');
    Put16(head, 42);
    Put32(head, 8);
    Put16(head, kEntries);
    // TIFF requires entries in ascending tag order. Adding one means raising kEntries, which moves
    // kDataOffset.
    Entry(head, 254, kLong, 0);                     // NewSubfileType
    Entry(head, 256, kShort, width);                // ImageWidth
    Entry(head, 257, kShort, height);               // ImageLength
    Entry(head, 258, kShort, 16);                   // BitsPerSample
    Entry(head, 259, kShort, 1);                    // Compression: none
    Entry(head, 262, kShort, 2);                    // PhotometricInterpretation: RGB
    Entry(head, 266, kShort, 1);                    // FillOrder
    Entry(head, 273, kLong, kDataOffset);           // StripOffsets
    Entry(head, 274, kShort, 1);                    // Orientation: top left
    Entry(head, 277, kShort, 3);                    // SamplesPerPixel
    // Rows per strip equal to the height make the picture one strip, described by one offset and
    // one count.
    Entry(head, 278, kShort, height);               // RowsPerStrip
    Entry(head, 279, kLong, static_cast<uint32_t>(stripBytes));  // StripByteCounts
    Entry(head, 284, kShort, 1);                    // PlanarConfiguration: chunky
    Entry(head, 317, kShort, 1);                    // Predictor: none
    Put32(head, 0);                                 // no further directory

    WriteFileAtomically(path, [&](std::FILE* f) {
        std::vector<uint8_t> row;
        row.reserve(rowBytes);
        auto put = [&](const std::vector<uint8_t>& bytes) {
            // A short write throws with the C library's error text.
            if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
                throw Failure("File error", "Cannot write " + path.string() + ": " + std::strerror(errno));
        };
        // The header is exactly kDataOffset bytes long, so the rows start where StripOffsets
        // points.
        put(head);
        for (int y = 0; y < height; ++y) {
            row.clear();
            const uint16_t* p = image.row(y);
            // Width × 3 samples in R, G, B order. The samples of a wider image past `width` are
            // skipped.
            for (int i = 0; i < width * 3; ++i) Put16(row, p[i]);
            put(row);
        }
    });
}

}  // namespace corvane
