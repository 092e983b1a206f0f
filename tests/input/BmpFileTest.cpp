/*
 * Builds bitmap files byte by byte with MakeBmp and checks ReadBmp and WriteBmp24 against them.
 * Writes must read back equal, and the written layout must be a bottom-up, row-padded 24-bit file
 * behind a 54-byte header. Every supported bit depth, header size, bit-field and run-length format
 * must decode to the expected Bitmap24. Damaged or oversized files must throw a Failure that names
 * the file and leave the target bitmap as it was. Picture builds expected images from 0xRRGGBB
 * lists, Pattern gives an image whose pixels all differ, and TempDir holds the files each test
 * writes.
 */
#include "input/BmpFile.h"

#include <gtest/gtest.h>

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

// Appends the low 16 bits little-endian, low byte first, as in every bitmap header field.
void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Writes the low half first, so the four bytes come out little-endian.
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
uint32_t Get32(const std::string& s, size_t at) {
    // The top byte is widened to uint32_t before the shift by 24, so a byte of 0x80 or more cannot
    // overflow a signed int.
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    // Each value is cut to one char, so the lists give raw file bytes from 0 to 255.
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// The fields of a bitmap file we vary in the fixtures. The palette is given as
// 0xRRGGBB values; the pixel bytes exactly as they stand in the file.
struct BmpLayout {
    uint32_t headerSize = 40;  // 12 gives the OS/2 core header
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    // Nothing is written for the masks when the vector is empty.
    std::vector<uint32_t> masks;    // red, green, blue: after a 40-byte header, inside larger ones
    std::vector<uint32_t> palette;  // 4 bytes per entry, 3 for the core header
    std::string pixels;
    int64_t pixelOffset = -1;       // -1: right after the palette
};

// Writes the info header, the masks and the palette first, then puts the 14-byte file header in
// front once the palette's size fixes the default pixel offset.
std::string MakeBmp(const BmpLayout& b) {
    std::string info;
    Put32(info, b.headerSize);
    // The 12-byte core header stores width and height in 16 bits and has no compression, image
    // size, resolution or colour count fields.
    if (b.headerSize == 12) {
        Put16(info, static_cast<uint32_t>(b.width));
        Put16(info, static_cast<uint32_t>(b.height));
        Put16(info, 1);
        Put16(info, b.bitCount);
    } else {
        Put32(info, static_cast<uint32_t>(b.width));
        Put32(info, static_cast<uint32_t>(b.height));
        Put16(info, 1);
        Put16(info, b.bitCount);
        Put32(info, b.compression);
        // The image size field is the length of the given pixel bytes, which in the damaged cases
        // need not match the dimensions.
        Put32(info, static_cast<uint32_t>(b.pixels.size()));
        // 2835 pixels per metre in both directions, the same value the writer's header is checked
        // for.
        Put32(info, 2835);
        Put32(info, 2835);
        Put32(info, b.colorsUsed);
        Put32(info, 0);
        if (b.headerSize == 40) {
            // After a 40-byte header the masks follow as separate words, so any count given is
            // written as is.
            for (uint32_t m : b.masks) Put32(info, m);
        } else {
            // Larger headers hold four mask slots inside them; missing ones are zero, and the rest
            // of the header is zero-filled up to headerSize.
            for (size_t i = 0; i < 4; ++i) Put32(info, i < b.masks.size() ? b.masks[i] : 0);
            while (info.size() < b.headerSize) info += '\0';
        }
    }
    // Each entry goes out blue, green, red, with a zero fourth byte except under the core header.
    for (uint32_t c : b.palette) {
        info += static_cast<char>(c & 0xFF);
        info += static_cast<char>((c >> 8) & 0xFF);
        info += static_cast<char>((c >> 16) & 0xFF);
        if (b.headerSize != 12) info += '\0';
    }
    const uint32_t offset = b.pixelOffset >= 0 ? static_cast<uint32_t>(b.pixelOffset)
                                               : static_cast<uint32_t>(14 + info.size());
    std::string file = "BM";
    // The declared file size covers all three parts; the reserved word after it is zero.
    Put32(file, static_cast<uint32_t>(14 + info.size() + b.pixels.size()));
    Put32(file, 0);
    Put32(file, offset);
    return file + info + b.pixels;
}

// A bitmap from 0xRRGGBB values, top row first.
Bitmap24 Picture(int width, int height, std::vector<uint32_t> rgb) {
    Bitmap24 image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // rgb must hold width × height values, row by row from the top.
            const uint32_t c = rgb[static_cast<size_t>(y) * width + x];
            // The low, middle and high bytes of 0xRRGGBB are passed in that order, so setPixel
            // takes blue, green, red.
            image.setPixel(x, y, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        }
    return image;
}

Bitmap24 Pattern(int width, int height) {
    Bitmap24 image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 13 + 1),
                           static_cast<uint8_t>(255 - x - y * 3));
    return image;
}

TEST(BmpFile, WriteThenReadGivesTheSameBitmap) {
    TempDir dir;
    // Rows of 3, 6, 15 and 21 bytes need padding to 4, 8, 16 and 24; 64 pixels give 192 bytes,
    // already a multiple of four.
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {3, 2}, {5, 4}, {7, 1}, {64, 3}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Bitmap24 image = Pattern(w, h);
        WriteBmp24(dir / "a.bmp", image);
        Bitmap24 back;
        ReadBmp(dir / "a.bmp", back);
        EXPECT_EQ(back, image);
    }
}

TEST(BmpFile, WrittenFileIsBottomUpPaddedBgrWithStandardHeader) {
    TempDir dir;
    const Bitmap24 image = Picture(3, 2, {0x010203, 0x040506, 0x070809,  //
                                          0x0A0B0C, 0x0D0E0F, 0x101112});
    WriteBmp24(dir / "a.bmp", image);
    const std::string f = ReadWholeFile(dir / "a.bmp");
    // Three pixels of 3 bytes make 9, padded to 12; two rows plus the 54-byte header give 78.
    ASSERT_EQ(f.size(), 54u + 2 * 12);
    EXPECT_EQ(f.substr(0, 2), "BM");
    EXPECT_EQ(Get32(f, 2), f.size());
    EXPECT_EQ(Get32(f, 10), 54u);
    EXPECT_EQ(Get32(f, 14), 40u);
    EXPECT_EQ(Get32(f, 18), 3u);
    EXPECT_EQ(Get32(f, 22), 2u);  // positive height: bottom-up
    // Planes (1) fill the low 16 bits of this word and the bit count (24) the high 16.
    EXPECT_EQ(Get32(f, 26), 1u | 24u << 16);
    EXPECT_EQ(Get32(f, 30), 0u);  // BI_RGB
    // The image size field counts the 24 padded pixel bytes.
    EXPECT_EQ(Get32(f, 34), 24u);
    EXPECT_EQ(Get32(f, 38), 2835u);
    EXPECT_EQ(Get32(f, 42), 2835u);
    // The bottom row comes first, each row padded with zeros to 12 bytes.
    EXPECT_EQ(f.substr(54, 12), Bytes({0x0C, 0x0B, 0x0A, 0x0F, 0x0E, 0x0D, 0x12, 0x11, 0x10, 0, 0, 0}));
    // The top row follows, with each pixel stored as blue, green, red.
    EXPECT_EQ(f.substr(66, 12), Bytes({0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0, 0, 0}));
}

TEST(BmpFile, WritingAnEmptyBitmapFails) {
    TempDir dir;
    // A failed write must also leave no file behind.
    EXPECT_THROW(WriteBmp24(dir / "a.bmp", Bitmap24()), Failure);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.bmp"));
}

struct DecodeCase {
    const char* name;
    BmpLayout layout;
    Bitmap24 expected;
};

TEST(BmpFile, DecodesEveryPixelFormat) {
    const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, black = 0;
    // In the 8-bit case the rows pad to 4 bytes; the bottom row 0, 1, 2 gives red, green, blue and
    // the top row 2, 9, 1 gives blue, black, green, as index 9 lies past three colours. In 5-5-5,
    // 0x4210 holds 16 of 31 in each channel and decodes to 0x84; in 5-6-5, 0x0400 holds 32 of 63
    // green and decodes to 0x82. In RLE4 the run of 5 alternates the nibbles 1, 2 along the bottom
    // row, and the absolute run of 3 gives green, red, green, leaving the rest of the top row at
    // colour 0.
    const std::vector<DecodeCase> cases = {
        {"24-bit bottom-up, odd width pads rows",
         {.width = 3, .height = 2,
          .pixels = Bytes({3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0, 12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0})},
         Picture(3, 2, {0x0A0B0C, 0x0D0E0F, 0x101112, 0x010203, 0x040506, 0x070809})},
        {"24-bit top-down",
         {.width = 2, .height = -2, .pixels = Bytes({3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0})},
         Picture(2, 2, {0x010203, 0x040506, 0x070809, 0x0A0B0C})},
        {"8-bit palette with three colours, index outside the table is black",
         {.width = 3, .height = 2, .bitCount = 8, .colorsUsed = 3, .palette = {red, green, blue},
          .pixels = Bytes({0, 1, 2, 0, 2, 9, 1, 0})},
         Picture(3, 2, {blue, black, green, red, green, blue})},
        {"1-bit, most significant bit first",
         {.width = 10, .height = 1, .bitCount = 1, .palette = {black, 0xFFFFFF},
          .pixels = Bytes({0b10110000, 0b01000000, 0, 0})},
         Picture(10, 1, {0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0, 0, 0xFFFFFF})},
        {"4-bit, high nibble first",
         {.width = 3, .height = 1, .bitCount = 4, .colorsUsed = 3, .palette = {red, green, blue},
          .pixels = Bytes({0x21, 0x00, 0, 0})},
         Picture(3, 1, {blue, green, red})},
        {"more colours than the bit count can index",
         {.width = 2, .height = 1, .bitCount = 1, .colorsUsed = 300,
          .palette = [] { std::vector<uint32_t> p(300, 0x123456); p[0] = red; p[1] = blue; return p; }(),
          .pixels = Bytes({0b01000000, 0, 0, 0})},
         Picture(2, 1, {red, blue})},
        {"16-bit defaults to 5-5-5",
         {.width = 3, .height = 1, .bitCount = 16,
          .pixels = Bytes({0x00, 0x7C, 0xE0, 0x03, 0x10, 0x42, 0, 0})},
         Picture(3, 1, {red, green, 0x848484})},
        {"16-bit 5-6-5 bit fields after a 40-byte header",
         {.width = 2, .height = 1, .bitCount = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F},
          .pixels = Bytes({0x00, 0xF8, 0x00, 0x04})},
         Picture(2, 1, {red, 0x008200})},
        {"32-bit ignores the alpha byte",
         {.width = 1, .height = 1, .bitCount = 32, .pixels = Bytes({0x30, 0x20, 0x10, 0x77})},
         Picture(1, 1, {0x102030})},
        {"32-bit bit fields inside a V5 header",
         {.headerSize = 124, .width = 1, .height = 1, .bitCount = 32, .compression = 3,
          .masks = {0x000000FF, 0x0000FF00, 0x00FF0000}, .pixels = Bytes({0x10, 0x20, 0x30, 0x00})},
         Picture(1, 1, {0x102030})},
        {"OS/2 core header with 3-byte palette entries",
         {.headerSize = 12, .width = 2, .height = 1, .bitCount = 1, .palette = {red, blue},
          .pixels = Bytes({0b01000000, 0, 0, 0})},
         Picture(2, 1, {red, blue})},
        // Rows from the bottom: a run of 2, end of line; a delta of one pixel, an
        // absolute run of 3 with its pad byte, end of line; a run of 5 clipped to 4,
        // end of bitmap. Skipped pixels take colour 0.
        {"RLE8 runs, delta, absolute run, clipping",
         {.width = 4, .height = 3, .bitCount = 8, .compression = 1, .colorsUsed = 4,
          .palette = {0x0A141E, red, green, blue},
          .pixels = Bytes({2, 1, 0, 0, 0, 2, 1, 0, 0, 3, 2, 3, 2, 0, 0, 0, 5, 3, 0, 1})},
         Picture(4, 3, {blue, blue, blue, blue, 0x0A141E, green, blue, green, red, red, 0x0A141E, 0x0A141E})},
        {"RLE4 alternating run and absolute run",
         {.width = 5, .height = 2, .bitCount = 4, .compression = 2, .colorsUsed = 3,
          .palette = {black, red, green},
          .pixels = Bytes({5, 0x12, 0, 0, 0, 3, 0x21, 0x20, 0, 1})},
         Picture(5, 2, {green, red, green, black, black, red, green, red, green, red})},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Bitmap24 image;
        // dir.write stores the built bytes and returns the path, and each case gets a fresh
        // directory.
        ASSERT_NO_THROW(ReadBmp(dir.write("a.bmp", MakeBmp(c.layout)), image));
        EXPECT_EQ(image, c.expected);
    }
}

TEST(BmpFile, TopDownAndBottomUpFilesOfTheSamePictureAgree) {
    TempDir dir;
    const Bitmap24 image = Pattern(5, 3);
    WriteBmp24(dir / "up.bmp", image);
    std::string f = ReadWholeFile(dir / "up.bmp");
    // Reverse the stored rows and negate the height.
    std::string flipped = f.substr(0, 54);
    // Each 5-pixel row is 15 bytes padded to 16, so the rows are copied from the last back to the
    // first.
    for (int y = 2; y >= 0; --y) flipped += f.substr(54 + 16 * y, 16);
    const int32_t negative = -3;
    // Offset 22 is the height field; the four bytes of -3 replace it, which marks the file
    // top-down.
    flipped.replace(22, 4, std::string(reinterpret_cast<const char*>(&negative), 4));
    Bitmap24 back;
    ReadBmp(dir.write("down.bmp", flipped), back);
    EXPECT_EQ(back, image);
}

TEST(BmpFile, RunLengthPicturesLargerThanTheirRunsCanPaintAreRefused) {
    // End of bitmap right away: every pixel is background. A picture above the processing
    // area must be one its runs (255 pixels for two bytes) could paint.
    struct Case {
        const char* name;
        int width, height, bitCount, compression;
        std::string stream;
        bool reads;
    } cases[] = {
        {"RLE8 16000 x 16000, end of bitmap", 16000, 16000, 8, 1, Bytes({0, 1}), false},
        {"RLE4 16000 x 16000, end of bitmap", 16000, 16000, 4, 2, Bytes({0, 1}), false},
        {"RLE8 8000 x 6000, one row of runs", 8000, 6000, 8, 1, Bytes({255, 0, 255, 0, 0, 0, 0, 1}), false},
        {"RLE8 300 x 200, end of bitmap", 300, 200, 8, 1, Bytes({0, 1}), true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BmpLayout layout{.width = c.width, .height = c.height, .bitCount = static_cast<uint16_t>(c.bitCount),
                               .compression = static_cast<uint32_t>(c.compression), .colorsUsed = 1,
                               .palette = {0x203040}, .pixels = c.stream};
        // The bitmap starts as a known 2 × 2 pattern, so a refused read can be seen to leave it
        // untouched.
        Bitmap24 image = Pattern(2, 2);
        try {
            ReadBmp(dir.write("rle.bmp", MakeBmp(layout)), image);
            // A refused case that reads without throwing fails here.
            ASSERT_TRUE(c.reads);
            // End of bitmap with nothing drawn leaves every pixel at palette entry 0, 0x203040.
            const std::vector<uint32_t> background(static_cast<size_t>(c.width) * c.height, 0x203040);
            EXPECT_EQ(image, Picture(c.width, c.height, background));
        } catch (const Failure& f) {
            EXPECT_FALSE(c.reads);
            // The reason must name the width and height the runs cannot describe.
            EXPECT_NE(f.text().find("cannot describe a " + std::to_string(c.width) + "x" + std::to_string(c.height)),
                      std::string::npos)
                << f.text();
            EXPECT_EQ(image, Pattern(2, 2));
        }
    }
}

TEST(BmpFile, BadFilesFailAndLeaveTheBitmapUnchanged) {
    // A valid 4 × 2 24-bit file: 12-byte rows, 24 pixel bytes, 78 bytes in all, which the cases
    // below cut or alter.
    const std::string good = MakeBmp({.width = 4, .height = 2, .pixels = std::string(24, '\x40')});
    // With offset 60 only 78 − 60 = 18 pixel bytes remain of the 24 needed. The palette case
    // declares 200 colours but stores one. Cutting at 56 bytes keeps the whole 54-byte file, so
    // the bit-field masks are absent. The RLE cases end a run, an absolute run or a delta before
    // its bytes are complete.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"zero bytes", ""},
        {"only the signature", "BM"},
        {"not a bitmap", "PK" + good.substr(2)},
        {"pixel data one byte short", good.substr(0, good.size() - 1)},
        {"header runs past the end", good.substr(0, 40)},
        {"100000 x 100000", MakeBmp({.width = 100000, .height = 100000, .pixels = std::string(24, '\0')})},
        {"100000 rows top-down", MakeBmp({.width = 4, .height = -100000, .pixels = std::string(24, '\0')})},
        {"zero width", MakeBmp({.width = 0, .height = 2, .pixels = std::string(24, '\0')})},
        {"16000 x 16000 from 24 bytes", MakeBmp({.width = 16000, .height = 16000, .pixels = std::string(24, '\0')})},
        {"65535 x 65535, above the pixel limit",
         MakeBmp({.width = 65535, .height = 65535, .bitCount = 1, .palette = {0, 0}, .pixels = "\0\0\0\0"})},
        {"pixel offset beyond the end",
         MakeBmp({.width = 4, .height = 2, .pixels = std::string(24, '\0'), .pixelOffset = 4000})},
        {"pixel offset leaves too little data",
         MakeBmp({.width = 4, .height = 2, .pixels = std::string(24, '\0'), .pixelOffset = 60})},
        {"palette larger than the file",
         MakeBmp({.width = 1, .height = 1, .bitCount = 8, .colorsUsed = 200, .palette = {0}, .pixels = "\0\0\0\0"})},
        {"huge colour count",
         MakeBmp({.width = 1, .height = 1, .bitCount = 8, .colorsUsed = 0xFFFFFFFF, .palette = {0},
                  .pixels = "\0\0\0\0"})},
        {"unsupported bit count", MakeBmp({.width = 1, .height = 1, .bitCount = 7, .pixels = "\0\0\0\0"})},
        {"bit fields without masks",
         MakeBmp({.width = 1, .height = 1, .bitCount = 16, .compression = 3}).substr(0, 56)},
        {"bit fields on 24 bits",
         MakeBmp({.width = 1, .height = 1, .compression = 3, .masks = {0xFF, 0xFF00, 0xFF0000}, .pixels = "\0\0\0\0"})},
        {"embedded JPEG", MakeBmp({.width = 1, .height = 1, .compression = 4, .pixels = "\0\0\0\0"})},
        {"RLE8 on a 24-bit header", MakeBmp({.width = 1, .height = 1, .compression = 1, .pixels = "\0\1"})},
        {"RLE8 stream ends before the picture",
         MakeBmp({.width = 2, .height = 2, .bitCount = 8, .compression = 1, .colorsUsed = 1, .palette = {0},
                  .pixels = Bytes({2, 0, 0, 0})})},
        {"RLE8 absolute run past the end",
         MakeBmp({.width = 4, .height = 1, .bitCount = 8, .compression = 1, .colorsUsed = 1, .palette = {0},
                  .pixels = Bytes({0, 4, 1, 1})})},
        {"RLE4 delta cut short",
         MakeBmp({.width = 4, .height = 2, .bitCount = 4, .compression = 2, .colorsUsed = 1, .palette = {0},
                  .pixels = Bytes({0, 2, 1})})},
    };
    TempDir dir;
    const Bitmap24 before = Pattern(2, 2);
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Bitmap24 image = before;
        try {
            ReadBmp(dir.write("bad.bmp", bytes), image);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            // Every failure carries the title "File error" and names the file it read.
            EXPECT_EQ(f.title(), "File error");
            EXPECT_NE(f.text().find("bad.bmp"), std::string::npos) << f.text();
        }
        // The bitmap must be exactly as it was after any failed read.
        EXPECT_EQ(image, before);
    }
    Bitmap24 image = before;
    // A file that does not exist also throws and leaves the bitmap unchanged.
    EXPECT_THROW(ReadBmp(dir / "missing.bmp", image), Failure);
    EXPECT_EQ(image, before);
}

}  // namespace
}  // namespace corvane
