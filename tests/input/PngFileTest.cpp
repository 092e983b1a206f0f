/*
 * Checks the PNG reader and writers. Fixtures come from the module's own writers, from libpng
 * through MakePng with a PngLayout of packed rows, or from chunks assembled here with zlib CRCs
 * (Chunk, WithHeaderSize, ZeroPng). A read fills a Bitmap24 with the high bytes and, for 16-bit
 * files when an Image48 pointer is given, a wide image one pixel larger each way whose samples are
 * high × 255 + low. Malformed or implausible files must throw Failure naming the file and leave
 * both destinations unchanged. WeighPngData, which weighs the compressed data against the declared
 * picture before any decoding, is also checked directly.
 */
#include "input/PngFile.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "support/TempDir.h"

// The fixtures name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace corvane {
namespace {

using test::TempDir;

// A PNG written by libpng from raw rows (packed as the file stores them).
struct PngLayout {
    int width = 1;
    int height = 1;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> transparency;  // palette alpha values
    // All rows back to back as the file stores them; MakePng divides the size by height to get the
    // row length, so it must be an exact multiple.
    std::vector<uint8_t> rows;
};

// libpng write callback: appends each block to the std::string passed as the io pointer in
// png_set_write_fn.
void AppendToString(png_structp png, png_bytep data, size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

std::string MakePng(const PngLayout& s) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No flush callback is given, since the output goes to memory.
    png_set_write_fn(png, &out, AppendToString, nullptr);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    // tRNS gives one alpha per palette entry, in palette order; entries past its end stay opaque.
    if (!s.transparency.empty())
        png_set_tRNS(png, info, s.transparency.data(), static_cast<int>(s.transparency.size()), nullptr);
    png_write_info(png, info);
    // E.g. a 4-bit palette row of three pixels is {0x03, 0x20}: two bytes, where the low nibble of
    // the second is padding.
    const size_t rowBytes = s.rows.size() / s.height;
    std::vector<png_bytep> rows;
    for (int y = 0; y < s.height; ++y) rows.push_back(const_cast<png_bytep>(s.rows.data() + y * rowBytes));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A chunk with a correct length and CRC.
std::string Chunk(const std::string& type, const std::string& data) {
    // Length as four big-endian bytes, then type and data, then a CRC-32 over type and data but
    // not the length, as PNG requires.
    std::string c;
    for (int shift = 24; shift >= 0; shift -= 8) c += static_cast<char>((data.size() >> shift) & 0xFF);
    const std::string body = type + data;
    c += body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    for (int shift = 24; shift >= 0; shift -= 8) c += static_cast<char>((crc >> shift) & 0xFF);
    return c;
}

// Four big-endian bytes, the byte order of every PNG integer.
std::string Be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Signature, IHDR with the given size and the rest of a real file after its IHDR.
std::string WithHeaderSize(const std::string& real, uint32_t width, uint32_t height) {
    // IHDR data starts at offset 16 (8 signature, 4 length, 4 type); width and height fill 16..23,
    // and offset 24 holds the five bytes for depth, colour type, compression, filter and
    // interlace. The original chunk ends at 8 + 4 + 4 + 13 + 4 = 33, so everything after it is
    // kept as it was, and Chunk gives the new header a fresh CRC.
    const std::string ihdr = Be32(width) + Be32(height) + real.substr(24, 5);
    return real.substr(0, 8) + Chunk("IHDR", ihdr) + real.substr(33);
}

// Blue 9x + y, green 17y + 3 and red 250 − 2x − y, cast to bytes; on the 33-wide case blue wraps
// past 255.
Bitmap24 Pattern(int width, int height) {
    Bitmap24 image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, static_cast<uint8_t>(x * 9 + y), static_cast<uint8_t>(y * 17 + 3),
                           static_cast<uint8_t>(250 - x * 2 - y));
    return image;
}

void ExpectPixel(const Bitmap24& image, int x, int y, int b, int g, int r) {
    const uint8_t* p = image.pixel(x, y);
    EXPECT_EQ(p[0], b) << "blue at " << x << "," << y;
    EXPECT_EQ(p[1], g) << "green at " << x << "," << y;
    EXPECT_EQ(p[2], r) << "red at " << x << "," << y;
}

// An 8-bit file fills only the bitmap: the wide image passed in must come back unchanged, and the
// bitmap must match byte for byte.
TEST(PngFile, EightBitColourRoundTripIsExactAndLeavesWideAlone) {
    TempDir dir;
    const Image48 untouched(2, 2);
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {5, 7}, {33, 4}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Bitmap24 image = Pattern(w, h);
        WritePng8(dir / "a.png", image, false);
        Bitmap24 back;
        Image48 wide = untouched;
        const PngInfo info = ReadPng(dir / "a.png", back, &wide);
        EXPECT_EQ(back, image);
        EXPECT_EQ(info.width, w);
        EXPECT_EQ(info.height, h);
        EXPECT_EQ(info.bitDepth, 8);
        EXPECT_TRUE(info.colour);
        EXPECT_EQ(wide, untouched);
    }
}

// With the grey flag the writer keeps only each pixel's green byte, which the reader copies into
// all three.
TEST(PngFile, GreyWriterKeepsTheGreenByte) {
    TempDir dir;
    const Bitmap24 image = Pattern(5, 3);
    WritePng8(dir / "g.png", image, true);
    Bitmap24 back;
    const PngInfo info = ReadPng(dir / "g.png", back, nullptr);
    EXPECT_FALSE(info.colour);
    ASSERT_EQ(back.width(), 5);
    ASSERT_EQ(back.height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const int g = image.pixel(x, y)[1];
            ExpectPixel(back, x, y, g, g, g);
        }
}

TEST(PngFile, SixteenBitRoundTripWritesTheRegionAndReadsHighTimes255PlusLow) {
    TempDir dir;
    // A picture of 6 x 4 in an image with a spare column and row, as the stack keeps it.
    Image48 image(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            uint16_t* p = image.pixel(x, y);
            p[0] = static_cast<uint16_t>(x * 9000 + y * 3);
            p[1] = static_cast<uint16_t>(65535 - x * 100 - y * 7000);
            p[2] = static_cast<uint16_t>((x + 1) * (y + 1) * 1111);
        }
    // High byte 200 and low byte 10; the reader rebuilds it as high × 255 + low, not high × 256 +
    // low.
    image.pixel(2, 1)[0] = 200 * 256 + 10;
    WritePng16(dir / "w.png", image, 6, 4, "Corvane 0.1.0");

    const std::string file = ReadWholeFile(dir / "w.png");
    // The 26 bytes are "tEXt", the keyword "Software", the NUL separator and the 13-byte text, so
    // the search also pins the chunk type.
    EXPECT_NE(file.find(std::string("tEXtSoftware\0Corvane 0.1.0", 26)), std::string::npos);

    Bitmap24 back;
    Image48 wide(2, 2);
    const PngInfo info = ReadPng(dir / "w.png", back, &wide);
    EXPECT_EQ(info.width, 6);
    EXPECT_EQ(info.height, 4);
    EXPECT_EQ(info.bitDepth, 16);
    EXPECT_TRUE(info.colour);
    ASSERT_EQ(back.width(), 6);
    ASSERT_EQ(back.height(), 4);
    ASSERT_EQ(wide.width(), 7);
    ASSERT_EQ(wide.height(), 5);
    EXPECT_EQ(wide.pixel(2, 1)[0], 51010);  // 200 × 255 + 10
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const uint16_t* w = wide.pixel(x, y);
            // Only the 6 × 4 region is written, so the spare column and row read back as zero.
            if (x == 6 || y == 4) {
                EXPECT_EQ(w[0] | w[1] | w[2], 0);
                continue;
            }
            const uint16_t* src = image.pixel(x, y);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(w[c], (src[c] >> 8) * 255 + (src[c] & 0xFF));
            // Image48 sample 0 is red and Bitmap24 byte 0 is blue, so the bitmap takes the high
            // bytes in reverse order.
            ExpectPixel(back, x, y, src[2] >> 8, src[1] >> 8, src[0] >> 8);
        }
}

// The chunks of a PNG file in order, each checked for its length and CRC.
std::vector<std::string> ChunkTypes(const std::string& file) {
    // Walks from the end of the eight-byte signature; each chunk adds 12 bytes (length, type, CRC)
    // to its data. The first byte is widened before the shift so that a length of 2^31 or more
    // does not shift into int's sign bit. Ending exactly at the file's end means nothing follows
    // the last chunk.
    std::vector<std::string> types;
    size_t pos = 8;
    while (pos + 12 <= file.size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(file.data() + pos);
        const uint32_t length = uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
        EXPECT_LE(pos + 12 + length, file.size());
        // A length running past the end stops the walk before the CRC bytes would be read.
        if (pos + 12 + length > file.size()) break;
        // The CRC covers the type and the data, length + 4 bytes starting at the type.
        const uLong crc = crc32(0, p + 4, length + 4);
        const uint8_t* c = p + 8 + length;
        EXPECT_EQ(crc, uLong{c[0]} << 24 | c[1] << 16 | c[2] << 8 | c[3]) << "chunk " << types.size();
        types.push_back(file.substr(pos + 4, 4));
        pos += 12 + length;
    }
    EXPECT_EQ(pos, file.size());
    return types;
}

TEST(PngFile, LargeImagesRoundTripExactlyThroughThePiecesAndChunks) {
    // Noise packs badly, so these images make several deflate pieces and IDAT chunks of
    // up to 1 MiB that run across the pieces' ends.
    TempDir dir;
    constexpr int w = 701, h = 503;
    uint32_t seed = 7;
    // A linear congruential generator with a fixed seed, so each run writes the same noise.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    Bitmap24 bitmap(w, h);
    Image48 wide(w + 1, h + 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A smooth part (the "Up" filter leaves little) and a noisy one.
            const uint32_t r = x < w / 2 ? static_cast<uint32_t>(x * 40 + y * 3) : next();
            // The bitmap gets the low three bytes of r; the wide image below gets r, r >> 16 and r
            // × 3, each truncated to 16 bits.
            bitmap.setPixel(x, y, static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16));
            uint16_t* p = wide.pixel(x, y);
            p[0] = static_cast<uint16_t>(r);
            p[1] = static_cast<uint16_t>(r >> 16);
            p[2] = static_cast<uint16_t>(r * 3);
        }
    struct Case {
        const char* name;
        int level;
    };
    // Level 0 stores deflate blocks uncompressed and 9 compresses hardest; all three must read
    // back exactly.
    for (const Case c : {Case{"stored", 0}, Case{"default", kPngDefaultCompression}, Case{"best", 9}}) {
        SCOPED_TRACE(c.name);
        WritePng8(dir / "c8.png", bitmap, false, c.level);
        WritePng8(dir / "g8.png", bitmap, true, c.level);
        WritePng16(dir / "c16.png", wide, w, h, "Corvane", c.level);
        WritePng16GreenAsGrey(dir / "g16.png", wide, w, h, "Corvane", c.level);

        Bitmap24 back;
        Image48 backWide;
        ReadPng(dir / "c8.png", back, nullptr);
        EXPECT_EQ(back, bitmap);
        ReadPng(dir / "g8.png", back, nullptr);
        ASSERT_EQ(back.width(), w);
        // Every seventh row is sampled; byte 2, the red one, must equal the source's green byte,
        // since grey files keep only green.
        for (int y = 0; y < h; y += 7)
            for (int x = 0; x < w; ++x) ASSERT_EQ(back.pixel(x, y)[2], bitmap.pixel(x, y)[1]) << x << "," << y;
        for (const char* name : {"c16.png", "g16.png"}) {
            SCOPED_TRACE(name);
            const bool grey = name[0] == 'g';
            const PngInfo info = ReadPng(dir / name, back, &backWide);
            EXPECT_EQ(info.bitDepth, 16);
            ASSERT_EQ(backWide.width(), w + 1);
            ASSERT_EQ(backWide.height(), h + 1);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < 3; ++k) {
                        // The grey 16-bit file holds only the green sample, so all three read-back
                        // samples must equal it.
                        const uint16_t v = wide.pixel(x, y)[grey ? 1 : k];
                        ASSERT_EQ(backWide.pixel(x, y)[k], (v >> 8) * 255 + (v & 0xFF)) << x << "," << y << "," << k;
                    }
        }
        const std::string file = ReadWholeFile(dir / "c16.png");
        const std::vector<std::string> types = ChunkTypes(file);
        // IHDR must come first with the Software text right after it, IEND must come last, and the
        // noisy data must spread over at least two IDAT chunks.
        ASSERT_GE(types.size(), 4u);
        EXPECT_EQ(types.front(), "IHDR");
        EXPECT_EQ(types[1], "tEXt");
        EXPECT_EQ(types.back(), "IEND");
        EXPECT_GE(std::count(types.begin(), types.end(), "IDAT"), 2);
    }
}

TEST(PngFile, SixteenBitGreyGoesIntoAllThreeSamples) {
    TempDir dir;
    // Each sample is a big-endian byte pair: 200, 10 is the first pixel and 0, 255 the last.
    PngLayout s{.width = 3, .height = 2, .bitDepth = 16, .colorType = PNG_COLOR_TYPE_GRAY,
              .rows = {200, 10, 0, 0, 255, 255, 1, 2, 127, 128, 0, 255}};
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        s.interlaced = interlaced;
        Bitmap24 back;
        Image48 wide;
        const PngInfo info = ReadPng(dir.write("g16.png", MakePng(s)), back, &wide);
        EXPECT_EQ(info.bitDepth, 16);
        EXPECT_FALSE(info.colour);
        // One pixel larger than the 3 × 2 picture each way, like the 16-bit fixture above.
        ASSERT_EQ(wide.width(), 4);
        ASSERT_EQ(wide.height(), 3);
        // For the first pixel the wide samples are 200 × 255 + 10 = 51010, and the bitmap holds
        // 200.
        const int highs[6] = {200, 0, 255, 1, 127, 0};
        const int lows[6] = {10, 0, 255, 2, 128, 255};
        for (int i = 0; i < 6; ++i) {
            const int x = i % 3, y = i / 3;
            ExpectPixel(back, x, y, highs[i], highs[i], highs[i]);
            const uint16_t* w = wide.pixel(x, y);
            const int expected = highs[i] * 255 + lows[i];
            EXPECT_EQ(w[0], expected);
            EXPECT_EQ(w[1], expected);
            EXPECT_EQ(w[2], expected);
        }
    }
}

TEST(PngFile, ReadsOtherColourTypesDroppingAlpha) {
    struct Case {
        const char* name;
        PngLayout layout;
        std::vector<uint32_t> rgb;  // expected 0xRRGGBB, top row first
        bool colour;
    };
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
    std::vector<uint8_t> rgb9x7;  // for the interlaced case: every pixel differs
    std::vector<uint32_t> expected9x7;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            const uint8_t r = static_cast<uint8_t>(x * 20), g = static_cast<uint8_t>(y * 30),
                          b = static_cast<uint8_t>(x + y * 9);
            rgb9x7.insert(rgb9x7.end(), {r, g, b});
            expected9x7.push_back(uint32_t{r} << 16 | g << 8 | b);
        }
    // Alpha is dropped, not applied: the RGBA pixel with alpha 0 still reads 1, 2, 3. The 4-bit
    // rows {0x03, 0x20} hold indices 0, 3 and 2: red, (10, 20, 30) and blue, ignoring
    // transparency. The 1-bit bytes give pixels 1, 0, 1, 0, 0, 0, 0, 0, then 0 and 1, with 1 as
    // white. 16-bit RGBA keeps 0x12, 0x56 and 0x9A.
    const std::vector<Case> cases = {
        {"RGBA", {.width = 2, .height = 1, .colorType = PNG_COLOR_TYPE_RGB_ALPHA,
                  .rows = {1, 2, 3, 0, 4, 5, 6, 255}}, {0x010203, 0x040506}, true},
        {"grey and alpha", {.width = 2, .height = 1, .colorType = PNG_COLOR_TYPE_GRAY_ALPHA,
                            .rows = {7, 0, 9, 128}}, {0x070707, 0x090909}, false},
        {"4-bit palette with transparency",
         {.width = 3, .height = 1, .bitDepth = 4, .colorType = PNG_COLOR_TYPE_PALETTE,
          .palette = palette, .transparency = {0, 128}, .rows = {0x03, 0x20}},
         {0xFF0000, 0x0A141E, 0x0000FF}, true},
        {"1-bit grey", {.width = 10, .height = 1, .bitDepth = 1, .colorType = PNG_COLOR_TYPE_GRAY,
                        .rows = {0b10100000, 0b01000000}},
         {0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 0xFFFFFF}, false},
        {"interlaced RGB", {.width = 9, .height = 7, .interlaced = true, .rows = rgb9x7}, expected9x7, true},
        {"16-bit RGBA keeps the high bytes",
         {.width = 1, .height = 1, .bitDepth = 16, .colorType = PNG_COLOR_TYPE_RGB_ALPHA,
          .rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0, 0}},
         {0x12569A}, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap24 back;
        const PngInfo info = ReadPng(dir.write("c.png", MakePng(c.layout)), back, nullptr);
        EXPECT_EQ(info.colour, c.colour);
        ASSERT_EQ(back.width(), c.layout.width);
        ASSERT_EQ(back.height(), c.layout.height);
        for (int i = 0; i < c.layout.width * c.layout.height; ++i) {
            const uint32_t v = c.rgb[i];
            // Each expected 0xRRGGBB value gives blue from its low byte and red from its top byte.
            ExpectPixel(back, i % c.layout.width, i / c.layout.width, v & 0xFF, (v >> 8) & 0xFF, v >> 16);
        }
    }
}

TEST(PngFile, BadFilesFailAndLeaveBothImagesUnchanged) {
    // 768 bytes are 16 × 16 pixels × 3 samples; good16 needs 4 × 4 × 6 = 96 bytes for 16-bit RGB.
    const std::string good =
        MakePng({.width = 16, .height = 16, .colorType = PNG_COLOR_TYPE_RGB, .rows = std::vector<uint8_t>(768, 77)});
    const std::string good16 = MakePng({.width = 4, .height = 4, .bitDepth = 16, .rows = std::vector<uint8_t>(96, 5)});
    std::string badCrc = good;
    // Byte 20 is the top byte of the height, so the stored CRC no longer matches.
    badCrc[20] ^= 1;  // inside IHDR
    // idat is the offset of the type; idat − 4 is its length field, so "cut before the image data"
    // ends just ahead of the IDAT chunk.
    const size_t idat = good.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"zero bytes", ""},
        {"five bytes", good.substr(0, 5)},
        {"not a PNG", "GIF89a" + good.substr(6)},
        {"only the signature and header", good.substr(0, 33)},
        {"cut inside the image data", good.substr(0, idat + 10)},
        {"16-bit file cut inside the image data", good16.substr(0, good16.find("IDAT") + 8)},
        {"cut before the image data", good.substr(0, idat - 4)},
        {"100000 x 100000", WithHeaderSize(good, 100000, 100000)},
        {"65535 x 65535, above the pixel limit", WithHeaderSize(good, 65535, 65535)},
        {"16000 x 16000 in a tiny file", WithHeaderSize(good, 16000, 16000)},
        {"zero width", WithHeaderSize(good, 0, 16)},
        {"damaged header checksum", badCrc},
    };
    TempDir dir;
    const Bitmap24 before(3, 1);
    // Both starting images are non-empty and hold a nonzero sample, so any partial write or resize
    // would show.
    Image48 wideBefore(2, 1);
    wideBefore.pixel(1, 0)[2] = 1234;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Bitmap24 image = before;
        Image48 wide = wideBefore;
        try {
            ReadPng(dir.write("bad.png", bytes), image, &wide);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.title(), "File error");
            EXPECT_NE(f.text().find("bad.png"), std::string::npos) << f.text();
        }
        EXPECT_EQ(image, before);
        EXPECT_EQ(wide, wideBefore);
    }
}

// WeighPngData compares the compressed data with the raw size, counting a filter byte per row:
// 8192 × 8192 grey is 8193 × 8192 = 67117056 bytes, and 262176 is exactly 1/256 of that, so one
// byte less is too flat. A 1-bit row of 65535 pixels packs into 8192 bytes, and 8193 × 4096 / 256
// = 131088. The level-9 zeros reach 1536016000 / 1492948 ≈ 1029:1, just within deflate's reach, so
// they are too flat; 36006000 / 30000 = 1200:1 is beyond it, so that case is too short.
TEST(PngFile, ImageDataIsWeighedAgainstTheDeclaredPicture) {
    struct Case {
        const char* name;
        uint64_t width, height;
        int samples, depth;
        uint64_t imageData;
        PngDataVerdict verdict;
    };
    const Case cases[] = {
        {"16000 x 16000 16-bit RGB of zeros at zlib level 9", 16000, 16000, 3, 16, 1492948, PngDataVerdict::TooFlat},
        {"the same at 150:1", 16000, 16000, 3, 16, 10240000, PngDataVerdict::Fits},
        {"the same from 395 bytes", 16000, 16000, 3, 16, 395, PngDataVerdict::TooShort},
        {"a flat picture within the processing area", 6000, 6000, 1, 8, 40000, PngDataVerdict::Fits},
        {"more than deflate can expand", 6000, 6000, 1, 8, 30000, PngDataVerdict::TooShort},
        {"a large picture at 256:1", 8192, 8192, 1, 8, 262176, PngDataVerdict::Fits},
        {"one byte less", 8192, 8192, 1, 8, 262175, PngDataVerdict::TooFlat},
        {"1-bit rows hold eight pixels a byte", 65535, 4096, 1, 1, 131088, PngDataVerdict::Fits},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WeighPngData(c.width, c.height, c.samples, c.depth, c.imageData), c.verdict) << c.name;
}

// A grey 8-bit PNG of zeros, deflated a slice at a time (no buffer of the whole picture).
std::string ZeroPng(uint32_t width, uint32_t height) {
    // Deflates (width + 1) × height zero bytes, a filter byte of 0 before each row, in 64 KiB
    // slices through a 64 KiB output buffer, so a 6300 × 6300 picture never sits in memory whole.
    z_stream z{};
    deflateInit(&z, 9);
    const std::vector<uint8_t> zeros(size_t{1} << 16, 0);
    std::string idat;
    std::vector<uint8_t> out(size_t{1} << 16);
    uint64_t left = (uint64_t{width} + 1) * height;
    int status = Z_OK;
    // The inner loop drains deflate until it stops filling the output buffer; Z_FINISH is passed
    // only with the last slice, and the outer loop ends once deflate reports the stream complete.
    while (status != Z_STREAM_END) {
        const auto n = static_cast<uInt>(std::min<uint64_t>(left, zeros.size()));
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = n;
        left -= n;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            status = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            idat.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    // After the size come depth 8, colour type 0 (grey), then compression, filter and interlace
    // all 0.
    const std::string ihdr = Be32(width) + Be32(height) + std::string{8, 0, 0, 0, 0};
    // The fixed eight-byte PNG signature, then a single IDAT holding all the data.
    return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", ihdr) + Chunk("IDAT", idat) + Chunk("IEND", "");
}

TEST(PngFile, PicturesTheImageDataCannotHoldAreRefusedBeforeDecoding) {
    // A few rows of image data behind a header of 2000 x 2000, with an ancillary chunk
    // that makes the file as long as deflate would need.
    const std::string real = MakePng({.width = 2000, .height = 4, .colorType = PNG_COLOR_TYPE_GRAY,
                                      .rows = std::vector<uint8_t>(8000, 9)});
    // The offset of the IDAT length field, where the padding chunk is inserted.
    const size_t idat = real.find("IDAT") - 4;
    // The zpAd chunk adds 4000 bytes, so the file's length alone does not expose the header; only
    // the amount of image data shows that four rows cannot fill 2000 × 2000. Its lowercase first
    // letter marks it as ancillary, so a reader may skip it.
    const std::string padded =
        WithHeaderSize(real, 2000, 2000).substr(0, idat) + Chunk("zpAd", std::string(4000, 'p')) + real.substr(idat);
    const struct {
        const char* name;
        std::string bytes;
        const char* text;
    } cases[] = {
        {"padded", padded, "is too short for a 2000x2000 picture"},
        {"6300 x 6300 of zeros", ZeroPng(6300, 6300), "is too little for a 6300x6300 picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap24 image(3, 1);
        Image48 wide(2, 1);
        try {
            DecodePng(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), image, &wide, "hostile.png");
            ADD_FAILURE() << "decoded";
        } catch (const Failure& f) {
            EXPECT_NE(f.text().find(c.text), std::string::npos) << f.text();
            EXPECT_NE(f.text().find("hostile.png"), std::string::npos) << f.text();
        }
        // A refusal before decoding must not resize either destination.
        EXPECT_EQ(image.width(), 3);
        EXPECT_EQ(wide.width(), 2);
    }
    // A flat picture within the processing area is just a black frame.
    const std::string flat = ZeroPng(1500, 1000);
    Bitmap24 image;
    DecodePng(reinterpret_cast<const uint8_t*>(flat.data()), flat.size(), image, nullptr);
    EXPECT_EQ(image, Bitmap24(1500, 1000));
}

TEST(PngFile, InterlacedFilesReadLikeTheirPlainTwins) {
    // Interlaced rows are decoded into the picture itself and turned into its layout
    // there; the plain file goes row by row through a buffer.
    struct Case {
        const char* name;
        int colorType, bitDepth, samples;
    } cases[] = {
        {"grey", PNG_COLOR_TYPE_GRAY, 8, 1},
        {"RGB", PNG_COLOR_TYPE_RGB, 8, 3},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, 1},
        {"16-bit grey", PNG_COLOR_TYPE_GRAY, 16, 1},
        {"16-bit grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 16, 2},
        {"16-bit RGB", PNG_COLOR_TYPE_RGB, 16, 3},
        {"16-bit RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 16, 4},
    };
    constexpr int w = 13, h = 11;
    std::vector<png_color> palette;
    // A full 256-entry palette, so every byte value in the rows is a valid index.
    for (int i = 0; i < 256; ++i)
        palette.push_back({static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngLayout layout{.width = w, .height = h, .bitDepth = c.bitDepth, .colorType = c.colorType};
        if (c.colorType == PNG_COLOR_TYPE_PALETTE) layout.palette = palette;
        // The byte count is w × h × samples × depth / 8; byte i gets i × 37 + i / 5 truncated to a
        // byte, so neighbouring bytes differ.
        for (int i = 0; i < w * h * c.samples * c.bitDepth / 8; ++i)
            layout.rows.push_back(static_cast<uint8_t>(i * 37 + i / 5));
        const std::string plain = MakePng(layout);
        layout.interlaced = true;
        const std::string interlaced = MakePng(layout);
        Bitmap24 withWideBitmap;
        // The wide pass comes first and stores its bitmap, which the pass without a wide image
        // must reproduce. The wide image stays empty when none is asked for or the file is 8-bit.
        for (bool withWide : {true, false}) {
            Bitmap24 a, b;
            Image48 wa, wb;
            auto decode = [&](const std::string& file, Bitmap24& bitmap, Image48& wideImage) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
                DecodePng(bytes, file.size(), bitmap, withWide ? &wideImage : nullptr);
            };
            decode(plain, a, wa);
            decode(interlaced, b, wb);
            ASSERT_EQ(a.width(), w);
            EXPECT_EQ(a, b) << (withWide ? "with" : "without") << " the wide image";
            EXPECT_EQ(wa, wb);
            EXPECT_EQ(wa.empty(), !withWide || c.bitDepth == 8);
            // Without the wide image the bitmap still holds the high bytes, not rounded ones.
            if (withWide) withWideBitmap = a;
            else EXPECT_EQ(a, withWideBitmap);
        }
    }
}

// An empty bitmap and a zero-width region throw Failure, a region wider than the image throws
// std::invalid_argument, and none of the three leaves a file in the directory.
TEST(PngFile, WritersRefuseEmptyImagesAndRegionsOutsideTheImage) {
    TempDir dir;
    EXPECT_THROW(WritePng8(dir / "a.png", Bitmap24(), false), Failure);
    EXPECT_THROW(WritePng16(dir / "b.png", Image48(3, 3), 0, 3, "x"), Failure);
    EXPECT_THROW(WritePng16(dir / "c.png", Image48(3, 3), 4, 3, "x"), std::invalid_argument);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace corvane
