#include "input/PngFile.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "input/ImageLimits.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"

// libpng reports errors by longjmp. Every libpng call that can fail runs inside one of
// the small Guarded* functions below: they hold nothing but plain data, so the jump
// never skips a destructor. The C++ callers own the libpng structures and all buffers.

namespace corvane {
namespace {

constexpr const char* kTitle = "File error";

// Inflate cannot expand data by more than 1032:1, so a file shorter than its raw
// pixel rows divided by that is missing pixels, whatever the header claims.
constexpr uint64_t kMaxInflateRatio = 1032;

struct PngContext {
    const uint8_t* data = nullptr;  // reading only
    size_t size = 0;
    size_t pos = 0;
    char message[256] = {};
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* c = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(c->message, sizeof c->message, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* c = static_cast<PngContext*>(png_get_io_ptr(png));
    if (length > c->size - c->pos) png_error(png, "the file is truncated");
    std::memcpy(out, c->data + c->pos, length);
    c->pos += length;
}

struct PngReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct PngWriteStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteStruct() { png_destroy_write_struct(&png, &info); }
};

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int passes = 1;
    size_t rowBytes = 0;  // after the transformations
    int channels = 0;     // after the transformations
    int depth = 0;        // after the transformations: 8 or 16
};

bool GuardedReadHeader(png_structp png, png_infop info, PngHeader* h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &h->width, &h->height, &h->bitDepth, &h->colorType, &interlace,
                 nullptr, nullptr);
    return true;
}

bool GuardedSetTransforms(png_structp png, png_infop info, PngHeader* h) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (h->colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (h->colorType == PNG_COLOR_TYPE_GRAY && h->bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_alpha(png);
    h->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    h->rowBytes = png_get_rowbytes(png, info);
    h->channels = png_get_channels(png, info);
    h->depth = png_get_bit_depth(png, info);
    return true;
}

// Where decoded rows go: the 8-bit bitmap and, for 16-bit files, the wide image.
struct RowTarget {
    uint8_t* bitmap = nullptr;  // stride width × 3
    uint16_t* wide = nullptr;   // stride (width + 1) × 3, may be null
    int width = 0;
    int channels = 0;  // 1 to 4; a second or fourth one is alpha and ignored
    int depth = 8;
};

void StoreRow(const RowTarget& t, const uint8_t* src, png_uint_32 y) {
    uint8_t* dst = t.bitmap + static_cast<size_t>(y) * t.width * 3;
    const bool colour = t.channels >= 3;
    if (t.depth == 8) {
        for (int x = 0; x < t.width; ++x, src += t.channels, dst += 3) {
            dst[0] = src[colour ? 2 : 0];
            dst[1] = src[colour ? 1 : 0];
            dst[2] = src[0];
        }
        return;
    }
    uint16_t* wide = t.wide ? t.wide + static_cast<size_t>(y) * (t.width + 1) * 3 : nullptr;
    for (int x = 0; x < t.width; ++x, src += 2 * t.channels, dst += 3) {
        // Samples are big-endian; red (or grey) first.
        const uint8_t* r = src;
        const uint8_t* g = colour ? src + 2 : src;
        const uint8_t* b = colour ? src + 4 : src;
        dst[0] = b[0];
        dst[1] = g[0];
        dst[2] = r[0];
        if (wide) {
            wide[0] = static_cast<uint16_t>(r[0] * 255 + r[1]);
            wide[1] = static_cast<uint16_t>(g[0] * 255 + g[1]);
            wide[2] = static_cast<uint16_t>(b[0] * 255 + b[1]);
            wide += 3;
        }
    }
}

// Non-interlaced files go row by row through one buffer; interlaced ones need the
// whole image (`rows` then points into it) and are stored afterwards.
bool GuardedReadPixels(png_structp png, const PngHeader* h, png_bytep* rows, uint8_t* rowBuffer,
                       const RowTarget* target) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (h->passes > 1) {
        png_read_image(png, rows);
    } else {
        for (png_uint_32 y = 0; y < h->height; ++y) {
            png_read_row(png, rowBuffer, nullptr);
            StoreRow(*target, rowBuffer, y);
        }
    }
    return true;
}

// libpng sizes a chunk's buffer from its declared length before reading it, so a
// forged length would cost a huge allocation. Every chunk up to IEND must lie inside
// the file; a short tail without a complete chunk header is left to libpng.
bool ChunksInsideFile(const uint8_t* data, size_t size) {
    size_t pos = 8;
    while (size - pos >= 8) {
        const uint64_t length = png_get_uint_32(data + pos);
        if (length > PNG_UINT_31_MAX || length + 12 > size - pos) return false;
        if (std::memcmp(data + pos + 4, "IEND", 4) == 0) break;
        pos += static_cast<size_t>(length) + 12;
    }
    return true;
}

[[noreturn]] void ReadFailed(const std::string& name, const std::string& why) {
    throw Failure(kTitle, "Cannot read PNG " + name + ": " + why);
}

int FileChannels(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;  // grey, palette
    }
}

// Fills one PNG row (samples in file order, big-endian when 16 bits) from a source row.
using RowFiller = void (*)(const void* source, int y, int width, uint8_t* row);

void FillRgb8(const void* source, int y, int width, uint8_t* row) {
    const uint8_t* src = static_cast<const Bitmap24*>(source)->row(y);
    for (int x = 0; x < width; ++x, src += 3, row += 3) {
        row[0] = src[2];
        row[1] = src[1];
        row[2] = src[0];
    }
}

void FillGrey8(const void* source, int y, int width, uint8_t* row) {
    const uint8_t* src = static_cast<const Bitmap24*>(source)->row(y);
    for (int x = 0; x < width; ++x) row[x] = src[3 * x + 1];
}

void FillRgb16(const void* source, int y, int width, uint8_t* row) {
    const uint16_t* src = static_cast<const Image48*>(source)->row(y);
    for (int i = 0; i < 3 * width; ++i) {
        row[2 * i] = static_cast<uint8_t>(src[i] >> 8);
        row[2 * i + 1] = static_cast<uint8_t>(src[i] & 0xFF);
    }
}

struct PngWriteJob {
    std::FILE* file = nullptr;
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    const png_text* text = nullptr;  // optional, one entry
    RowFiller fill = nullptr;
    const void* source = nullptr;
    uint8_t* rowBuffer = nullptr;
    int zlibLevel = kPngDefaultCompression;
};

bool GuardedWrite(png_structp png, png_infop info, const PngWriteJob* job) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, job->file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(job->width), static_cast<png_uint_32>(job->height),
                 job->bitDepth, job->colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (job->zlibLevel >= 0) png_set_compression_level(png, job->zlibLevel);
    if (job->text) png_set_text(png, info, job->text, 1);
    png_write_info(png, info);
    for (int y = 0; y < job->height; ++y) {
        job->fill(job->source, y, job->width, job->rowBuffer);
        png_write_row(png, job->rowBuffer);
    }
    png_write_end(png, info);
    return true;
}

void WritePng(const std::filesystem::path& path, PngWriteJob job) {
    const std::string name = path.string();
    const int samples = job.colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    std::vector<uint8_t> row(static_cast<size_t>(job.width) * samples * (job.bitDepth / 8));
    job.rowBuffer = row.data();
    WriteFileAtomically(path, [&](std::FILE* f) {
        PngContext context;
        PngWriteStruct s;
        s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning);
        if (s.png) s.info = png_create_info_struct(s.png);
        if (!s.png || !s.info) throw Failure(kTitle, "Cannot write PNG " + name + ": out of memory");
        job.file = f;
        if (!GuardedWrite(s.png, s.info, &job))
            throw Failure(kTitle, "Cannot write PNG " + name + ": " + context.message);
    });
}

}  // namespace

PngInfo DecodePng(const uint8_t* data, size_t size, Bitmap24& out, Image48* wide, const std::string& name) {
    if (size < 8) ReadFailed(name, "the file is too short (" + std::to_string(size) + " bytes)");
    if (png_sig_cmp(data, 0, 8) != 0) ReadFailed(name, "not a PNG file");
    if (!ChunksInsideFile(data, size)) ReadFailed(name, "the file is truncated");

    PngContext context;
    context.data = data;
    context.size = size;
    PngReadStruct s;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info) ReadFailed(name, "out of memory");
    png_set_read_fn(s.png, &context, ReadFromMemory);
    png_set_user_limits(s.png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(s.png, 8u << 20);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Let the fuzzer reach the decoder without forging checksums.
    png_set_crc_action(s.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(s.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif

    PngHeader h;
    if (!GuardedReadHeader(s.png, s.info, &h)) ReadFailed(name, context.message);
    CheckImageSize(h.width, h.height, kTitle, name);
    const uint64_t rawRowBytes = (uint64_t{h.width} * FileChannels(h.colorType) * h.bitDepth + 7) / 8 + 1;
    if (rawRowBytes * h.height > kMaxInflateRatio * size) ReadFailed(name, "the file is truncated");
    if (!GuardedSetTransforms(s.png, s.info, &h)) ReadFailed(name, context.message);
    if ((h.depth != 8 && h.depth != 16) || h.channels < 1 || h.channels > 4 ||
        h.rowBytes < static_cast<size_t>(h.width) * h.channels * (h.depth / 8))
        ReadFailed(name, "unexpected pixel layout");

    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height);
    const bool sixteen = h.bitDepth == 16;
    Bitmap24 bitmap(width, height);
    Image48 wideImage;
    if (sixteen && wide) wideImage.resize(width + 1, height + 1);

    RowTarget target;
    target.bitmap = bitmap.data();
    target.wide = wideImage.empty() ? nullptr : wideImage.data();
    target.width = width;
    target.channels = h.channels;
    target.depth = h.depth;

    std::vector<uint8_t> buffer(h.rowBytes * (h.passes > 1 ? h.height : 1));
    std::vector<png_bytep> rows;
    if (h.passes > 1) {
        rows.resize(h.height);
        for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = buffer.data() + y * h.rowBytes;
    }
    if (!GuardedReadPixels(s.png, &h, rows.data(), buffer.data(), &target))
        ReadFailed(name, context.message);
    if (h.passes > 1)
        for (png_uint_32 y = 0; y < h.height; ++y) StoreRow(target, rows[y], y);

    PngInfo result;
    result.width = width;
    result.height = height;
    result.bitDepth = sixteen ? 16 : 8;
    result.colour = (h.colorType & PNG_COLOR_MASK_COLOR) != 0;
    out = std::move(bitmap);
    if (sixteen && wide) *wide = std::move(wideImage);
    return result;
}

PngInfo ReadPng(const std::filesystem::path& path, Bitmap24& out, Image48* wide) {
    const std::string bytes = ReadWholeFile(path);
    return DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, wide, path.string());
}

void WritePng8(const std::filesystem::path& path, const Bitmap24& image, bool grey, int zlibLevel) {
    if (image.empty()) throw Failure(kTitle, "Cannot write an empty image to " + path.string());
    PngWriteJob job;
    job.width = image.width();
    job.height = image.height();
    job.colorType = grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    job.fill = grey ? FillGrey8 : FillRgb8;
    job.source = &image;
    job.zlibLevel = zlibLevel;
    WritePng(path, job);
}

void WritePng16(const std::filesystem::path& path, const Image48& image, int width, int height,
                const std::string& software, int zlibLevel) {
    if (width <= 0 || height <= 0) throw Failure(kTitle, "Cannot write an empty image to " + path.string());
    if (width > image.width() || height > image.height())
        throw std::invalid_argument("WritePng16: region larger than the image");
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Software");
    text.text = const_cast<char*>(software.c_str());
    text.text_length = software.size();
    PngWriteJob job;
    job.width = width;
    job.height = height;
    job.bitDepth = 16;
    job.colorType = PNG_COLOR_TYPE_RGB;
    job.text = &text;
    job.fill = FillRgb16;
    job.source = &image;
    job.zlibLevel = zlibLevel;
    WritePng(path, job);
}

}  // namespace corvane
