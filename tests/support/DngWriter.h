#pragma once
#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

namespace corvane::test {

// A small camera RAW file: a DNG 1.4 with one 16-bit CFA image (uncompressed, one
// strip), as LibRaw reads it. LibRaw takes nothing below 22 pixels a side.
struct DngSpec {
    int w = 32, h = 24;
    uint8_t cfa[4] = {0, 1, 1, 2};  // colours of (0,0), (1,0), (0,1), (1,1): 0 red, 1 green, 2 blue
    uint16_t orientation = 1;       // TIFF orientation: 1 upright, 6 turned 90° clockwise, 8 270°, 3 180°
    float black = 0;                // BlackLevel
    uint32_t white = 65535;         // WhiteLevel
    bool thumbnail = false;         // IFD 0 holds an 8-bit RGB thumbnail of thumbW × thumbH, the CFA image a SubIFD
    int thumbW = 24, thumbH = 16;
};

// The colour (0 red, 1 green, 2 blue) of the stored (unturned) pixel (x, y).
inline int DngSiteColour(const DngSpec& s, int x, int y) { return s.cfa[(y & 1) * 2 + (x & 1)]; }

// Writes the DNG; sample(x, y) is the stored sample at (x, y) before any turning.
inline void WriteDng(const std::filesystem::path& path, const DngSpec& s, const std::function<uint16_t(int, int)>& sample) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) throw std::runtime_error("cannot write " + path.string());
    const uint8_t version[4] = {1, 4, 0, 0};
    auto common = [&] {
        TIFFSetField(t, TIFFTAG_MAKE, "Corvane");
        TIFFSetField(t, TIFFTAG_MODEL, "Test camera");
        TIFFSetField(t, TIFFTAG_DNGVERSION, version);
        TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Corvane Test camera");
        TIFFSetField(t, TIFFTAG_ORIENTATION, s.orientation);
    };
    if (s.thumbnail) {
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.thumbW);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.thumbH);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.thumbH);
        common();
        uint64_t sub[1] = {0};
        TIFFSetField(t, TIFFTAG_SUBIFD, 1, sub);
        std::vector<uint8_t> row(static_cast<size_t>(s.thumbW) * 3);
        for (int y = 0; y < s.thumbH; ++y) {
            for (int x = 0; x < s.thumbW; ++x) {
                row[3 * x] = 200;  // an orange thumbnail
                row[3 * x + 1] = 100;
                row[3 * x + 2] = static_cast<uint8_t>(y);
            }
            TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
        }
        TIFFWriteDirectory(t);  // the next directory becomes the SubIFD
    }
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 32803);  // CFA
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.h);
    if (!s.thumbnail) common();
    const uint16_t dim[2] = {2, 2};
    TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, dim);
    TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, s.cfa);
    TIFFSetField(t, TIFFTAG_BLACKLEVEL, 1, &s.black);
    TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, &s.white);
    std::vector<uint16_t> row(static_cast<size_t>(s.w));
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) row[x] = sample(x, y);
        TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(t);
}

}  // namespace corvane::test
