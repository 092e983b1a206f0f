#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input/ImageLimits.h"
#include "input/TiffFile.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "state/Rounding.h"

// libtiff reads from the file held in memory through the procedures below. Its errors
// and warnings go to per-file handlers that keep the text for the Failure; the global
// handlers are silenced, so libtiff never writes to stderr.

namespace corvane {
namespace {

constexpr const char* kTitle = "File error";

// Bytes of codec overhead allowed on top of a strip's data when it is weighed against
// the pixels it must hold (see MaxRatio). A picture above kLargeImagePixels is held to
// 256:1, as PNG is: only a picture almost all one colour packs tighter.
constexpr uint64_t kSlack = 64;
constexpr uint64_t kLargeImageRatio = 256;

struct MemoryFile {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;
    std::string error;  // the first error libtiff reported
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (n <= 0 || f->pos >= f->size) return 0;
    const uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(n), f->size - f->pos);
    std::memcpy(buf, f->data + f->pos, k);
    f->pos += k;
    return static_cast<tmsize_t>(k);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
    const uint64_t target = base + off;  // offsets wrap like the file position type
    f->pos = target;
    return target;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }

int MapProc(thandle_t h, void** base, toff_t* size) {
    auto* f = static_cast<MemoryFile*>(h);
    *base = const_cast<uint8_t*>(f->data);
    *size = f->size;
    return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* f = static_cast<MemoryFile*>(user);
    if (f && f->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        f->error = text;
        // Some messages start with the file's name, which ours carries already.
        const std::string prefix = std::string(module ? module : "") + ": ";
        if (module && f->error.rfind(prefix, 0) == 0) f->error.erase(0, prefix.size());
    }
    return 1;  // handled: the global handler is not called
}

// Whether the first directory of a file that libtiff would not open declares a width or
// height of 0 (or none at all).
bool NoDimension(const uint8_t* d, size_t size) {
    const bool big = d[0] == 'M';
    auto get = [&](size_t at, int bytes) -> uint32_t {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(d[at + (big ? bytes - 1 - i : i)]) << (8 * i);
        return v;
    };
    const uint64_t ifd = get(4, 4);
    if (ifd + 2 > size) return false;
    const uint32_t n = get(ifd, 2);
    if (ifd + 2 + uint64_t{n} * 12 > size) return false;
    uint32_t width = 0, height = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + size_t{i} * 12;
        const uint32_t tag = get(e, 2), type = get(e + 2, 2);
        const uint32_t value = type == 3 ? get(e + 8, 2) : get(e + 8, 4);
        if (tag == 256) width = value;
        if (tag == 257) height = value;
    }
    return width == 0 || height == 0;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void SilenceGlobalHandlers() {
    static const bool once = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)once;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

[[noreturn]] void Fail(const std::string& what, const std::string& name, const std::string& detail = {}) {
    throw Failure(kTitle, what + " (" + name + (detail.empty() ? "" : ": " + detail) + ")");
}

[[noreturn]] void Unreadable(const std::string& name, const std::string& why) {
    throw Failure(kTitle, "Cannot read TIFF " + name + ": " + (why.empty() ? "libtiff gave no reason" : why));
}

// How many bytes of pixels one stored byte may stand for at most: PackBits repeats a
// byte up to 128 times for two bytes, deflate expands at most 1032 times, and the codes
// of one full LZW table (9 to 12 bits each, every one a byte longer than the last)
// expand about 1360 times.
uint64_t MaxRatio(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;
        case COMPRESSION_LZW: return 1400;
        default: return 1032;  // deflate
    }
}

// Where stored pixel (x, y) of a w × h picture goes for each orientation.
struct Orientation {
    int code = ORIENTATION_TOPLEFT;
    int w = 0, h = 0;
    bool swaps() const { return code >= 5; }
    void map(int x, int y, int& ox, int& oy) const {
        switch (code) {
            case 2: ox = w - 1 - x; oy = y; break;
            case 3: ox = w - 1 - x; oy = h - 1 - y; break;
            case 4: ox = x; oy = h - 1 - y; break;
            case 5: ox = y; oy = x; break;
            case 6: ox = h - 1 - y; oy = x; break;
            case 7: ox = h - 1 - y; oy = w - 1 - x; break;
            case 8: ox = y; oy = w - 1 - x; break;
            default: ox = x; oy = y; break;
        }
    }
};

struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 8, spp = 1, format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE, inkSet = INKSET_CMYK;
    bool tiled = false;
    uint32_t tileW = 0, tileH = 0, rowsPerStrip = 0;
    int colours = 1;  // samples per pixel used: 1 grey or palette index, 3 RGB
    const uint16_t* map[3] = {};  // palette
    bool map8 = false;            // the palette holds 8-bit values
};

// The picture as it is built: 16-bit levels (or floats) in the output orientation.
struct Target {
    Orientation o;
    int outW = 0, outH = 0;
    bool isFloat = false;
    Image48 wide;              // (outW + 1) × (outH + 1)
    std::vector<float> floats; // outW × outH × 3 for float files
    const Layout* L = nullptr;

    // Stores sample `ch` (0..2; grey: −1 = all three) of stored pixel (x, y).
    void put(int x, int y, int ch, uint32_t level) {
        int ox, oy;
        o.map(x, y, ox, oy);
        uint16_t* p = wide.pixel(ox, oy);
        const auto v = static_cast<uint16_t>(level);
        if (ch < 0) p[0] = p[1] = p[2] = v;
        else p[ch] = v;
    }
    void putFloat(int x, int y, int ch, float v) {
        int ox, oy;
        o.map(x, y, ox, oy);
        float* p = &floats[(static_cast<size_t>(oy) * outW + ox) * 3];
        if (ch < 0) p[0] = p[1] = p[2] = v;
        else p[ch] = v;
    }
};

uint32_t SampleAt(const uint8_t* row, size_t index, int bits) {
    switch (bits) {
        case 8: return row[index];
        case 16: {
            uint16_t v;
            std::memcpy(&v, row + 2 * index, 2);
            return v;
        }
        default: {  // 1, 2, 4: packed from the most significant bit
            const size_t bit = index * bits;
            const int shift = 8 - bits - static_cast<int>(bit % 8);
            return (row[bit / 8] >> shift) & ((1u << bits) - 1);
        }
    }
}

// Converts `n` pixels of one row of a chunk: stored pixels (x0 .. x0 + n − 1, y); `plane`
// is the sample of a planar file (−1 chunky).
void ConvertRow(Target& t, const uint8_t* row, int x0, int n, int y, int plane) {
    const Layout& L = *t.L;
    const int step = plane < 0 ? L.spp : 1;
    const bool invert = L.photometric == PHOTOMETRIC_MINISWHITE;
    const uint32_t top = (1u << std::min<int>(L.bits, 16)) - 1;
    for (int i = 0; i < n; ++i) {
        const int x = x0 + i;
        const size_t base = static_cast<size_t>(i) * step;
        if (t.isFloat) {
            for (int k = 0; k < (plane < 0 ? L.colours : 1); ++k) {
                const int ch = plane < 0 ? k : plane;
                if (ch >= L.colours) continue;
                float v;
                std::memcpy(&v, row + 4 * (base + k), 4);
                t.putFloat(x, y, L.colours == 1 ? -1 : ch, v);
            }
            continue;
        }
        if (L.photometric == PHOTOMETRIC_SEPARATED) {
            // Cyan, magenta, yellow and black ink: red from cyan, green from magenta,
            // blue from yellow, each darkened by the black.
            const double k = 255 - row[base + 3];
            for (int ch = 0; ch < 3; ++ch) {
                const double c = 255 - row[base + ch];
                const double v = RoundEven(c * 0.3 + k * 0.2 + c * k * 0.5 / 255);
                t.put(x, y, ch, static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << 8);
            }
            continue;
        }
        if (L.photometric == PHOTOMETRIC_PALETTE) {
            const uint32_t index = SampleAt(row, base, L.bits);
            for (int ch = 0; ch < 3; ++ch) {
                const uint16_t m = L.map[ch][index];
                const uint32_t byte = L.map8 ? (m & 0xFF) : (m >> 8);
                t.put(x, y, ch, byte << 8);
            }
            continue;
        }
        for (int k = 0; k < (plane < 0 ? L.colours : 1); ++k) {
            const int ch = plane < 0 ? k : plane;
            if (ch >= L.colours) continue;
            uint32_t v = SampleAt(row, base + k, L.bits);
            if (invert) v = top - v;
            uint32_t level;
            if (L.bits == 16) level = v;
            else if (L.bits == 8) level = v << 8;
            else level = (v * 255 / top) << 8;
            t.put(x, y, L.colours == 1 ? -1 : ch, level);
        }
    }
}

bool Supported(const Layout& L, std::string& why) {
    if (L.compression != COMPRESSION_NONE && L.compression != COMPRESSION_LZW &&
        L.compression != COMPRESSION_ADOBE_DEFLATE && L.compression != COMPRESSION_DEFLATE &&
        L.compression != COMPRESSION_PACKBITS) {
        why = "compression " + std::to_string(L.compression);
        return false;
    }
    if (L.format == SAMPLEFORMAT_IEEEFP) {
        if (L.bits != 32) { why = std::to_string(L.bits) + "-bit float samples"; return false; }
    } else if (L.format == SAMPLEFORMAT_UINT) {
        if (L.bits != 1 && L.bits != 2 && L.bits != 4 && L.bits != 8 && L.bits != 16) {
            why = std::to_string(L.bits) + "-bit samples";
            return false;
        }
    } else {
        why = std::string(L.format == SAMPLEFORMAT_INT ? "signed integer" : "sample format " + std::to_string(L.format)) +
              " samples";
        return false;
    }
    switch (L.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            if (L.spp < 1) { why = "no samples"; return false; }
            return true;
        case PHOTOMETRIC_RGB:
            if (L.spp < 3) { why = "RGB with " + std::to_string(L.spp) + " samples per pixel"; return false; }
            return true;
        case PHOTOMETRIC_PALETTE:
            if (L.format != SAMPLEFORMAT_UINT || L.bits > 8 || L.spp != 1) { why = "palette of this depth"; return false; }
            return true;
        case PHOTOMETRIC_SEPARATED:
            if (L.format != SAMPLEFORMAT_UINT || L.bits != 8 || L.spp < 4 || L.planar != PLANARCONFIG_CONTIG ||
                L.inkSet != INKSET_CMYK) {
                why = "separated colour other than 8-bit CMYK";
                return false;
            }
            return true;
        default:
            why = "photometric interpretation " + std::to_string(L.photometric);
            return false;
    }
}

}  // namespace

TiffInfo DecodeTiff(const uint8_t* data, size_t size, Bitmap24& out, Image48* wide, bool stretch,
                    const std::string& name) {
    SilenceGlobalHandlers();
    // The header the baseline standard allows: "II" or "MM" and 42.
    if (size < 8 || !((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                      (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)))
        Fail("Invalid TIFF header", name);

    MemoryFile file;
    file.data = data;
    file.size = size;
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options) Unreadable(name, "out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &file);
    // Tag arrays and strip tables larger than this are never from a frame. The file is
    // mapped (it is in memory already), so strips are decoded from where they lie and
    // libtiff allocates no buffer of a strip's size.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{256} << 20);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt(name.c_str(), "r", &file, ReadProc, WriteProc, SeekProc,
                                                            CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
    if (!tif) {
        if (NoDimension(data, size)) Fail("Invalid TIFF header: no dimension", name);
        Unreadable(name, file.error);
    }
    TIFF* t = tif.get();

    Layout L;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &L.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &L.height);
    if (L.width == 0 || L.height == 0) Fail("Invalid TIFF header: no dimension", name);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &L.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &L.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &L.format);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &L.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &L.compression);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &L.photometric))
        L.photometric = L.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &L.inkSet);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    std::string why;
    if (!Supported(L, why)) Fail("unsupported TIFF format", name, why);
    CheckImageSize(L.width, L.height, kTitle, name);
    L.colours = L.photometric == PHOTOMETRIC_RGB || L.photometric == PHOTOMETRIC_SEPARATED ? 3 : 1;
    if (L.photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
            Fail("unsupported TIFF format", name, "a palette picture without a colour map");
        L.map[0] = r, L.map[1] = g, L.map[2] = b;
        const size_t entries = size_t{1} << L.bits;
        L.map8 = true;
        for (size_t i = 0; i < entries; ++i)
            if (r[i] > 255 || g[i] > 255 || b[i] > 255) L.map8 = false;
    }

    // Every strip or tile must lie inside the file, and the pixels must be what its bytes
    // can hold, before anything of the picture's size is allocated.
    L.tiled = TIFFIsTiled(t);
    const uint32_t chunks = L.tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    const uint64_t chunkBytes = L.tiled ? static_cast<uint64_t>(TIFFTileSize64(t)) : static_cast<uint64_t>(TIFFStripSize64(t));
    if (chunks == 0 || chunkBytes == 0) Unreadable(name, file.error.empty() ? "no image data" : file.error);
    const uint64_t ratio = MaxRatio(L.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &L.rowsPerStrip);
    const uint32_t perStrip = std::min<uint32_t>(std::max<uint32_t>(L.rowsPerStrip, 1), L.height);
    const uint32_t stripsPerPlane = (L.height + perStrip - 1) / perStrip;
    uint64_t stored = 0;
    for (uint32_t k = 0; k < chunks; ++k) {
        int err = 0;
        const uint64_t off = TIFFGetStrileOffsetWithErr(t, k, &err);
        const uint64_t bytes = err ? 0 : TIFFGetStrileByteCountWithErr(t, k, &err);
        if (err || off > size || bytes > size - off) Unreadable(name, "the file is truncated");
        // Edge tiles are stored whole; the last strip holds only the rows left.
        uint64_t needed = chunkBytes;
        if (!L.tiled) {
            const uint32_t y0 = (k % stripsPerPlane) * perStrip;
            needed = y0 < L.height ? static_cast<uint64_t>(TIFFVStripSize64(t, std::min(perStrip, L.height - y0))) : 0;
        }
        if (needed > (bytes + kSlack) * ratio) Unreadable(name, "the file is truncated");
        stored += bytes;
    }
    const uint64_t pixels = static_cast<uint64_t>(L.width) * L.height;
    const uint64_t rawBytes = pixels * L.spp * L.bits / 8;
    if (rawBytes > (stored + kSlack) * ratio) Unreadable(name, "the file is truncated");
    if (static_cast<int64_t>(pixels) > kLargeImagePixels && rawBytes > stored * kLargeImageRatio)
        Unreadable(name, "the image data (" + std::to_string(stored) + " bytes) is too little for a " +
                             std::to_string(L.width) + "x" + std::to_string(L.height) + " picture");

    Target target;
    target.L = &L;
    target.o = {orientation >= 1 && orientation <= 8 ? orientation : ORIENTATION_TOPLEFT, static_cast<int>(L.width),
                static_cast<int>(L.height)};
    target.outW = target.o.swaps() ? static_cast<int>(L.height) : static_cast<int>(L.width);
    target.outH = target.o.swaps() ? static_cast<int>(L.width) : static_cast<int>(L.height);
    target.isFloat = L.format == SAMPLEFORMAT_IEEEFP;
    target.wide.resize(target.outW + 1, target.outH + 1);
    if (target.isFloat) target.floats.assign(static_cast<size_t>(target.outW) * target.outH * 3, 0.0f);

    const int planes = L.planar == PLANARCONFIG_SEPARATE && L.spp > 1 ? std::min<int>(L.spp, L.colours) : 1;
    const bool separate = L.planar == PLANARCONFIG_SEPARATE && L.spp > 1;
    std::vector<uint8_t> buffer(chunkBytes);
    const int W = static_cast<int>(L.width);
    if (L.tiled) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &L.tileW);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &L.tileH);
        const tmsize_t rowBytes = TIFFTileRowSize(t);
        if (L.tileW == 0 || L.tileH == 0 || rowBytes <= 0) Unreadable(name, "no tile size");
        for (int p = 0; p < planes; ++p)
            for (uint32_t ty = 0; ty < L.height; ty += L.tileH)
                for (uint32_t tx = 0; tx < L.width; tx += L.tileW) {
                    const uint32_t tile = TIFFComputeTile(t, tx, ty, 0, static_cast<uint16_t>(p));
                    if (TIFFReadEncodedTile(t, tile, buffer.data(), static_cast<tmsize_t>(buffer.size())) < 0)
                        Unreadable(name, file.error);
                    const int n = static_cast<int>(std::min<uint32_t>(L.tileW, L.width - tx));
                    const int rows = static_cast<int>(std::min<uint32_t>(L.tileH, L.height - ty));
                    for (int r = 0; r < rows; ++r)
                        ConvertRow(target, buffer.data() + static_cast<size_t>(r) * rowBytes, static_cast<int>(tx), n,
                                   static_cast<int>(ty) + r, separate ? p : -1);
                }
    } else {
        const tmsize_t rowBytes = TIFFScanlineSize(t);
        if (rowBytes <= 0) Unreadable(name, file.error);
        for (int p = 0; p < planes; ++p)
            for (uint32_t y0 = 0; y0 < L.height; y0 += perStrip) {
                const uint32_t strip = TIFFComputeStrip(t, y0, static_cast<uint16_t>(p));
                if (TIFFReadEncodedStrip(t, strip, buffer.data(), static_cast<tmsize_t>(buffer.size())) < 0)
                    Unreadable(name, file.error);
                const int rows = static_cast<int>(std::min<uint32_t>(perStrip, L.height - y0));
                for (int r = 0; r < rows; ++r)
                    ConvertRow(target, buffer.data() + static_cast<size_t>(r) * rowBytes, 0, W,
                               static_cast<int>(y0) + r, separate ? p : -1);
            }
    }

    const int outW = target.outW, outH = target.outH;
    if (target.isFloat) {
        float most = 0;
        for (float v : target.floats)
            if (std::isfinite(v)) most = std::max(most, v);
        const double scale = most <= 1.0f ? 65535.0 : 1.0;
        for (int y = 0; y < outH; ++y) {
            uint16_t* row = target.wide.row(y);
            const float* src = &target.floats[static_cast<size_t>(y) * outW * 3];
            for (int i = 0; i < outW * 3; ++i) {
                const double v = std::isnan(src[i]) ? 0.0 : std::clamp(src[i] * scale, 0.0, 65535.0);
                row[i] = static_cast<uint16_t>(RoundEven(v));
            }
        }
        std::vector<float>().swap(target.floats);
    }

    TiffInfo info;
    info.width = outW;
    info.height = outH;
    info.bitsPerSample = L.bits;
    info.floatSamples = target.isFloat;
    info.colour = L.colours == 3 || L.photometric == PHOTOMETRIC_PALETTE;
    const bool deep = info.wide();
    uint32_t highest = 0;
    for (int y = 0; y < outH; ++y) {
        const uint16_t* row = target.wide.row(y);
        for (int i = 0; i < outW * 3; ++i) highest = std::max<uint32_t>(highest, row[i]);
    }
    info.highest = deep ? highest : highest >> 8;

    Bitmap24 bitmap(outW, outH);
    const bool greyDeep = deep && !info.colour;
    // 16-bit grey is shown against 65535, or against its own largest sample when stretched.
    const double maxIn = stretch && highest > 0 ? highest : 65535.0;
    for (int y = 0; y < outH; ++y) {
        const uint16_t* src = target.wide.row(y);
        uint8_t* dst = bitmap.row(y);
        for (int x = 0; x < outW; ++x, src += 3, dst += 3) {
            if (greyDeep) {
                const auto v = static_cast<uint8_t>(std::min(255.0, RoundEven(src[0] / maxIn * 255.0)));
                dst[0] = dst[1] = dst[2] = v;
            } else {
                dst[0] = static_cast<uint8_t>(src[2] >> 8);
                dst[1] = static_cast<uint8_t>(src[1] >> 8);
                dst[2] = static_cast<uint8_t>(src[0] >> 8);
            }
        }
    }
    out = std::move(bitmap);
    if (wide) *wide = std::move(target.wide);
    return info;
}

TiffInfo ReadTiff(const std::filesystem::path& path, Bitmap24& out, Image48* wide, bool stretch) {
    const std::string bytes = ReadWholeFile(path);
    return DecodeTiff(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, wide, stretch,
                      path.filename().string());
}

}  // namespace corvane
