// Writes the seed files of fuzz/corpus: a few tiny valid files per format, one for
// each layout the readers distinguish. Usage: make_fuzz_corpus <folder>
// The video seeds are not written here: avi/ was made with AviWriter and ffmpeg, mpeg/
// with ffmpeg's test source, 32 x 24, 5 frames, e.g.
//   ffmpeg -f lavfi -i testsrc=size=32x24:rate=25:duration=0.2 -c:v mpeg2video -g 3 -bf 1 -qscale:v 10 -f mpeg ps-mpeg2.mpg
// (mpeg1video and mpeg2video as program stream, mpeg2video as transport stream, and
// mpeg1video and mpeg4 elementary streams).
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "input/BmpFile.h"
#include "input/JpegFile.h"
#include "input/PngFile.h"
#include "input/SerFile.h"
#include "input/TiffFile.h"
#include "state/AtomicFile.h"
#include "state/Controls.h"
#include "wavelets/KernelFile.h"
#include "wavelets/SchemeFile.h"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

void Save(const fs::path& path, const std::string& bytes) {
    WriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void Le(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A BMP with a Windows header of `headerSize` bytes (or the 12-byte OS/2 one).
std::string Bmp(uint32_t headerSize, int32_t width, int32_t height, int bits, uint32_t compression,
                const std::vector<uint32_t>& masksOrPalette, const std::string& pixels) {
    std::string info;
    Le(info, headerSize, 4);
    const bool core = headerSize == 12;
    Le(info, static_cast<uint32_t>(width), core ? 2 : 4);
    Le(info, static_cast<uint32_t>(height), core ? 2 : 4);
    Le(info, 1, 2);
    Le(info, static_cast<uint32_t>(bits), 2);
    if (!core) {
        Le(info, compression, 4);
        Le(info, static_cast<uint32_t>(pixels.size()), 4);
        Le(info, 2835, 4);
        Le(info, 2835, 4);
        Le(info, bits <= 8 ? static_cast<uint32_t>(masksOrPalette.size()) : 0, 4);
        Le(info, 0, 4);
    }
    const bool masks = compression == 3;
    if (masks && headerSize > 40) {
        for (uint32_t m : masksOrPalette) Le(info, m, 4);
        info.resize(headerSize, '\0');
    } else {
        info.resize(headerSize, '\0');
        for (uint32_t v : masksOrPalette) Le(info, v, core ? 3 : 4);
    }
    std::string file = "BM";
    Le(file, static_cast<uint32_t>(14 + info.size() + pixels.size()), 4);
    Le(file, 0, 4);
    Le(file, static_cast<uint32_t>(14 + info.size()), 4);
    return file + info + pixels;
}

// A FITS file: value cards ending in column 30, END, blank fill to the block, the data
// and zero fill; `filler` blank-named cards push END into a later block.
std::string Fits(int bitpix, int width, int height, const std::string& bzero, const std::string& data, int filler = 0) {
    std::string h;
    auto card = [&](const std::string& key, const std::string& value) {
        std::string c = key;
        c.resize(8, ' ');
        c += '=';
        if (!value.empty()) c += std::string(30 - c.size() - value.size(), ' ') + value;
        c.resize(80, ' ');
        h += c;
    };
    card("SIMPLE", "T");
    card("BITPIX", std::to_string(bitpix));
    card("NAXIS", "2");
    for (int i = 0; i < filler; ++i) card("HISTORY", "");
    card("NAXIS1", std::to_string(width));
    card("NAXIS2", std::to_string(height));
    if (!bzero.empty()) card("BZERO", bzero);
    h += std::string("END").append(77, ' ');
    h.resize((h.size() + 2879) / 2880 * 2880, ' ');
    h += data;
    h.resize((h.size() + 2879) / 2880 * 2880, '\0');
    return h;
}

// A TIFF written with libtiff: `samples` per pixel of `bits` each, the pixels made up
// from their position; tiles of 16 x 16 when `tiled`, else strips of two rows.
struct TiffLayout {
    int width, height, samples, bits;
    uint16_t photometric, compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
    bool tiled = false, bigEndian = false, floatSamples = false;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    int extraAlpha = 0;
};

void WriteTiff(const fs::path& path, const TiffLayout& t) {
    TIFF* tif = TIFFOpen(path.c_str(), t.bigEndian ? "wb" : "wl");
    if (!tif) std::exit(1);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.planar);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, t.orientation);
    if (t.floatSamples) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    if (t.extraAlpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (t.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> r(1 << t.bits), g(1 << t.bits), b(1 << t.bits);
        for (size_t i = 0; i < r.size(); ++i) {
            r[i] = static_cast<uint16_t>(i * 9000);
            g[i] = static_cast<uint16_t>(65535 - i * 4000);
            b[i] = static_cast<uint16_t>(i * 123);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    const int perPlane = t.planar == PLANARCONFIG_SEPARATE ? 1 : t.samples;
    const int planes = t.planar == PLANARCONFIG_SEPARATE ? t.samples : 1;
    auto fill = [&](std::vector<uint8_t>& buf, int x0, int y0, int w, int h, int plane) {
        const size_t rowBytes = (static_cast<size_t>(w) * perPlane * t.bits + 7) / 8;
        buf.assign(rowBytes * h, 0);
        for (int y = 0; y < h; ++y)
            for (size_t k = 0; k < rowBytes; ++k)
                buf[y * rowBytes + k] = static_cast<uint8_t>((x0 * 7 + (y0 + y) * 29 + k * 13 + plane * 50) & 0xFF);
        if (t.floatSamples)
            for (size_t k = 0; k + 4 <= buf.size(); k += 4) {
                const float v = static_cast<float>(k % 17) / 16.0f;
                std::memcpy(&buf[k], &v, 4);
            }
    };
    std::vector<uint8_t> buf;
    if (t.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < t.height; y += 16)
                for (int x = 0; x < t.width; x += 16) {
                    fill(buf, x, y, 16, 16, p);
                    TIFFWriteTile(tif, buf.data(), x, y, 0, static_cast<uint16_t>(p));
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < t.height; ++y) {
                fill(buf, 0, y, t.width, 1, p);
                TIFFWriteScanline(tif, buf.data(), y, static_cast<uint16_t>(p));
            }
    }
    TIFFClose(tif);
}

// A record of the selection target's input: a new file of extension number `ext`.
std::string SelectRecord(int ext, const std::string& content) {
    std::string r(1, static_cast<char>(ext));
    Le(r, static_cast<uint32_t>(content.size()), 2);
    return r + content;
}

// A record naming fixture number `n` of the selection target (FuzzFrames.h).
std::string Fixture(int n) { return std::string(1, static_cast<char>(0x80 | n)); }

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

void AppendPng(png_structp png, png_bytep data, size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

std::string Png(int width, int height, int depth, int colorType, bool interlaced, const std::vector<uint8_t>& rows,
                const std::vector<png_color>& palette = {}, const std::vector<uint8_t>& alpha = {}) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendPng, nullptr);
    png_set_IHDR(png, info, width, height, depth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!alpha.empty()) png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = rows.size() / height;
    std::vector<png_bytep> all(height);
    for (int y = 0; y < height; ++y) all[y] = const_cast<png_bytep>(rows.data() + y * rowBytes);
    png_write_image(png, all.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string Jpeg(int width, int height, int components, J_COLOR_SPACE in, J_COLOR_SPACE stored, bool progressive) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = components;
    c.in_color_space = in;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);
    jpeg_set_quality(&c, 75, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * components);
    while (c.next_scanline < c.image_height) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 13 + c.next_scanline * 29);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus <folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    for (const char* sub : {"bmp", "png", "jpeg", "fits", "ser", "cap", "ini", "cwv", "csf", "cfl", "batch", "select",
                            "tiff"})
        fs::create_directories(root / sub);

    Bitmap24 picture(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) picture.setPixel(x, y, static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 80), 200);

    // BMP
    WriteBmp24(root / "bmp/rgb24.bmp", picture);
    Save(root / "bmp/topdown24.bmp", Bmp(40, 2, -2, 24, 0, {}, std::string(16, '\x55')));
    Save(root / "bmp/pal8.bmp", Bmp(40, 3, 2, 8, 0, {0xFF0000, 0x00FF00, 0x0000FF}, Bytes({0, 1, 2, 0, 2, 1, 0, 0})));
    Save(root / "bmp/pal4.bmp", Bmp(40, 3, 1, 4, 0, {0xFF0000, 0x00FF00, 0x0000FF}, Bytes({0x21, 0x00, 0, 0})));
    Save(root / "bmp/core1.bmp", Bmp(12, 10, 1, 1, 0, {0, 0xFFFFFF}, Bytes({0xB0, 0x40, 0, 0})));
    Save(root / "bmp/rgb16.bmp", Bmp(40, 3, 1, 16, 0, {}, Bytes({0x00, 0x7C, 0xE0, 0x03, 0x10, 0x42, 0, 0})));
    Save(root / "bmp/bitfields565.bmp", Bmp(40, 2, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, Bytes({0x00, 0xF8, 0x00, 0x04})));
    Save(root / "bmp/v5rgbx32.bmp", Bmp(124, 1, 1, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0}, Bytes({1, 2, 3, 0})));
    Save(root / "bmp/rle8.bmp", Bmp(40, 4, 3, 8, 1, {0x0A141E, 0xFF0000, 0x00FF00, 0x0000FF},
                                    Bytes({2, 1, 0, 0, 0, 2, 1, 0, 0, 3, 2, 3, 2, 0, 0, 0, 5, 3, 0, 1})));
    Save(root / "bmp/rle4.bmp", Bmp(40, 5, 2, 4, 2, {0, 0xFF0000, 0x00FF00}, Bytes({5, 0x12, 0, 0, 0, 3, 0x21, 0x20, 0, 1})));

    // PNG
    WritePng8(root / "png/rgb8.png", picture, false);
    WritePng8(root / "png/grey8.png", picture, true);
    Image48 wide(6, 4);
    for (int i = 0; i < 6 * 4 * 3; ++i) wide.data()[i] = static_cast<uint16_t>(i * 2731);
    WritePng16(root / "png/rgb16.png", wide, 5, 3, "Corvane");
    Save(root / "png/grey16_interlaced.png",
         Png(3, 2, 16, PNG_COLOR_TYPE_GRAY, true, {200, 10, 0, 0, 255, 255, 1, 2, 127, 128, 0, 255}));
    Save(root / "png/palette4_trns.png", Png(3, 1, 4, PNG_COLOR_TYPE_PALETTE, false, {0x03, 0x20},
                                             {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}}, {0, 128}));
    Save(root / "png/rgba8.png", Png(2, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, {1, 2, 3, 0, 4, 5, 6, 255}));
    Save(root / "png/grey1.png", Png(10, 1, 1, PNG_COLOR_TYPE_GRAY, false, {0xA0, 0x40}));

    // JPEG
    WriteJpeg(root / "jpeg/colour.jpg", picture);
    Save(root / "jpeg/grey.jpg", Jpeg(9, 7, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false));
    Save(root / "jpeg/progressive.jpg", Jpeg(17, 9, 3, JCS_RGB, JCS_YCbCr, true));
    Save(root / "jpeg/cmyk_adobe.jpg", Jpeg(8, 8, 4, JCS_CMYK, JCS_CMYK, false));
    Save(root / "jpeg/ycck_adobe.jpg", Jpeg(8, 8, 4, JCS_CMYK, JCS_YCCK, false));

    // FITS
    Save(root / "fits/bitpix8.fit", Fits(8, 3, 2, "", Bytes({0, 1, 2, 128, 254, 255})));
    Save(root / "fits/bitpix16_bzero.fit", Fits(16, 2, 2, "32768.0", Bytes({0x80, 0, 0x7F, 0xFF, 0, 0, 0xFF, 0xFF})));
    Save(root / "fits/bitpix16_comma.fit", Fits(16, 1, 2, "32768,0", Bytes({0x12, 0x34, 0xFE, 0xDC})));
    Save(root / "fits/bitpix32.fit", Fits(32, 2, 1, "", Bytes({0x80, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF})));
    Save(root / "fits/float.fit", Fits(-32, 2, 1, "0.5", Bytes({0x40, 0x20, 0, 0, 0x7F, 0xC0, 0, 0})));
    Save(root / "fits/two_blocks.fit", Fits(16, 2, 1, "", Bytes({0, 1, 0, 2}), 36));

    // SER: one file per sample layout, small frames (8 × 6, enough to debayer).
    struct SerSeed {
        const char* name;
        int bits, code;
        bool topAligned;
        int frames;
    };
    for (const SerSeed& s : {SerSeed{"mono8.ser", 8, 0, false, 2}, SerSeed{"bayer_rg8.ser", 8, 8, false, 1},
                             SerSeed{"bayer_gb12_top.ser", 12, 10, true, 2}, SerSeed{"mono12_low.ser", 12, 0, false, 1},
                             SerSeed{"bayer_bg16.ser", 16, 11, false, 1}, SerSeed{"bgr8.ser", 8, 101, false, 1}}) {
        const int w = 8, h = 6, ch = s.code == 101 ? 3 : 1;
        SerWriter writer(root / "ser" / s.name, w, h, s.bits, s.code, s.topAligned);
        std::vector<uint16_t> samples(static_cast<size_t>(w) * h * ch);
        for (int f = 0; f < s.frames; ++f) {
            for (size_t k = 0; k < samples.size(); ++k)
                samples[k] = static_cast<uint16_t>((k * 37 + f * 11) % (1u << s.bits));
            writer.add(samples.data());
        }
        writer.close();
    }
    // The same 12-bit file with swapped words, and a file cut in its second frame.
    std::string swapped = ReadWholeFile(root / "ser/bayer_gb12_top.ser");
    swapped[22] = 1;
    for (size_t k = 178; k + 1 < swapped.size(); k += 2) std::swap(swapped[k], swapped[k + 1]);
    Save(root / "ser/bayer_gb12_swapped.ser", swapped);
    std::string cut = ReadWholeFile(root / "ser/mono8.ser");
    cut.resize(178 + 48 + 20);
    Save(root / "ser/mono8_cut.ser", cut);

    // Alignment points: a saved file (count one more than the points, filter), the
    // temporary file (no filter), and a hand-edited one (CR LF, other case, a skipped entry).
    Save(root / "cap/saved.cap",
         "[Frame]\nNumber=3\n[Points]\nNumber=3\nX1=100\nY1=80\nFFT1=64\nZP1=0\n"
         "X2=220\nY2=150\nFFT2=128\nZP2=6\n[Filter]\nFFT=12\n");
    Save(root / "cap/temp.cap", "[Frame]\nNumber=0\n[Points]\nNumber=1\nX1=320\nY1=240\nFFT1=512\nZP1=0\n");
    Save(root / "cap/edited.cap",
         "; edited by hand\r\n[points]\r\nnumber = 3\r\nx1=9999\r\ny1=5\r\nfft1=32\r\n"
         "x2=16\r\ny2=16\r\nfft2=32\r\nzp2=-1\r\n[FRAME]\r\nNUMBER=1\r\n");

    // TIFF: the program's own 16-bit RGB, and one file per layout the reader tells apart
    // (depths, photometrics, strips and tiles, planes, byte orders, codecs, orientation).
    WriteTiff48(root / "tiff/rgb16.tif", wide, 5, 3);
    WriteTiff(root / "tiff/grey8-lzw.tif", {7, 5, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW});
    WriteTiff(root / "tiff/rgb8-tiled-deflate.tif",
              {17, 5, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, PLANARCONFIG_CONTIG, true});
    WriteTiff(root / "tiff/rgb8-planar-be.tif",
              {4, 3, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE, false, true});
    WriteTiff(root / "tiff/palette4-packbits.tif", {5, 3, 1, 4, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS});
    WriteTiff(root / "tiff/grey16-be.tif",
              {3, 4, 1, 16, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, PLANARCONFIG_CONTIG, false, true});
    WriteTiff(root / "tiff/float32.tif", {3, 2, 1, 32, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, PLANARCONFIG_CONTIG,
                                          false, false, true});
    WriteTiff(root / "tiff/cmyk8-rotated.tif", {3, 2, 4, 8, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE,
                                                PLANARCONFIG_CONTIG, false, false, false, ORIENTATION_RIGHTTOP});
    WriteTiff(root / "tiff/rgba8.tif", {2, 2, 4, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_CONTIG, false,
                                        false, false, ORIENTATION_TOPLEFT, 1});
    WriteTiff(root / "tiff/bilevel.tif", {10, 3, 1, 1, PHOTOMETRIC_MINISWHITE});

    // INI text: the settings store as written, the recent-files list, and a hand-edited
    // file (CR LF, comments, blanks around names, a repeated section in another case, a
    // repeated key, an empty header, a line that is no key).
    Save(root / "ini/registry.ini", "[Files]\nDir=/home/astro/frames\nLasttype=AVI\n[Settings]\nLastType=PNG\n");
    Save(root / "ini/MRU.ini", "[LAST]\nFile1=/videos/jupiter.avi\nFile2=/videos/moon.ser\nFile3=/frames/list.cfl\n");
    Save(root / "ini/edited.ini",
         "; kept\r\n  [ Files ]  \r\n dir = /a b \r\n\r\n[settings]\r\nx=1\r\n[FILES]\r\nDIR=/c\r\n"
         "# note\r\n[]\r\nnokey\r\n=value\r\n[LAST]\r\nFile2=b\r\nFile1=\r\n");

    // Wavelet schemes: one written from the form (Linear, Gaussian, a few layers on) and
    // hand-edited ones (some sections only, decimals, values out of range, other case).
    {
        Controls c;
        c.Waveletscheme.itemIndex = 1;
        c.ConvolveMethod.itemIndex = 1;
        c.LevelStep.setValue(2);
        c.Multiplicant.setValue(3);
        c.ShowLayer2.checked = false;
        c.Layer1Slider.setPosition(250);
        c.Gausslayer3.setValue(1.25);
        WriteSchemeFile(root / "cwv/saved.cwv", c);
    }
    Save(root / "cwv/partial.cwv", "[checkbox]\nlayer1=1\nlayer2=true\n[slider]\nlayer1=12.5\nlayer6=5000\n");
    Save(root / "cwv/edited.cwv",
         "[SCHEME]\r\nItemIndex=3\r\ninitial=-4\r\nstep=1e3\r\n[Gauss]\r\nlayer2=0,5\r\nlayer4=abc\r\n[method]\r\nitemindex=1\r\n");

    // Kernels: one written from the form, a hand-edited one with some taps, decimals and
    // values beyond the editor's range.
    {
        Controls c;
        int k = 0;
        for (Control* r : c.all())
            if (r->name.size() == 8 && r->name.starts_with("Filter")) static_cast<SpinEdit*>(r)->setValue(k++ * 7 % 19 - 9);
        WriteKernelFile(root / "csf/saved.csf", c);
    }
    Save(root / "csf/edited.csf",
         "[form]\r\nfilter22.value=16\r\nFilter00.Value=-2.5\r\nFilter44.Value=99999\r\nFilter42.Value=x\r\n");

    // Frame lists ("@/" is the fuzz target's folder of small frames).
    Save(root / "cfl/bmp.cfl", "@/a.bmp\n@/g_R.bmp\n@/a.bmp\n");
    Save(root / "cfl/png-sizes.cfl", "@/b.png\r\n\r\n  @/h.png  \r\n");
    Save(root / "cfl/mixed.cfl", "@/c.jpg\n@/a.bmp\n@/d.fit\n@/missing.jpg\n");
    Save(root / "cfl/fits.cfl", "@/d.fit\n@/d.fit\n");
    Save(root / "cfl/ser.cfl", "@/e.ser\n@/a.bmp\n");

    // Batch files: a recorded run list, one typed by hand (lower case, PAUSE, names of
    // the target's tree in another case, a comment), and an argument list naming a batch.
    Save(root / "batch/recorded.c5b",
         "SELECT /home/astro/Frames/jupiter.avi\r\nALIGN\r\nLIMIT 100\r\nCREATEREF 20\r\nOPTIMIZE\r\nSTACK\r\n"
         "LOADWVS scheme.cwv\r\nSAVESTACK JUP.FIT\r\nSAVEWAVELET JUP_W.PNG\r\n");
    Save(root / "batch/typed.c5b",
         "select frames/jupiter.avi\npause\nUSERDIR x\nloadcap frames/Jupiter.cap\nPAUSE\nlimit  +12 \n"
         "LOADWVS deep/er/file.txt\nLIMIT x\n");
    Save(root / "batch/list.cco", "Run.C5B\n/frames/jupiter.avi\n");

    // Mixed selections: fixtures alone and together, frames made from seed bytes, a
    // frame list and a video beside stills.
    const std::string bmp = ReadWholeFile(root / "bmp/rgb24.bmp");
    const std::string png = ReadWholeFile(root / "png/grey8.png");
    const std::string fit = ReadWholeFile(root / "fits/bitpix16_bzero.fit");
    Save(root / "select/bmp-sequence", std::string(1, '\0') + Fixture(0) + Fixture(6) + SelectRecord(0, bmp));
    Save(root / "select/png-dialog", std::string(1, '\x16') + Fixture(1) + Fixture(7) + SelectRecord(1, png));
    Save(root / "select/fits-single", std::string(1, '\x23') + SelectRecord(3, fit));
    Save(root / "select/ser", std::string(1, '\0') + Fixture(4));
    Save(root / "select/video", std::string(1, '\x01') + Fixture(5) + Fixture(0));
    Save(root / "select/list", std::string(1, '\x80') + SelectRecord(7, "@/c.jpg\n@/c.jpg\n@/a.bmp\n"));
    Save(root / "select/tiff", std::string(1, '\0') + SelectRecord(8, ReadWholeFile(root / "tiff/grey16-be.tif")) +
                                   SelectRecord(8, ReadWholeFile(root / "tiff/rgb8-planar-be.tif")));
    Save(root / "select/mixed", std::string(1, '\x02') + Fixture(2) + SelectRecord(0, bmp) + Fixture(1) + Fixture(0));
    return 0;
}
