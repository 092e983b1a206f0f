/*
 * Checks PreviewFile, which turns a path into a FilePreview: an info line, a bitmap and a detail
 * text that stays empty on success. The reader is chosen by extension in either letter case.
 * Fixtures come from the program's own writers or, for FITS, from a header and data built here.
 * Broken files of every kind give "FILE CANNOT BE LOADED !", an empty bitmap and a reason in
 * detail, while types with no preview give an empty line. VideoPreviewLine and MegabytesText,
 * which build the video line, are also checked directly.
 */
#include "input/OpenPreview.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "input/BmpFile.h"
#include "input/JpegFile.h"
#include "input/PngFile.h"
#include "input/SerFile.h"
#include "input/TiffFile.h"
#include "input/VideoSource.h"
#include "state/AtomicFile.h"
#include "state/Image48.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A gradient, so that encoders have something to chew on.
Bitmap24 Gradient(int w, int h) {
    // Blue 7x, green 5y and red x + y are each cast to a byte, so on the 2001 × 1401 image the
    // values wrap around rather than saturate.
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x + y));
    return b;
}

// A FITS header card: the key padded to eight columns, then "= " and the value, the whole padded
// to 80 characters, e.g. "NAXIS   = 2" followed by spaces.
std::string Card(const std::string& key, const std::string& value) {
    std::string card = key;
    card.resize(8, ' ');
    card += "= " + value;
    card.resize(80, ' ');
    return card;
}

// A 16-bit FITS image of w × h big-endian samples, the first data row the bottom row.
std::string Fits16(int w, int h, const std::vector<int16_t>& samples) {
    std::string header = Card("SIMPLE", "T") + Card("BITPIX", "16") + Card("NAXIS", "2") +
                         Card("NAXIS1", std::to_string(w)) + Card("NAXIS2", std::to_string(h));
    std::string end = "END";
    end.resize(80, ' ');
    header += end;
    // The header fills one 2880-byte block. The data is also cut or padded to one block, so a
    // fixture holds at most 1440 samples; the 40 × 30 case below uses 1200.
    header.resize(2880, ' ');
    std::string data;
    for (int16_t v : samples) {
        // The cast to uint16_t keeps the two's complement bits, so -5 is written as 0xFF then
        // 0xFB.
        data += static_cast<char>(static_cast<uint16_t>(v) >> 8);
        data += static_cast<char>(v & 0xFF);
    }
    data.resize(2880, '\0');
    return header + data;
}

void ExpectPreview(const FilePreview& p, const std::string& info, int w, int h) {
    EXPECT_EQ(p.info, info);
    EXPECT_EQ(p.bitmap.width(), w);
    EXPECT_EQ(p.bitmap.height(), h);
    EXPECT_EQ(p.detail, "");
}

// The grey PNG still reports 8 bit. The TIFF line gives the highest sample instead of a depth:
// 41000 is set after the 16-bit PNG is written and exceeds the 40000 already there, so that is the
// value the line reports.
TEST(OpenPreview, StillImagesGiveSizeAndDepth) {
    TempDir dir;
    const Bitmap24 small = Gradient(5, 3);
    WritePng8(dir / "rgb.png", small, false);
    WritePng8(dir / "grey.PNG", small, true);
    Image48 wide(4, 2);
    wide.pixel(1, 1)[0] = 40000;
    WritePng16(dir / "wide.png", wide, 4, 2, "test");
    WriteBmp24(dir / "a.bmp", Gradient(7, 4));
    WriteJpeg(dir / "a.jpg", Gradient(16, 8));
    wide.pixel(2, 0)[2] = 41000;
    WriteTiff48(dir / "wide.TIFF", wide, 4, 2);

    ExpectPreview(PreviewFile(dir / "rgb.png"), "Image :5x3 8 bit", 5, 3);
    ExpectPreview(PreviewFile(dir / "grey.PNG"), "Image :5x3 8 bit", 5, 3);
    ExpectPreview(PreviewFile(dir / "wide.png"), "Image :4x2 16 bit", 4, 2);
    ExpectPreview(PreviewFile(dir / "a.bmp"), "Image :7x4 8 bit", 7, 4);
    ExpectPreview(PreviewFile(dir / "a.jpg"), "Image :16x8 8 bit", 16, 8);
    ExpectPreview(PreviewFile(dir / "wide.TIFF"), "Image :4x2 hi value :41000", 4, 2);

    const FilePreview png = PreviewFile(dir / "rgb.png");
    EXPECT_EQ(png.bitmap, small);
}

// A big JPEG is decoded reduced for the preview, but the line tells the picture's own
// size (odd sides: the reduced size is rounded up and must not leak into the line).
TEST(OpenPreview, BigJpegIsDecodedReducedButReportsItsSize) {
    TempDir dir;
    // Halving 2001 × 1401 with rounding up gives 1001 × 701, the bitmap size checked below.
    WriteJpeg(dir / "big.jpg", Gradient(2001, 1401));
    const FilePreview p = PreviewFile(dir / "big.jpg");
    EXPECT_EQ(p.info, "Image :2001x1401 8 bit");
    EXPECT_EQ(p.bitmap.width(), 1001);
    EXPECT_EQ(p.bitmap.height(), 701);
}

TEST(OpenPreview, FitsLineAndGreyLevelsFollowTheFrameReader) {
    TempDir dir;
    // Rows from the bottom: the top row of the image is {-5, 1000, 7}.
    const auto path = dir.write("a.fit", Fits16(3, 2, {0, 0, 0, -5, 1000, 7}));
    const FilePreview p = PreviewFile(path);
    // lo and hi are -5 and 1000, so the grey scale spans hi − lo + 1 = 1006 levels starting at -5.
    ExpectPreview(p, "3x2 pixels 16bits, lo:-5 hi:1000", 3, 2);
    EXPECT_EQ(p.bitmap.pixel(0, 0)[1], 0);
    EXPECT_EQ(p.bitmap.pixel(1, 0)[1], 255);   // round(1005 / 1006 × 255)
    EXPECT_EQ(p.bitmap.pixel(0, 1)[1], 1);     // round(5 / 1006 × 255)
}

TEST(OpenPreview, SerShowsFrameZeroScaledToItsPowerOfTwo) {
    TempDir dir;
    {
        // Depth 12 makes P = 4096 for the scaling. Frame one, all 4095, must not affect the
        // preview, which shows frame zero only.
        SerWriter w(dir / "deep.ser", 3, 2, 12, 0);
        const uint16_t f0[] = {0, 3000, 1500, 10, 20, 30};
        const uint16_t f1[] = {4095, 4095, 4095, 4095, 4095, 4095};
        w.add(f0);
        w.add(f1);
        w.close();
    }
    {
        SerWriter w(dir / "flat.ser", 2, 2, 8, 0);
        const uint16_t f0[] = {1, 2, 3, 4};
        w.add(f0);
        w.close();
    }
    const FilePreview deep = PreviewFile(dir / "deep.ser");
    // The 12-bit data is reported as 16 bit, and the 8-bit file below as 8 bit.
    ExpectPreview(deep, "Image :3x2 16 bit", 3, 2);
    EXPECT_EQ(deep.bitmap.pixel(1, 0)[0], 187);  // 3000 of P = 4096: round(3000 / 4097 × 255)
    ExpectPreview(PreviewFile(dir / "flat.ser"), "Image :2x2 8 bit", 2, 2);
}

TEST(OpenPreview, AviGivesSizeFramesCodecAndMegabytes) {
    TempDir dir;
    for (bool grey : {false, true}) {
        const fs::path path = dir / (grey ? "grey.avi" : "colour.AVI");
        AviWriter w(path, 8, 6, 25, grey);
        for (int k = 0; k < 3; ++k) w.add(Gradient(8, 6));
        w.close();
        const FilePreview p = PreviewFile(path);
        // Colour frames are written under "DIB vids" and grey ones under "Y800vids"; the size part
        // comes from the file's length through MegabytesText.
        const std::string codec = grey ? "Y800vids" : "DIB vids";
        ExpectPreview(p, "size:8x6 fr:3 " + codec + " " + MegabytesText(fs::file_size(path)) + "Mb", 8, 6);
    }
}

TEST(OpenPreview, VideoLines) {
    // 1572864 bytes is 1.5 × 1048576, hence "1.50Mb", and 5368709120 is 5120 × 1048576. A 16-bit
    // video gets the HI-AVI prefix and no size. An MPEG is refused above 50000 frames, while an
    // AVI of 60000 is not.
    VideoInfo avi;
    avi.width = 640;
    avi.height = 480;
    avi.frameCount = 60000;
    avi.codecText = "DIB vids";
    VideoInfo wide = avi;
    wide.frameCount = 200;
    wide.codecText = "Y16 vids";
    wide.sixteenBit = true;
    VideoInfo mpeg = avi;
    mpeg.codecText = "MPG1vids";
    mpeg.frameCount = 50000;
    VideoInfo longMpeg = mpeg;
    longMpeg.frameCount = 50001;

    struct Case {
        VideoInfo info;
        bool mpeg;
        uintmax_t bytes;
        const char* line;
    } cases[] = {
        {avi, false, 1572864, "size:640x480 fr:60000 DIB vids 1.50Mb"},  // long AVIs are not refused
        {wide, false, 1572864, "HI-AVI:640x480 fr:200 Y16 vids"},
        {mpeg, true, 5368709120ull, "size:640x480 fr:50000 MPG1vids 5120.00Mb"},
        {longMpeg, true, 1, "Too many frames in the MPG"},
    };
    for (const Case& c : cases) EXPECT_EQ(VideoPreviewLine(c.info, c.mpeg, c.bytes), c.line);

    // Megabytes are bytes / 1048576 to two decimals: 5242 extra bytes add 0.0049992 and round
    // down, while 10486 add 0.0100002 and round up.
    EXPECT_EQ(MegabytesText(0), "0.00");
    EXPECT_EQ(MegabytesText(1048576), "1.00");
    EXPECT_EQ(MegabytesText(1048576 + 5242), "1.00");  // just under 1.005
    EXPECT_EQ(MegabytesText(1048576 + 5243 * 2), "1.01");
}

TEST(OpenPreview, BrokenFilesCannotBeLoaded) {
    TempDir dir;
    WritePng8(dir / "whole.png", Gradient(40, 30), false);
    const std::string png = ReadWholeFile(dir / "whole.png");
    WriteBmp24(dir / "whole.bmp", Gradient(40, 30));
    const std::string bmp = ReadWholeFile(dir / "whole.bmp");
    const std::string jpg = [&] {
        WriteJpeg(dir / "whole.jpg", Gradient(40, 30));
        return ReadWholeFile(dir / "whole.jpg");
    }();
    const std::string fits = Fits16(40, 30, std::vector<int16_t>(1200, 3));
    const std::string garbage(3000, '\x5a');

    // The cut files stop at half a PNG, 60 bytes of BMP, 30 bytes of JPEG and 100 bytes into the
    // FITS data; the junk files hold 3000 identical bytes under each known extension.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"cut.png", png.substr(0, png.size() / 2)},
        {"cut.bmp", bmp.substr(0, 60)},
        {"cut.jpg", jpg.substr(0, 30)},
        {"cut.fit", fits.substr(0, 2880 + 100)},
        {"cut.ser", std::string(100, '\0')},
        {"junk.png", garbage},
        {"junk.bmp", garbage},
        {"junk.jpg", garbage},
        {"junk.tif", garbage},
        {"junk.TIFF", garbage},
        {"junk.fits", garbage},
        {"junk.ser", garbage},
        {"junk.avi", garbage},
        {"junk.mpg", garbage},
        {"empty.avi", ""},
        {"empty.jpg", ""},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const FilePreview p = PreviewFile(dir.write(name, bytes));
        EXPECT_EQ(p.info, "FILE CANNOT BE LOADED !");
        EXPECT_TRUE(p.bitmap.empty());
        EXPECT_NE(p.detail, "");
    }
    // A path that does not exist is treated like a broken file.
    EXPECT_EQ(PreviewFile(dir / "gone.png").info, "FILE CANNOT BE LOADED !");
}

TEST(OpenPreview, TypesWithoutPreview) {
    TempDir dir;
    // A raw .nef is recognised but cannot be loaded from these bytes, while .cfl, .txt and a
    // directory named like a PNG get no line at all.
    fs::create_directories(dir / "folder.png");
    struct Case {
        const char* name;
        const char* line;
    } cases[] = {
        {"a.nef", "FILE CANNOT BE LOADED !"}, {"a.cfl", ""}, {"a.txt", ""}, {"folder.png", ""},
    };
    for (const Case& c : cases) {
        if (!fs::exists(dir / c.name)) dir.write(c.name, "whatever");
        const FilePreview p = PreviewFile(dir / c.name);
        EXPECT_EQ(p.info, c.line) << c.name;
        EXPECT_TRUE(p.bitmap.empty()) << c.name;
    }
}

}  // namespace
}  // namespace corvane
