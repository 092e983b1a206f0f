/*
 * Checks the JPEG encoder, the memory decoder and the file wrappers around them. Inputs come
 * either from EncodeJpeg or straight from libjpeg through MakeJpeg, which can store grey, CMYK,
 * YCCK or RGB and can write progressive scans. Decoded pixels are compared within a small
 * tolerance, in Bitmap24's blue, green, red byte order. WithFrameSize and a local lambda patch the
 * frame header so that it claims a size the data cannot hold. Each failing case also checks that
 * the destination bitmap is exactly as it was before the call.
 */
#include "input/JpegFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

using test::TempDir;

// A JPEG made directly with libjpeg from samples in `in` colour space, stored as `stored`.
std::vector<uint8_t> MakeJpeg(int width, int height, int components, J_COLOR_SPACE in, J_COLOR_SPACE stored,
                              const std::vector<uint8_t>& samples, bool adobeMarker = true,
                              bool progressive = false) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer itself and sets size when compression finishes; the bytes
    // are copied out and the buffer is released with free before returning.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = components;
    c.in_color_space = in;
    // jpeg_set_defaults reads in_color_space, so it must follow the fields above, and
    // jpeg_set_colorspace must come after it to replace the stored space that the defaults picked.
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);
    // The Adobe marker records how the components are stored; the "plain CMYK" case below clears
    // it, and its samples are given uninverted to match.
    c.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    jpeg_set_quality(&c, 95, TRUE);
    // Quality 95 with baseline-range tables; jpeg_simple_progression then swaps in a progressive
    // scan script.
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // Row y starts y × width × components bytes in, so samples must hold width × height ×
        // components bytes; libjpeg takes a non-const row pointer but only reads from it.
        JSAMPROW row = const_cast<uint8_t*>(samples.data() + c.next_scanline * width * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Repeats one pixel's samples for every pixel, e.g. Flat(2, 1, {1, 2, 3}) gives {1, 2, 3, 1, 2,
// 3}.
std::vector<uint8_t> Flat(int width, int height, std::vector<uint8_t> sample) {
    std::vector<uint8_t> v;
    for (int i = 0; i < width * height; ++i) v.insert(v.end(), sample.begin(), sample.end());
    return v;
}

// Blue is 40 + 3x, green 60 + 4y and red 200 − x − y; at the largest size used here, 64 × 48, all
// values stay within 40..248, so no cast wraps.
Bitmap24 Gradient(int width, int height) {
    Bitmap24 image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, static_cast<uint8_t>(40 + x * 3), static_cast<uint8_t>(60 + y * 4),
                           static_cast<uint8_t>(200 - x - y));
    return image;
}

// Largest absolute difference over all bytes; only a's size bounds the loop, so both bitmaps must
// have the same byteSize.
int MaxDifference(const Bitmap24& a, const Bitmap24& b) {
    int worst = 0;
    for (size_t i = 0; i < a.byteSize(); ++i) worst = std::max(worst, std::abs(a.data()[i] - b.data()[i]));
    return worst;
}

// Returns the offset of the first match, or bytes.size() when there is none, which Contains uses
// as its not-found value.
size_t Find(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> what) {
    return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) - bytes.begin());
}

bool Contains(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> what) {
    return Find(bytes, what) != bytes.size();
}

// ASSERT_NEAR returns from this helper only, so the first bad pixel stops the scan while the
// calling test carries on; the streamed x,y names that pixel.
void ExpectEveryPixelNear(const Bitmap24& image, int b, int g, int r, int tolerance) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const uint8_t* p = image.pixel(x, y);
            ASSERT_NEAR(p[0], b, tolerance) << x << "," << y;
            ASSERT_NEAR(p[1], g, tolerance) << x << "," << y;
            ASSERT_NEAR(p[2], r, tolerance) << x << "," << y;
        }
}

// 1 × 1 and 37 × 23 are not multiples of the 8- or 16-pixel blocks, so the decoder must crop the
// padded edges; at quality 95 every byte must still stay within 8.
TEST(JpegFile, EncodeThenDecodeComesBackCloseAtOddSizes) {
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {37, 23}, {16, 9}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Bitmap24 image = Gradient(w, h);
        const std::vector<uint8_t> jpeg = EncodeJpeg(image, 95);
        Bitmap24 back;
        DecodeJpeg(jpeg.data(), jpeg.size(), back);
        ASSERT_EQ(back.width(), w);
        ASSERT_EQ(back.height(), h);
        EXPECT_LE(MaxDifference(back, image), 8);
    }
}

// A file must start with FF D8 and end with FF D9; FF C0 starts a baseline frame and FF C2 a
// progressive one. A lower quality must give a smaller file, and an empty bitmap is refused with
// Failure.
TEST(JpegFile, EncoderWritesBaselineAndHonoursQuality) {
    const Bitmap24 image = Gradient(64, 48);
    const std::vector<uint8_t> fine = EncodeJpeg(image, 95);
    const std::vector<uint8_t> coarse = EncodeJpeg(image, 20);
    ASSERT_GE(fine.size(), 4u);
    EXPECT_EQ(fine[0], 0xFF);
    EXPECT_EQ(fine[1], 0xD8);
    EXPECT_EQ(fine[fine.size() - 2], 0xFF);
    EXPECT_EQ(fine[fine.size() - 1], 0xD9);
    EXPECT_TRUE(Contains(fine, {0xFF, 0xC0}));   // baseline frame
    EXPECT_FALSE(Contains(fine, {0xFF, 0xC2}));  // no progressive frame
    EXPECT_LT(coarse.size(), fine.size());
    EXPECT_THROW(EncodeJpeg(Bitmap24(), 90), Failure);
}

// WriteJpeg must write exactly what EncodeJpeg gives at quality 90, and ReadJpeg must decode to
// the same pixels as DecodeJpeg on those bytes.
TEST(JpegFile, WriteUsesQuality90AndReadMatchesMemoryDecoding) {
    TempDir dir;
    const Bitmap24 image = Gradient(37, 23);
    WriteJpeg(dir / "a.jpg", image);
    const std::string file = ReadWholeFile(dir / "a.jpg");
    const std::vector<uint8_t> expected = EncodeJpeg(image, 90);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end()), expected);

    Bitmap24 fromFile, fromMemory;
    ReadJpeg(dir / "a.jpg", fromFile);
    DecodeJpeg(expected.data(), expected.size(), fromMemory);
    EXPECT_EQ(fromFile, fromMemory);
}

// The last DecodeJpeg argument divides each side and rounds up: 37 / 8 gives 5 and 23 / 8 gives 3.
// A flat colour keeps its value at every scale. Only 1, 2, 4 and 8 are accepted; 3 must throw
// std::invalid_argument.
TEST(JpegFile, ScaledDecodingDividesTheSizeRoundingUp) {
    Bitmap24 flat(37, 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) flat.setPixel(x, y, 30, 120, 210);
    const std::vector<uint8_t> jpeg = EncodeJpeg(flat, 95);
    for (int denom : {1, 2, 4, 8}) {
        SCOPED_TRACE(denom);
        Bitmap24 back;
        DecodeJpeg(jpeg.data(), jpeg.size(), back, denom);
        EXPECT_EQ(back.width(), (37 + denom - 1) / denom);
        EXPECT_EQ(back.height(), (23 + denom - 1) / denom);
        ExpectEveryPixelNear(back, 30, 120, 210, 4);
    }
    Bitmap24 back;
    EXPECT_THROW(DecodeJpeg(jpeg.data(), jpeg.size(), back, 3), std::invalid_argument);
}

TEST(JpegFile, DecodesGreyCmykYcckAndProgressiveFiles) {
    struct Case {
        const char* name;
        std::vector<uint8_t> jpeg;
        int b, g, r;
    };
    const int w = 19, h = 11;
    // In the half-inked case the inverted samples give red = 255 × 128 / 255 = 128 from C and K,
    // green the same from M, and blue = 128 × 128 / 255 ≈ 64 from Y and K. The RGB cases expect
    // 200, 100, 10 because Bitmap24 stores blue first.
    const std::vector<Case> cases = {
        {"grey", MakeJpeg(w, h, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, Flat(w, h, {90})), 90, 90, 90},
        // Adobe files store CMYK inverted: 255 means no ink. This one is pure red.
        {"Adobe CMYK", MakeJpeg(w, h, 4, JCS_CMYK, JCS_CMYK, Flat(w, h, {255, 0, 0, 255})), 0, 0, 255},
        {"Adobe YCCK", MakeJpeg(w, h, 4, JCS_CMYK, JCS_YCCK, Flat(w, h, {255, 0, 0, 255})), 0, 0, 255},
        {"plain CMYK", MakeJpeg(w, h, 4, JCS_CMYK, JCS_CMYK, Flat(w, h, {0, 255, 255, 0}), false), 0, 0, 255},
        {"half-inked CMYK",
         MakeJpeg(w, h, 4, JCS_CMYK, JCS_CMYK, Flat(w, h, {255, 255, 128, 128}), true), 64, 128, 128},
        {"RGB stored as RGB", MakeJpeg(w, h, 3, JCS_RGB, JCS_RGB, Flat(w, h, {10, 100, 200})), 200, 100, 10},
        {"progressive", MakeJpeg(w, h, 3, JCS_RGB, JCS_YCbCr, Flat(w, h, {10, 100, 200}), true, true), 200, 100, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap24 back;
        DecodeJpeg(c.jpeg.data(), c.jpeg.size(), back);
        ASSERT_EQ(back.width(), w);
        ASSERT_EQ(back.height(), h);
        ExpectEveryPixelNear(back, c.b, c.g, c.r, 4);
        if (c.b == c.g && c.g == c.r) {  // grey stays exactly grey
            for (int x = 0; x < w; ++x) {
                EXPECT_EQ(back.pixel(x, 0)[0], back.pixel(x, 0)[1]);
                EXPECT_EQ(back.pixel(x, 0)[1], back.pixel(x, 0)[2]);
            }
        }
    }
}

// The file with the size in its frame header (baseline or progressive) replaced.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> v, int width, int height) {
    // After FF C0 or FF C2 come a two-byte segment length and a one-byte sample precision, so the
    // height is the big-endian pair at +5 and +6 and the width the pair at +7 and +8. The input
    // must hold one of the two markers.
    size_t sof = Find(v, {0xFF, 0xC0});
    if (sof == v.size()) sof = Find(v, {0xFF, 0xC2});
    v[sof + 5] = static_cast<uint8_t>(height >> 8);
    v[sof + 6] = static_cast<uint8_t>(height);
    v[sof + 7] = static_cast<uint8_t>(width >> 8);
    v[sof + 8] = static_cast<uint8_t>(width);
    return v;
}

// With Huffman coding each block costs at least one bit, so 1000 bytes hold at most 8000 blocks:
// 8000 passes and 8001 fails. Arithmetic coding is allowed far fewer bytes per block, yet
// 6,000,000 blocks in 700 bytes is still refused.
TEST(JpegFile, AHuffmanFileSpendsAtLeastABitOnEveryBlock) {
    struct Case {
        uint64_t blocks, fileBytes;
        bool arithmetic;
        int64_t pixels;
        bool holds;
    } cases[] = {
        {8000, 1000, false, 8000 * 64, true},
        {8001, 1000, false, 8000 * 64, false},
        {6000000, 700, false, 16000 * 16000, false},
        {100000, 10, true, 100000 * 64, true},  // arithmetic coding spends less on a flat picture
        {6000000, 700, true, 16000 * 16000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JpegDataCanHold(c.blocks, c.fileBytes, c.arithmetic, c.pixels), c.holds)
            << c.blocks << " blocks in " << c.fileBytes << " bytes";
}

// Real 64 × 64 files are patched to claim far larger pictures. Even with the scale denominator of
// 8, each must throw a Failure naming the claimed size, and the 2 × 3 bitmap must be left as it
// was.
TEST(JpegFile, HeadersDeclaringMoreBlocksThanTheFileCanHoldAreRefused) {
    const std::vector<uint8_t> black = Flat(64, 64, {0, 0, 0});
    const std::vector<uint8_t> baseline = MakeJpeg(64, 64, 3, JCS_RGB, JCS_YCbCr, black);
    const std::vector<uint8_t> progressive = MakeJpeg(64, 64, 3, JCS_RGB, JCS_YCbCr, black, true, true);
    const std::vector<uint8_t> grey = MakeJpeg(64, 64, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, Flat(64, 64, {0}));
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* size;
    } cases[] = {
        {"baseline 16000 x 16000", WithFrameSize(baseline, 16000, 16000), "16000x16000"},
        {"progressive 16000 x 16000", WithFrameSize(progressive, 16000, 16000), "16000x16000"},
        {"progressive 6000 x 4000", WithFrameSize(progressive, 6000, 4000), "6000x4000"},
        {"grey 2000 x 2000", WithFrameSize(grey, 2000, 2000), "2000x2000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap24 image(2, 3);
        try {
            DecodeJpeg(c.bytes.data(), c.bytes.size(), image, 8);
            ADD_FAILURE() << "decoded";
        } catch (const Failure& f) {
            EXPECT_NE(f.text().find("is too short for a " + std::string(c.size) + " picture"), std::string::npos)
                << f.text();
        }
        EXPECT_EQ(image, Bitmap24(2, 3));
    }
    // Flat pictures coded as tightly as libjpeg can still decode.
    Bitmap24 image;
    // A real progressive 1024 × 1024 black picture has very little scan data per block, and the
    // same check must not refuse it.
    const std::vector<uint8_t> flat =
        MakeJpeg(1024, 1024, 3, JCS_RGB, JCS_YCbCr, Flat(1024, 1024, {0, 0, 0}), true, true);
    DecodeJpeg(flat.data(), flat.size(), image);
    ExpectEveryPixelNear(image, 0, 0, 0, 1);
}

TEST(JpegFile, BadFilesFailAndLeaveTheBitmapUnchanged) {
    const std::vector<uint8_t> good = EncodeJpeg(Gradient(64, 64), 90);
    // Same patch as WithFrameSize, limited to the baseline marker, which the earlier test shows
    // EncodeJpeg writes.
    auto withSize = [&](int width, int height) {
        std::vector<uint8_t> v = good;
        const size_t sof = Find(v, {0xFF, 0xC0});
        v[sof + 5] = static_cast<uint8_t>(height >> 8);
        v[sof + 6] = static_cast<uint8_t>(height);
        v[sof + 7] = static_cast<uint8_t>(width >> 8);
        v[sof + 8] = static_cast<uint8_t>(width);
        return v;
    };
    // FF DA starts the scan header; the cut 14 bytes past it keeps that header in this file but
    // none of the coded data after it.
    const size_t scan = Find(good, {0xFF, 0xDA});
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"zero bytes", {}},
        {"three bytes", {0xFF, 0xD8, 0xFF}},
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"cut after the scan header", std::vector<uint8_t>(good.begin(), good.begin() + scan + 14)},
        {"cut in the middle of the picture", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
        {"65535 x 65535, above the pixel limit", withSize(65535, 65535)},
        {"zero height", withSize(64, 0)},
    };
    TempDir dir;
    const Bitmap24 before(2, 3);
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Bitmap24 image = before;
        try {
            // dir.write stores the bytes and returns the path. ReadJpeg must report a "File error"
            // naming the file. The same bytes in memory must also fail, with denominator 2 so that
            // the scaled path is covered, and neither call may touch the bitmap.
            ReadJpeg(dir.write("bad.jpg", std::string(bytes.begin(), bytes.end())), image);
            ADD_FAILURE() << "no failure from ReadJpeg";
        } catch (const Failure& f) {
            EXPECT_EQ(f.title(), "File error");
            EXPECT_NE(f.text().find("bad.jpg"), std::string::npos) << f.text();
        }
        EXPECT_EQ(image, before);
        EXPECT_THROW(DecodeJpeg(bytes.data(), bytes.size(), image, 2), Failure);
        EXPECT_EQ(image, before);
    }
}

}  // namespace
}  // namespace corvane
