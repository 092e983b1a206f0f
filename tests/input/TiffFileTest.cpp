/*
 * Tests the 48-bit TIFF writer, the TIFF reader and TIFF frame sequences run through the engine.
 * Writer tests parse the written bytes with the small directory reader below and check every field
 * and pixel. Reader tests build files with libtiff through WriteTestTiff, from a TiffSpec and a
 * sample function, then compare ReadTiff's 24-bit bitmap and its 48-bit wide image with the
 * expected samples. Failure tests feed patched, cut or hand-made files and check the Failure text,
 * that stderr stays empty and that the outputs are untouched. TiffSequenceTest::run drives select,
 * align, limit and stack in a fixed order and collects the results so TIFF and PNG runs can be
 * compared.
 */
#include "input/TiffFile.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "input/DecodeFrame.h"
#include "input/PngFile.h"
#include "make-sample/Synth.h"
#include "registration/Alignment.h"
#include "registration/Ranking.h"
#include "stacking/Stacking.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"
#include "support/TiffPatch.h"

namespace corvane {
namespace {

using test::Le;
using test::PatchTag;
using test::TempDir;

// One directory entry as read back: type code (3 SHORT, 4 LONG), count and value. The defaulted ==
// compares all three, so equality of two maps checks every entry.
struct Field {
    uint16_t type;
    uint32_t count;
    uint32_t value;
    bool operator==(const Field&) const = default;
};

// A minimal reader of what a baseline TIFF reader needs: the byte order, the first
// directory (entries in ascending tag order) and single-valued fields.
std::map<uint16_t, Field> Directory(const std::string& f) {
    // Only little-endian files with the usual magic pass. A mismatch is recorded as a failure but
    // parsing still goes on.
    EXPECT_EQ(f.substr(0, 4), std::string("II*\0", 4));
    // Bytes 4 to 7 hold the offset of the first directory, and bytes 0 and 1 of the directory hold
    // its entry count.
    const size_t ifd = Le(f, 4, 4);
    const uint16_t n = static_cast<uint16_t>(Le(f, ifd, 2));
    std::map<uint16_t, Field> fields;
    uint16_t previous = 0;
    for (size_t i = 0; i < n; ++i) {
        // Each entry is 12 bytes after the 2-byte count: tag, type, count, value. Entry 0 starts
        // at ifd + 2 and entry 1 at ifd + 14.
        const size_t e = ifd + 2 + i * 12;
        const auto tag = static_cast<uint16_t>(Le(f, e, 2));
        // previous starts at 0, so the first tag only needs to be nonzero, and each later tag must
        // be strictly larger. Duplicate tags therefore fail here.
        EXPECT_GT(tag, previous) << "tags must ascend";
        previous = tag;
        const auto type = static_cast<uint16_t>(Le(f, e + 2, 2));
        // SHORT values sit left-justified in the 4-byte field, the rest of it zero.
        const uint32_t value = type == 3 ? Le(f, e + 8, 2) : Le(f, e + 8, 4);
        if (type == 3) {
            // The two bytes after a SHORT value must be zero padding.
            EXPECT_EQ(Le(f, e + 10, 2), 0u) << tag;
        }
        fields[tag] = {type, Le(f, e + 4, 4), value};
    }
    // The 4 bytes after the last entry hold the next-directory offset. Zero means the file has no
    // second directory.
    EXPECT_EQ(Le(f, ifd + 2 + n * 12, 4), 0u) << "a single directory";
    return fields;
}

TEST(TiffWrite, FortyEightBitFileHasTheBaselineDirectoryAndOneStripOfTheTopLeftPixels) {
    struct Case {
        int imageW, imageH, w, h;
    };
    // The 16-bit images carry a spare column and row; callers choose whether to write them.
    for (const Case c : {Case{4, 3, 3, 2}, Case{101, 51, 101, 51}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Image48 img(c.imageW, c.imageH);
        for (int y = 0; y < c.imageH; ++y)
            for (int x = 0; x < c.imageW; ++x)
                for (int s = 0; s < 3; ++s) img.pixel(x, y)[s] = static_cast<uint16_t>(x * 1000 + y * 100 + s * 0x101 + 0x8000);
        TempDir dir;
        WriteTiff48(dir / "out.tif", img, c.w, c.h);
        const std::string f = ReadWholeFile(dir / "out.tif");
        // Six bytes per pixel, three 16-bit samples. For 3 × 2 that is 36 bytes.
        const uint32_t strip = static_cast<uint32_t>(c.w * c.h * 6);
        // 182 = 8 header bytes + 2 count bytes + 14 × 12 entry bytes + 4 next-offset bytes. The
        // file must be the directory followed directly by one strip, with no out-of-line values.
        ASSERT_EQ(f.size(), 182u + strip);
        EXPECT_EQ(Le(f, 4, 4), 8u);
        // The directory starts right after the header at offset 8 and holds 14 entries.
        EXPECT_EQ(Le(f, 8, 2), 14u);

        // Standard TIFF tags. 256 and 257 are the written w and h, not the image size. 258 is 16
        // bits and 262 value 2 is RGB. 273 strip offset 182 puts the strip just after the
        // directory. 278 rows per strip equals h, so there is one strip, and 279 is its byte
        // count.
        const std::map<uint16_t, Field> expected = {
            {254, {4, 1, 0}},   {256, {3, 1, static_cast<uint32_t>(c.w)}},
            {257, {3, 1, static_cast<uint32_t>(c.h)}}, {258, {3, 1, 16}}, {259, {3, 1, 1}},
            {262, {3, 1, 2}},   {266, {3, 1, 1}},    {273, {4, 1, 182}}, {274, {3, 1, 1}},
            {277, {3, 1, 3}},   {278, {3, 1, static_cast<uint32_t>(c.h)}}, {279, {4, 1, strip}},
            {284, {3, 1, 1}},   {317, {3, 1, 1}},
        };
        const auto fields = Directory(f);
        EXPECT_EQ(fields, expected);

        // Read the pixels back the way a reader would: from the strip offset, rows from
        // the top, samples little-endian in red, green, blue order.
        const uint32_t at = fields.at(273).value;
        // The byte offset is at + ((y × w + x) × 3 + s) × 2. With w = 3, pixel (1, 1) sample 2
        // sits at at + 28.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int s = 0; s < 3; ++s)
                    ASSERT_EQ(Le(f, at + ((static_cast<size_t>(y) * c.w + x) * 3 + s) * 2, 2), img.pixel(x, y)[s])
                        << x << "," << y << " sample " << s;
    }
}

TEST(TiffWrite, SizesBeyondTheImageAreRefusedAndLeaveTheOldFile) {
    TempDir dir;
    // The file starts with the content "old" so each refused write can be shown not to have
    // touched it.
    const auto path = dir.write("keep.tif", "old");
    const Image48 img(5, 4);
    // The sizes are, in order: wider than the image, taller than the image, zero width and
    // negative height.
    for (auto [w, h] : {std::pair{6, 4}, {5, 5}, {0, 4}, {5, -1}}) {
        EXPECT_THROW(WriteTiff48(path, img, w, h), Failure) << w << "x" << h;
        EXPECT_EQ(ReadWholeFile(path), "old");
    }
    // A valid size still replaces the file, here with 182 + 5 × 4 × 6 = 302 bytes.
    WriteTiff48(path, img, 5, 4);
    EXPECT_EQ(ReadWholeFile(path).size(), 182u + 5 * 4 * 6);
}

// ---------------------------------------------------------------- reading

// A TIFF written with libtiff: `value(x, y, s)` is the stored sample s of pixel (x, y).
struct TiffSpec {
    int w = 37, h = 21;  // neither a whole number of strips (8 rows) nor of tiles (16 × 16)
    int bits = 8;
    // SAMPLEFORMAT_IEEEFP with bits 32 or 64 selects float encoding in WriteTestTiff. Any other
    // format packs unsigned integers.
    uint16_t format = SAMPLEFORMAT_UINT;
    int spp = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    // true writes 16 × 16 tiles, false writes strips of 8 rows.
    bool tiled = false;
    uint16_t compression = COMPRESSION_NONE;
    bool bigEndian = false;
    // true stores each sample in its own plane (PLANARCONFIG_SEPARATE).
    bool planar = false;
    uint16_t orientation = 0;  // 0: no tag
    std::vector<uint16_t> palette;  // 3 × 2^bits entries for a palette picture
};

void WriteTestTiff(const std::filesystem::path& path, const TiffSpec& c,
                   const std::function<double(int, int, int)>& value) {
    // In libtiff's open mode, "b" makes a big-endian file and "l" a little-endian one. A failed
    // open ends this void function through ASSERT_NE.
    TIFF* t = TIFFOpen(path.c_str(), c.bigEndian ? "wb" : "wl");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, c.w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, c.h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, c.format);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, c.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (c.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, c.orientation);
    // With four samples the fourth is declared as one unassociated extra sample.
    if (c.spp == 4) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (!c.palette.empty()) {
        const size_t n = c.palette.size() / 3;
        // libtiff takes the colour map as three arrays, red, green and blue. palette stores them
        // back to back, each n = 2^bits entries long.
        TIFFSetField(t, TIFFTAG_COLORMAP, c.palette.data(), c.palette.data() + n, c.palette.data() + 2 * n);
    }
    // libtiff 4.5 writes the floating-point predictor wrongly into big-endian files.
    const bool isFloat = c.format == SAMPLEFORMAT_IEEEFP;
    // A predictor is set only for LZW and Deflate: horizontal for integers and floating-point for
    // floats. It is left out for big-endian floats.
    if ((c.compression == COMPRESSION_LZW || c.compression == COMPRESSION_ADOBE_DEFLATE) && !(isFloat && c.bigEndian))
        TIFFSetField(t, TIFFTAG_PREDICTOR, isFloat ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    // Separate planes write spp planes of one sample each. Contiguous data writes one plane
    // carrying all spp samples per pixel.
    const int planes = c.planar ? c.spp : 1;
    const int perPixel = c.planar ? 1 : c.spp;
    // Packs samples (x, y) for x in [x0, x0 + n) of one plane into `row`.
    auto pack = [&](std::vector<uint8_t>& row, int x0, int n, int y, int plane) {
        // The row is zeroed first because depths below 8 OR their bits in, and because positions
        // past the picture must read as 0.
        std::fill(row.begin(), row.end(), 0);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < perPixel; ++k) {
                const int s = c.planar ? plane : k;
                const size_t index = static_cast<size_t>(i) * perPixel + k;
                // Pixels of a partial tile beyond the width or height are written as 0, without
                // calling value.
                const double v = x0 + i < c.w && y < c.h ? value(x0 + i, y, s) : 0;
                // Wider samples are copied in host byte order. The float branches cover 64-bit
                // doubles and, for any other bits, 32-bit floats.
                if (c.format == SAMPLEFORMAT_IEEEFP && c.bits == 64) {
                    std::memcpy(&row[8 * index], &v, 8);
                } else if (c.format == SAMPLEFORMAT_IEEEFP) {
                    const float f = static_cast<float>(v);
                    std::memcpy(&row[4 * index], &f, 4);
                } else if (c.bits == 32) {
                    const auto u = static_cast<uint32_t>(v);
                    std::memcpy(&row[4 * index], &u, 4);
                } else if (c.bits == 16) {
                    const auto u = static_cast<uint16_t>(v);
                    std::memcpy(&row[2 * index], &u, 2);
                } else if (c.bits == 8) {
                    row[index] = static_cast<uint8_t>(v);
                } else {
                    // Depths below 8 are packed from the most significant bit. With 4 bits, index
                    // 0 shifts by 4 and index 1 by 0. With 1 bit, index 3 shifts by 8 − 1 − 3 = 4.
                    const size_t bit = index * c.bits;
                    row[bit / 8] |= static_cast<uint8_t>(static_cast<unsigned>(v) << (8 - c.bits - bit % 8));
                }
            }
    };
    if (c.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        // A tile is assembled row by row: each of its 16 rows has TIFFTileRowSize bytes and the
        // whole tile has TIFFTileSize bytes.
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t))), row(static_cast<size_t>(TIFFTileRowSize(t)));
        for (int p = 0; p < planes; ++p)
            for (int ty = 0; ty < c.h; ty += 16)
                for (int tx = 0; tx < c.w; tx += 16) {
                    // Rows below the picture come out as zeros from pack, so the last band of
                    // tiles is full size.
                    for (int r = 0; r < 16; ++r) {
                        pack(row, tx, 16, ty + r, p);
                        std::memcpy(&tile[r * row.size()], row.data(), row.size());
                    }
                    // TIFFWriteTile returns −1 on failure. Tiles are written plane by plane, then
                    // top to bottom and left to right.
                    ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, static_cast<uint16_t>(p)), 0);
                }
    } else {
        // With h = 21 the strips hold 8, 8 and 5 rows, so the last strip is short.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
        std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < c.h; ++y) {
                pack(row, 0, c.w, y, p);
                // TIFFWriteScanline returns 1 on success. The plane number only matters for
                // separate planes.
                ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, static_cast<uint16_t>(p)), 1);
            }
    }
    // TIFFClose finishes the file, so it is complete only after this call.
    TIFFClose(t);
}

// A sample that differs by pixel and channel over the whole range of `bits`.
double Pattern(int x, int y, int s, int bits) {
    // top is 2^bits − 1 and the result lies in [0, top]. The products wrap modulo 2^32 before the
    // modulo, which leaves the result unchanged for bits up to 16, because top + 1 divides 2^32.
    // Pattern(1, 0, 0, 8) is 2654435761 mod 256 = 177.
    const uint32_t top = (1u << bits) - 1;
    return static_cast<double>((static_cast<uint32_t>(x) * 2654435761u + y * 40503u + s * 977u) % (top + 1));
}

std::string SpecName(const TiffSpec& c) {
    // Produces a trace label such as "16 spp3 tiled compression 5 MM planar".
    return std::to_string(c.bits) + (c.format == SAMPLEFORMAT_IEEEFP ? "f" : "") + " spp" + std::to_string(c.spp) +
           (c.tiled ? " tiled" : " strips") + " compression " + std::to_string(c.compression) +
           (c.bigEndian ? " MM" : " II") + (c.planar ? " planar" : "");
}

TEST(TiffRead, EveryDepthLayoutCompressionAndByteOrderDecodesToItsSamples) {
    TempDir dir;
    const uint16_t compressions[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS};
    struct Depth {
        int bits;
        uint16_t format;
    };
    for (const Depth d : {Depth{8, SAMPLEFORMAT_UINT}, Depth{16, SAMPLEFORMAT_UINT}, Depth{32, SAMPLEFORMAT_IEEEFP}})
        for (const int spp : {1, 3, 4})
            for (const bool tiled : {false, true})
                for (const uint16_t compression : compressions)
                    for (const bool bigEndian : {false, true})
                        for (const bool planar : {false, true}) {
                            // Separate planes are skipped for one-sample pictures and for
                            // PackBits.
                            if (planar && (spp == 1 || compression == COMPRESSION_PACKBITS)) continue;
                            TiffSpec c;
                            c.bits = d.bits;
                            c.format = d.format;
                            c.spp = spp;
                            c.photometric = spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
                            c.tiled = tiled;
                            c.compression = compression;
                            c.bigEndian = bigEndian;
                            c.planar = planar;
                            SCOPED_TRACE(SpecName(c));
                            // Floats are stored as fractions of 1 at 16-bit steps.
                            const bool isFloat = d.format == SAMPLEFORMAT_IEEEFP;
                            auto value = [&](int x, int y, int s) {
                                // Float files use the 16-bit pattern scaled into [0, 1], so each
                                // float maps back to an exact 16-bit level.
                                const double v = Pattern(x, y, s, isFloat ? 16 : d.bits);
                                return isFloat ? v / 65535.0 : v;
                            };
                            const auto path = dir / "t.tif";
                            WriteTestTiff(path, c, value);
                            Bitmap24 bmp;
                            Image48 wide;
                            // The last argument turns the intensity stretch off, so display values
                            // follow the fixed rules checked below.
                            const TiffInfo info = ReadTiff(path, bmp, &wide, false);
                            ASSERT_EQ(info.width, c.w);
                            ASSERT_EQ(info.height, c.h);
                            EXPECT_EQ(info.colour, spp > 1);
                            EXPECT_EQ(info.wide(), d.bits > 8);
                            // The wide image always has one spare column and one spare row beyond
                            // the picture.
                            ASSERT_EQ(wide.width(), c.w + 1);
                            ASSERT_EQ(wide.height(), c.h + 1);
                            for (int y = 0; y < c.h; ++y)
                                for (int x = 0; x < c.w; ++x)
                                    for (int ch = 0; ch < 3; ++ch) {
                                        // Grey samples are expected in all three channels.
                                        const int s = spp == 1 ? 0 : ch;
                                        const double v = Pattern(x, y, s, isFloat ? 16 : d.bits);
                                        // 8-bit samples are widened as v × 256, so 177 becomes
                                        // 45312. 16-bit levels and float-derived levels keep v.
                                        const auto level = static_cast<uint16_t>(d.bits == 8 ? v * 256 : v);
                                        ASSERT_EQ(wide.pixel(x, y)[ch], level) << x << "," << y << " ch " << ch;
                                        // Colour and 8-bit grey show the high byte; 16-bit grey v / 65535 × 255.
                                        const int shown = spp == 1 && d.bits > 8 ? static_cast<int>(std::nearbyint(level / 65535.0 * 255))
                                                                                 : level >> 8;
                                        // The bitmap stores channels in reverse order: index 2 is
                                        // red and index 0 is blue.
                                        ASSERT_EQ(bmp.pixel(x, y)[2 - ch], shown) << x << "," << y << " ch " << ch;
                                    }
                            EXPECT_EQ(wide.pixel(c.w, c.h)[0], 0) << "the spare column and row stay zero";
                        }
}

TEST(TiffRead, SixteenBitGreyIsShownAgainstItsOwnMaximumWhenStretched) {
    TempDir dir;
    TiffSpec c;
    c.bits = 16;
    c.w = 4;
    c.h = 2;
    // The brightest sample is 4000 at (3, 1). The next highest is 3000 at (3, 0).
    WriteTestTiff(dir / "g.tif", c, [](int x, int y, int) { return x == 3 && y == 1 ? 4000.0 : 1000.0 * x; });
    Bitmap24 plain, stretched;
    Image48 wide;
    // highest reports the largest stored sample.
    EXPECT_EQ(ReadTiff(dir / "g.tif", plain, &wide, false).highest, 4000u);
    EXPECT_EQ(plain.pixel(3, 1)[1], 16);  // 4000 / 65535 × 255
    // No wide image is asked for here, and a null pointer is accepted.
    ReadTiff(dir / "g.tif", stretched, nullptr, true);
    EXPECT_EQ(stretched.pixel(3, 1)[1], 255);
    EXPECT_EQ(stretched.pixel(1, 0)[1], 64);  // 1000 / 4000 × 255 = 63.75
    EXPECT_EQ(wide.pixel(3, 1)[2], 4000) << "the samples are not stretched";
}

TEST(TiffRead, OrientationPaletteBilevelAndFloatRange) {
    TempDir dir;
    // A 3 × 2 picture with distinct grey levels 10 * (1 + x + 3y); orientation 6 means
    // stored row 0 is the right edge of the picture.
    struct Orient {
        uint16_t code;
        int w, h;
        int x, y;  // where stored pixel (0, 0) shows
    };
    // Orientations 5 to 8 swap the axes, so the stored 3 × 2 picture reads back as 2 × 3.
    for (const Orient o : {Orient{1, 3, 2, 0, 0}, Orient{2, 3, 2, 2, 0}, Orient{3, 3, 2, 2, 1}, Orient{4, 3, 2, 0, 1},
                           Orient{5, 2, 3, 0, 0}, Orient{6, 2, 3, 1, 0}, Orient{7, 2, 3, 1, 2}, Orient{8, 2, 3, 0, 2}}) {
        SCOPED_TRACE("orientation " + std::to_string(o.code));
        TiffSpec c;
        c.w = 3;
        c.h = 2;
        c.orientation = o.code;
        // The grey levels 10, 20, …, 60 add up to 210, which is why the check below uses 10 × 21.
        WriteTestTiff(dir / "o.tif", c, [](int x, int y, int) { return 10.0 * (1 + x + 3 * y); });
        Bitmap24 bmp;
        const TiffInfo info = ReadTiff(dir / "o.tif", bmp, nullptr, false);
        ASSERT_EQ(info.width, o.w);
        ASSERT_EQ(info.height, o.h);
        EXPECT_EQ(bmp.pixel(o.x, o.y)[0], 10);
        int sum = 0;
        for (int y = 0; y < o.h; ++y)
            for (int x = 0; x < o.w; ++x) sum += bmp.pixel(x, y)[0];
        EXPECT_EQ(sum, 10 * 21) << "every pixel lands once";
    }

    // A 4-bit palette of 16-bit colours and a 1-bit white-is-zero picture.
    TiffSpec pal;
    pal.bits = 4;
    pal.photometric = PHOTOMETRIC_PALETTE;
    // 48 entries: 16 red, then 16 green, then 16 blue, for 4-bit indices.
    pal.palette.assign(48, 0);
    for (int i = 0; i < 16; ++i) {
        pal.palette[i] = static_cast<uint16_t>(i * 16 * 257);       // red
        pal.palette[16 + i] = static_cast<uint16_t>(255 * 257);     // green
        pal.palette[32 + i] = static_cast<uint16_t>((15 - i) * 257);  // blue
    }
    // Pixel (5, 3) has index 5. That gives red 5 × 16 × 257 = 20560, whose high byte is 80, green
    // 255 and blue 10 × 257, whose high byte is 10.
    WriteTestTiff(dir / "p.tif", pal, [](int x, int, int) { return static_cast<double>(x % 16); });
    Bitmap24 bmp;
    Image48 wide;
    EXPECT_TRUE(ReadTiff(dir / "p.tif", bmp, &wide, false).colour);
    EXPECT_EQ(bmp.pixel(5, 3)[2], 80);
    EXPECT_EQ(bmp.pixel(5, 3)[1], 255);
    EXPECT_EQ(bmp.pixel(5, 3)[0], 10);
    // The wide red is 80 × 256 = 20480 rather than 20560. The wide value is the shown byte times
    // 256.
    EXPECT_EQ(wide.pixel(5, 3)[0], 80 * 256);

    TiffSpec bilevel;
    bilevel.bits = 1;
    bilevel.photometric = PHOTOMETRIC_MINISWHITE;
    // With white-is-zero, a stored 1 shows black and a stored 0 shows white.
    WriteTestTiff(dir / "b.tif", bilevel, [](int x, int, int) { return x % 2 == 0 ? 1.0 : 0.0; });
    ReadTiff(dir / "b.tif", bmp, &wide, false);
    EXPECT_EQ(bmp.pixel(0, 0)[1], 0);
    EXPECT_EQ(bmp.pixel(1, 0)[1], 255);
    // Pixel (36, 20) is the last pixel of the default 37 × 21 picture. Its x is even, so it is
    // black.
    EXPECT_EQ(bmp.pixel(36, 20)[1], 0);

    // CMYK: (255 − c) × 0.3 + (255 − k) × 0.2 + (255 − c)(255 − k) × 0.5 / 255.
    TiffSpec cmyk;
    cmyk.spp = 4;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    const double ink[] = {0, 55, 255, 100};  // c, m, y, k
    // Every pixel has the same inks, with sample s taking ink[s]. Cyan 0 and black 100 give the
    // red of 185.
    WriteTestTiff(dir / "c.tif", cmyk, [&](int, int, int s) { return ink[s]; });
    ASSERT_TRUE(ReadTiff(dir / "c.tif", bmp, &wide, false).colour);
    EXPECT_EQ(bmp.pixel(3, 3)[2], 185);  // red: 76.5 + 31 + 77.5
    EXPECT_EQ(bmp.pixel(3, 3)[1], 152);  // green: 60 + 31 + 60.78
    EXPECT_EQ(bmp.pixel(3, 3)[0], 31);   // blue: 0 + 31 + 0
    EXPECT_EQ(wide.pixel(3, 3)[0], 185 * 256);

    // Floats beyond 1 are 16-bit levels, clamped; NaN is 0.
    TiffSpec f;
    f.bits = 32;
    f.format = SAMPLEFORMAT_IEEEFP;
    f.w = 4;
    f.h = 1;
    // Each x gets one value: negative, fractional, above the 16-bit range and NaN.
    const double values[] = {-5, 1234.4, 70000, std::nan("")};
    WriteTestTiff(dir / "f.tif", f, [&](int x, int, int) { return values[x]; });
    ReadTiff(dir / "f.tif", bmp, &wide, false);
    EXPECT_EQ(wide.pixel(0, 0)[0], 0);
    EXPECT_EQ(wide.pixel(1, 0)[0], 1234);
    EXPECT_EQ(wide.pixel(2, 0)[0], 65535);
    EXPECT_EQ(wide.pixel(3, 0)[0], 0);
}

TEST(TiffRead, WrittenFortyEightBitFilesReadBackExactly) {
    TempDir dir;
    Image48 img(21, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 21; ++x)
            for (int s = 0; s < 3; ++s) img.pixel(x, y)[s] = static_cast<uint16_t>(Pattern(x, y, s, 16));
    const auto path = dir / "w.tif";
    // Only the top-left 20 × 11 of the 21 × 12 image is written.
    WriteTiff48(path, img, 20, 11);  // the spare column and row are not written

    Bitmap24 bmp;
    Image48 wide;
    const TiffInfo info = ReadTiff(path, bmp, &wide, false);
    ASSERT_EQ(info.width, 20);
    ASSERT_EQ(info.height, 11);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 20; ++x)
            for (int s = 0; s < 3; ++s) {
                ASSERT_EQ(wide.pixel(x, y)[s], img.pixel(x, y)[s]) << x << "," << y;
                // The bitmap shows each sample's high byte, in reversed channel order.
                ASSERT_EQ(bmp.pixel(x, y)[2 - s], img.pixel(x, y)[s] >> 8) << x << "," << y;
            }

    // libtiff reads the same samples.
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // The scanline size is in bytes, so halving it gives the count of 16-bit samples.
    std::vector<uint16_t> row(static_cast<size_t>(TIFFScanlineSize(t)) / 2);
    for (int y = 0; y < 11; ++y) {
        ASSERT_EQ(TIFFReadScanline(t, row.data(), y, 0), 1);
        // Both sides are in host order, so each row's 120 bytes can be compared directly.
        ASSERT_EQ(std::memcmp(row.data(), img.row(y), 20 * 6), 0) << "row " << y;
    }
    TIFFClose(t);
}

TEST(TiffRead, BrokenAndUnsupportedFilesFailClearlyAndQuietly) {
    TempDir dir;
    TiffSpec plainSpec;
    // This is a valid 8-bit grey strip file that the patched cases start from.
    WriteTestTiff(dir / "ok.tif", plainSpec, [](int x, int y, int) { return x + y; });
    const std::string ok = ReadWholeFile(dir / "ok.tif");
    auto patched = [&](uint16_t tag, uint32_t value) {
        std::string f = ok;
        PatchTag(f, tag, value);
        return f;
    };
    auto written = [&](TiffSpec c) {
        WriteTestTiff(dir / "w.tif", c, [](int, int, int) { return 1.0; });
        return ReadWholeFile(dir / "w.tif");
    };
    TiffSpec signedSpec, doubleSpec, uint32Spec, lzw;
    signedSpec.bits = 16;
    signedSpec.format = SAMPLEFORMAT_INT;
    doubleSpec.bits = 64;
    doubleSpec.format = SAMPLEFORMAT_IEEEFP;
    uint32Spec.bits = 32;
    lzw.compression = COMPRESSION_LZW;
    lzw.w = 300;
    lzw.h = 300;
    // 300 × 300 LZW data, so cutting the file in half breaks the compressed strips and not only
    // the directory.
    std::string bigStrip = written(lzw);
    TiffSpec rgb;
    rgb.spp = 3;
    rgb.photometric = PHOTOMETRIC_RGB;
    std::string lab = written(rgb);
    // Photometric 8 is CIE L*a*b*. The samples remain those of an RGB file.
    PatchTag(lab, 262, PHOTOMETRIC_CIELAB);
    // One strip after the directory (our writer's layout).
    const Image48 img(40, 30);
    WriteTiff48(dir / "one.tif", img, 40, 30);
    const std::string oneStrip = ReadWholeFile(dir / "one.tif");
    // A hand-made directory of LONG sizes: 70000 × 10 grey bytes.
    auto handMade = [](uint32_t width, uint32_t height) {
        std::string f("II*\0\x08\0\0\0", 8);
        auto put = [&f](uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) f.push_back(static_cast<char>(v >> (8 * i)));
        };
        const uint32_t entries[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                       {273, 4, 8 + 2 + 8 * 12 + 4}, {277, 3, 1}, {279, 4, width * height}};
        put(8, 2);
        for (const auto& e : entries) {
            put(e[0], 2);
            put(e[1], 2);
            // Every entry has count 1. The value is written as 4 bytes even for SHORT types, with
            // the little-endian low bytes first.
            put(1, 4);
            put(e[2], 4);
        }
        put(0, 4);
        f += std::string(100, '\x40');
        return f;
    };

    struct Case {
        const char* what;
        std::string bytes;
        const char* text;  // the start of the message
    };
    // Each case gives a label, the file bytes and the expected start of the Failure text, which is
    // compared as a prefix.
    const Case cases[] = {
        {"zip archive", "PK\x03\x04 not a picture at all", "Invalid TIFF header (bad.tif)"},
        {"short", "II*", "Invalid TIFF header (bad.tif)"},
        {"version 43", std::string("II+\0\x08\0\0\0", 8), "Invalid TIFF header (bad.tif)"},
        {"directory beyond the end", std::string("II*\0\xff\xff\0\0", 8), "Cannot read TIFF bad.tif: "},
        {"zero width", patched(256, 0), "Invalid TIFF header: no dimension (bad.tif)"},
        {"zero height", handMade(10, 0), "Invalid TIFF header: no dimension (bad.tif)"},
        {"absurd height", patched(257, 60000), "Cannot read TIFF bad.tif: the file is truncated"},
        {"beyond the pixel limit", handMade(70000, 10), "Unsupported image size 70000x10 in bad.tif"},
        {"beyond the pixel count", handMade(20000, 20000), "Unsupported image size 20000x20000 in bad.tif"},
        {"more picture than bytes", handMade(10000, 10000), "Cannot read TIFF bad.tif: the file is truncated"},
        {"strip table beyond the end", patched(273, 1u << 30), "Cannot read TIFF bad.tif: "},
        {"directory cut off", ok.substr(0, ok.size() - 300), "Cannot read TIFF bad.tif: "},
        {"strip cut off", oneStrip.substr(0, oneStrip.size() - 7), "Cannot read TIFF bad.tif: the file is truncated"},
        {"truncated LZW", bigStrip.substr(0, bigStrip.size() / 2), "Cannot read TIFF bad.tif: "},
        {"signed samples", written(signedSpec), "unsupported TIFF format (bad.tif: signed integer samples)"},
        {"double samples", written(doubleSpec), "unsupported TIFF format (bad.tif: 64-bit float samples)"},
        {"32-bit integers", written(uint32Spec), "unsupported TIFF format (bad.tif: 32-bit samples)"},
        {"one-sample CMYK", patched(262, PHOTOMETRIC_SEPARATED), "unsupported TIFF format (bad.tif: separated colour"},
        {"CIE L*a*b*", lab, "unsupported TIFF format (bad.tif: photometric interpretation 8)"},
        {"JPEG compressed", patched(259, COMPRESSION_JPEG), "unsupported TIFF format (bad.tif: compression 7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir.write("bad.tif", c.bytes);
        // The outputs hold content beforehand so the test can show that a failed read leaves them
        // as they were.
        Bitmap24 bmp(2, 2);
        bmp.setPixel(0, 0, 1, 2, 3);
        const Bitmap24 before = bmp;
        Image48 wide(3, 3);
        // stderr is captured so the check below can require that no libtiff warning or error text
        // is printed.
        testing::internal::CaptureStderr();
        try {
            ReadTiff(path, bmp, &wide, false);
            // Reached only when ReadTiff returns instead of throwing.
            ADD_FAILURE() << "read";
        } catch (const Failure& f) {
            EXPECT_EQ(f.title(), "File error");
            // Only the start of the message is compared, so text that names the underlying error
            // may follow.
            EXPECT_EQ(f.text().substr(0, std::string(c.text).size()), c.text) << f.text();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "libtiff stays quiet";
        ASSERT_EQ(bmp.width(), 2) << "the old picture stays";
        EXPECT_EQ(std::memcmp(bmp.data(), before.data(), bmp.byteSize()), 0);
        EXPECT_EQ(wide.width(), 3);
    }
}

// ---------------------------------------------------------------- TIFF sequences

// The whole chain (select, align, limit, stack) on TIFF frames and on PNG frames that
// decode to the same pictures: 8-bit TIFF samples v against 16-bit PNG samples v × 257
// (both v × 256 in the wide frame, v on display), and 16-bit TIFF samples h × 256 + l
// against PNG bytes (h, h + l) (both h × 256 + l, h on display).
class TiffSequenceTest : public test::EngineFixture {
protected:
    // 8 frames of 160 × 120.
    static constexpr int kFrames = 8, kW = 160, kH = 120;

    struct Stack {
        std::vector<int> dx, dy;
        // Frame numbers taken from StackFrameList after stacking.
        std::vector<int32_t> frames;
        // The stack sums flattened channel by channel, then by x, then by y.
        std::vector<float> planes;
        Image48 deep;
        std::vector<uint8_t> view;
    };

    Stack run(const std::vector<std::string>& names) {
        Stack r;
        // Select runs with batchMode set, which is cleared afterwards. AutoDetectColour must turn
        // on Colourstack for the colour frames, as checked next.
        state().batchMode = true;
        controls().AutoDetectColour.checked = true;
        EXPECT_EQ(engine->Select(names), SelectionOutcome::Sequence);
        state().batchMode = false;
        EXPECT_TRUE(controls().Colourstack.checked);
        Change_FFTGroup(ctx(), 1);
        // The feature is chosen at the frame centre, (80, 60).
        EXPECT_TRUE(ChooseFeature(ctx(), kW / 2, kH / 2));
        EXPECT_TRUE(AlignAll(ctx()));
        // The preview slider and the stack slider both go to 3. The test later expects 4 = kFrames
        // / 2 frames in the stack list.
        ChangePreviewSlider(ctx(), kFrames / 2 - 1);
        Setlimit(ctx());
        controls().StackSlider.position = controls().StackSlider.tag = kFrames / 2 - 1;
        EXPECT_TRUE(Stacking(ctx()));
        for (int k = 0; k < kFrames; ++k) {
            // Each frame's shift at point 0, after alignment.
            r.dx.push_back(state().frames.point(k, 0).dx);
            r.dy.push_back(state().frames.point(k, 0).dy);
        }
        r.frames = state().StackFrameList;
        for (int ch = 0; ch < 3; ++ch)
            for (int x = 0; x < kW; ++x)
                for (int y = 0; y < kH; ++y) r.planes.push_back(state().stackSum[ch][x][y]);
        r.deep = state().stackImage16;
        r.view.assign(state().StackImage.data(), state().StackImage.data() + state().StackImage.byteSize());
        return r;
    }
};

TEST_F(TiffSequenceTest, SelectionAsksAboutTheStretchAndFramesReadAheadAlike) {
    // Three 16-bit grey frames, brightest samples 1000, 2000, 3000.
    std::vector<std::string> names;
    for (int k = 0; k < 3; ++k) {
        TiffSpec c;
        c.bits = 16;
        names.push_back((dir / ("g" + std::to_string(k) + ".tif")).string());
        // The value (k + 1) × 1000 × (x + y) / 56 reaches its peak of (k + 1) × 1000 at (36, 20),
        // the last pixel of 37 × 21.
        WriteTestTiff(names.back(), c, [k](int x, int y, int) { return (k + 1) * 1000.0 * (x + y) / (37 + 21 - 2); });
    }
    controls().Fittifstretch.itemIndex = 0;  // "Always Ask"
    // The host answers yes to the one question Select asks, and the test checks below that the
    // answer is kept as the default.
    host.willAnswer(kYes, true);
    ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].title, "Tiff format");
    EXPECT_EQ(host.questions[0].text, "Stretch intensity-levels ");
    EXPECT_EQ(controls().Fittifstretch.itemIndex, 1) << "the choice became the default";
    EXPECT_TRUE(state().wide16);
    EXPECT_EQ(state().frameWidth, 37);
    EXPECT_EQ(state().frameHeight, 21);

    DecodeFrame(ctx(), 1);
    // Frame 1 peaks at 2000, so with the stretch that sample shows as 255.
    EXPECT_EQ(state().FrameBitmap.pixel(36, 20)[1], 255) << "stretched to the frame's own maximum";
    EXPECT_EQ(state().WideFrame.pixel(36, 20)[1], 2000);
    // The wide frame is one column wider than the 37-pixel picture.
    EXPECT_EQ(state().WideFrame.width(), 38);
    const Bitmap24 shown = state().FrameBitmap;
    const Image48 wide = state().WideFrame;

    ASSERT_TRUE(CanReadAhead(state()));
    ReadAhead ahead;
    // The read-ahead of frame 1 survives decoding frame 0 in between, and is then consumed by the
    // decode of frame 1.
    ReadFrameAhead(ctx(), 1, ahead);
    DecodeFrame(ctx(), 0);
    DecodeFrame(ctx(), 1, &ahead);
    EXPECT_EQ(ahead.frame, -1) << "taken over";
    EXPECT_TRUE(state().FrameBitmap == shown);
    EXPECT_TRUE(state().WideFrame == wide);

    // Without the stretch 2000 is dark; an 8-bit TIFF fills the wide frame too.
    state().stretchIntensity = false;
    DecodeFrame(ctx(), 1);
    // 2000 / 65535 × 255 = 7.78, rounded to 8.
    EXPECT_EQ(state().FrameBitmap.pixel(36, 20)[1], 8);  // 2000 / 65535 × 255
    TiffSpec c8;
    // Frame 2's file is replaced by an 8-bit TIFF of value 3x, so x = 10 gives 30.
    WriteTestTiff(names[2], c8, [](int x, int, int) { return 3.0 * x; });
    ReadFrameAhead(ctx(), 2, ahead);
    DecodeFrame(ctx(), 2, &ahead);
    // wide16 follows the decoded file, so it turns false once an 8-bit frame is read.
    EXPECT_FALSE(state().wide16);
    EXPECT_EQ(state().WideFrame.pixel(10, 5)[0], 30 * 256);
    EXPECT_EQ(state().FrameBitmap.pixel(10, 5)[0], 30);
}

TEST_F(TiffSequenceTest, TiffFramesStackLikeTheirPngTwins) {
    sample::SampleOptions o;
    o.width = kW;
    o.height = kH;
    o.colour = true;
    o.seed = 7;
    o.jitter = 4;
    o.wholePixelShifts = true;
    // The sample generator makes 8 colour frames, jittered by up to 4 whole pixels with seed 7, so
    // alignment has real shifts to find.
    const sample::SampleSequence seq(o, kFrames);
    std::vector<Bitmap24> frames(kFrames);
    sample::RgbImage img;
    for (int k = 0; k < kFrames; ++k) {
        seq.MakeFrame(k, img);
        sample::ToBitmap24(img, frames[k]);
    }
    struct Layout {
        bool sixteen;
        int compression;
    } layouts[] = {{false, COMPRESSION_NONE}, {false, COMPRESSION_LZW}, {false, COMPRESSION_PACKBITS},
                   {true, COMPRESSION_ADOBE_DEFLATE}};
    for (const Layout& layout : layouts) {
        const bool sixteen = layout.sixteen;
        SCOPED_TRACE((sixteen ? "16-bit, compression " : "8-bit, compression ") + std::to_string(layout.compression));
        std::vector<std::string> tiffs, pngs;
        for (int k = 0; k < kFrames; ++k) {
            const Bitmap24& f = frames[k];
            // 16 bits: a low byte that differs by pixel, small enough for the PNG twin.
            auto low = [&](int x, int y, int ch) {
                const int h = f.pixel(x, y)[2 - ch];
                // The modulus 256 − h keeps h + low at or below 255, so the PNG low byte fits.
                // With h = 250, low is 0 to 5.
                return (x * 7 + y * 3 + ch + k) % (256 - h);
            };
            Image48 twin(kW, kH);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        const int h = f.pixel(x, y)[2 - ch];
                        // The PNG twin holds bytes (h, h + l) in 16 bits, or (h, h) = h × 257 in 8
                        // bits.
                        twin.pixel(x, y)[ch] = static_cast<uint16_t>(sixteen ? h * 256 + h + low(x, y, ch) : h * 257);
                    }
            // The stem encodes the compression, the depth and the frame number. 1000 + k gives
            // every frame number four digits.
            const std::string stem = "c" + std::to_string(layout.compression) + (sixteen ? "d" : "e") + std::to_string(1000 + k);
            pngs.push_back((dir / (stem + ".png")).string());
            WritePng16(pngs.back(), twin, kW, kH, "test", kPngFastCompression);
            TiffSpec c;
            c.w = kW;
            c.h = kH;
            c.bits = sixteen ? 16 : 8;
            c.spp = 3;
            c.photometric = PHOTOMETRIC_RGB;
            c.tiled = sixteen;
            c.bigEndian = sixteen;
            c.compression = layout.compression;
            tiffs.push_back((dir / (stem + ".tif")).string());
            // The TIFF holds h × 256 + l in 16 bits, or h in 8 bits, with channels read from the
            // bitmap's reversed order.
            WriteTestTiff(tiffs.back(), c, [&](int x, int y, int ch) {
                const int h = f.pixel(x, y)[2 - ch];
                return static_cast<double>(sixteen ? h * 256 + low(x, y, ch) : h);
            });
        }
        // The PNG run goes first. Both runs share the fixture state, and run resets the selection
        // through Select.
        const Stack fromPng = run(pngs);
        const Stack fromTiff = run(tiffs);
        EXPECT_EQ(fromTiff.dx, fromPng.dx);
        EXPECT_EQ(fromTiff.dy, fromPng.dy);
        EXPECT_EQ(fromTiff.frames, fromPng.frames);
        EXPECT_EQ(fromTiff.frames.size(), static_cast<size_t>(kFrames / 2));
        // The sums, the 16-bit result and the 8-bit view must match exactly, not just
        // approximately.
        EXPECT_TRUE(fromTiff.planes == fromPng.planes);
        EXPECT_TRUE(fromTiff.deep == fromPng.deep);
        EXPECT_TRUE(fromTiff.view == fromPng.view);
        // Non-zero shifts show that alignment did real work, so matching shifts are a meaningful
        // check.
        EXPECT_NE(fromTiff.dx, std::vector<int>(kFrames, 0)) << "the frames were shifted and aligned";
    }
}

}  // namespace
}  // namespace corvane
