#include "input/PngFile.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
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

// Inflate cannot expand data by more than 1032:1 (a 258-byte match in two bits), so
// image data shorter than its raw pixel rows divided by that is missing pixels, whatever
// the header claims. kInflateSlack bytes cover the zlib header and checksum and the
// deflate block headers.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 64;
// A picture above the processing limit's area (kLargeImagePixels) is held to a quarter of
// that: deflate only comes near its limit on rows that are all the same, and a picture
// that still expands 256 times is more than 99 % one flat colour. Such a file of a
// megabyte or two would otherwise cost gigabytes and many seconds to decode.
constexpr uint64_t kMaxLargeInflateRatio = 256;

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

// `narrow`: a 16-bit file is read for the bitmap alone, which takes the high byte of
// each sample; libpng hands over 8-bit samples then.
bool GuardedSetTransforms(png_structp png, png_infop info, PngHeader* h, bool narrow) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (h->colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (h->colorType == PNG_COLOR_TYPE_GRAY && h->bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (narrow && h->bitDepth == 16) png_set_strip_16(png);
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

// An interlaced image whose rows were decoded into the rows of the picture they belong
// to (`t.wide` for 16 bits, else `t.bitmap`), in the layout of the file: turns each row
// into the picture's own layout where it stands. A row grows to three samples a pixel,
// so it is done from its end: no sample is overwritten before it was read.
void StoreRowInPlace(const RowTarget& t, png_uint_32 y) {
    uint8_t* dst = t.bitmap + static_cast<size_t>(y) * t.width * 3;
    const bool colour = t.channels >= 3;
    if (t.depth == 8) {
        for (int x = t.width - 1; x >= 0; --x) {
            uint8_t* p = dst + 3 * x;
            if (colour) {
                std::swap(p[0], p[2]);  // R, G, B in place
            } else {
                const uint8_t v = dst[x];
                p[0] = p[1] = p[2] = v;
            }
        }
        return;
    }
    uint16_t* wide = t.wide + static_cast<size_t>(y) * (t.width + 1) * 3;
    const auto* src = reinterpret_cast<const uint8_t*>(wide);
    for (int x = t.width - 1; x >= 0; --x) {
        uint16_t v[3];
        uint8_t high[3];
        for (int k = 0; k < 3; ++k) {
            const uint8_t* s = src + 2 * (colour ? 3 * x + k : x);  // big-endian samples
            high[k] = s[0];
            v[k] = static_cast<uint16_t>(s[0] * 255 + s[1]);
        }
        std::copy(v, v + 3, wide + 3 * x);
        dst[3 * x] = high[2];
        dst[3 * x + 1] = high[1];
        dst[3 * x + 2] = high[0];
    }
}

// Non-interlaced files go row by row through one buffer; interlaced ones need all rows
// at once (`rows`, pointing into the picture itself where a row fits, else into a buffer)
// and are stored afterwards.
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
// the file; a short tail without a complete chunk header is left to libpng. Counts the
// bytes of image data (IDAT) on the way.
bool ChunksInsideFile(const uint8_t* data, size_t size, uint64_t& imageDataBytes) {
    imageDataBytes = 0;
    size_t pos = 8;
    while (size - pos >= 8) {
        const uint64_t length = png_get_uint_32(data + pos);
        if (length > PNG_UINT_31_MAX || length + 12 > size - pos) return false;
        if (std::memcmp(data + pos + 4, "IEND", 4) == 0) break;
        if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) imageDataBytes += length;
        pos += static_cast<size_t>(length) + 12;
    }
    return true;
}

}  // namespace

PngDataVerdict WeighPngData(uint64_t width, uint64_t height, int samplesPerPixel, int bitDepth,
                            uint64_t imageDataBytes) {
    // Each row starts with its filter byte.
    const uint64_t rawBytes = ((width * samplesPerPixel * bitDepth + 7) / 8 + 1) * height;
    if (rawBytes > (imageDataBytes + kInflateSlack) * kMaxInflateRatio) return PngDataVerdict::TooShort;
    if (static_cast<int64_t>(width * height) > kLargeImagePixels && rawBytes > imageDataBytes * kMaxLargeInflateRatio)
        return PngDataVerdict::TooFlat;
    return PngDataVerdict::Fits;
}

namespace {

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

// A grey picture held in the green samples, stored as RGB.
void FillGreenAsGrey16(const void* source, int y, int width, uint8_t* row) {
    const uint16_t* src = static_cast<const Image48*>(source)->row(y);
    for (int x = 0; x < width; ++x, src += 3, row += 6) {
        const auto high = static_cast<uint8_t>(src[1] >> 8), low = static_cast<uint8_t>(src[1] & 0xFF);
        row[0] = row[2] = row[4] = high;
        row[1] = row[3] = row[5] = low;
    }
}

struct PngWriteJob {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    const std::string* software = nullptr;  // optional "Software" text
    RowFiller fill = nullptr;
    const void* source = nullptr;
    int zlibLevel = kPngDefaultCompression;
};

// The encoder. Every row gets the "Up" filter (the difference to the row above): on our
// smooth astronomical images it packs as well as libpng's per-row choice among all five
// filters and costs one subtraction per byte. The rows are cut into pieces of about
// kPieceBytes that deflate compresses independently, each piece ending on a byte
// boundary (a sync flush) so that the pieces joined form one zlib stream; the pieces go
// over two threads. The bytes written depend only on the image and the level, never on
// the number of threads.
constexpr size_t kPieceBytes = size_t{512} << 10;
constexpr size_t kIdatBytes = size_t{1} << 20;  // largest IDAT chunk
constexpr int kFilterUp = 2;

// Output of deflate: only the bytes written are ever touched (no clearing of the
// worst-case size).
struct DeflateBuffer {
    std::unique_ptr<uint8_t[]> data;
    size_t capacity = 0, size = 0;
};

struct Piece {
    int firstRow = 0, endRow = 0;
    DeflateBuffer deflated;
    uLong adler = 1;
    uLong length = 0;  // uncompressed bytes
    bool failed = false;
};

// Hands deflate everything in z.next_in with `flush`, growing `out` (z.next_out points
// into it) whenever it fills up.
bool Deflate(z_stream& z, DeflateBuffer& out, int flush) {
    while (true) {
        if (z.avail_out == 0) {
            const size_t used = out.capacity;
            const size_t grown = used + used / 2 + 4096;
            std::unique_ptr<uint8_t[]> bigger(new uint8_t[grown]);
            std::memcpy(bigger.get(), out.data.get(), used);
            out.data = std::move(bigger);
            out.capacity = grown;
            z.next_out = out.data.get() + used;
            z.avail_out = static_cast<uInt>(grown - used);
        }
        const int status = deflate(&z, flush);
        if (status == Z_STREAM_ERROR) return false;
        if (flush == Z_FINISH ? status == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0) return true;
    }
}

// Filters and deflates the rows of one piece; `last` finishes the deflate stream.
void CompressPiece(const PngWriteJob& job, size_t rowBytes, Piece& piece, bool last) {
    z_stream z{};
    if (deflateInit2(&z, job.zlibLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        piece.failed = true;
        return;
    }
    const int rows = piece.endRow - piece.firstRow;
    piece.length = static_cast<uLong>(rows) * (rowBytes + 1);
    piece.deflated.capacity = deflateBound(&z, piece.length) + 64;
    piece.deflated.data.reset(new uint8_t[piece.deflated.capacity]);
    z.next_out = piece.deflated.data.get();
    z.avail_out = static_cast<uInt>(piece.deflated.capacity);
    // Rows are filtered in batches of about 64 KB and handed to deflate.
    const int batchRows = static_cast<int>(std::max<size_t>(1, (size_t{64} << 10) / (rowBytes + 1)));
    std::vector<uint8_t> raw(2 * rowBytes, 0), batch(static_cast<size_t>(batchRows) * (rowBytes + 1));
    uint8_t* previous = raw.data();
    uint8_t* current = raw.data() + rowBytes;
    if (piece.firstRow > 0) job.fill(job.source, piece.firstRow - 1, job.width, previous);
    for (int y = piece.firstRow; y < piece.endRow && !piece.failed;) {
        const int n = std::min(batchRows, piece.endRow - y);
        uint8_t* out = batch.data();
        for (int k = 0; k < n; ++k, ++y) {
            job.fill(job.source, y, job.width, current);
            *out++ = kFilterUp;
            for (size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(current[i] - previous[i]);
            out += rowBytes;
            std::swap(previous, current);
        }
        const size_t bytes = static_cast<size_t>(out - batch.data());
        piece.adler = adler32_z(piece.adler, batch.data(), bytes);
        z.next_in = batch.data();
        z.avail_in = static_cast<uInt>(bytes);
        const int flush = y < piece.endRow ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        if (!Deflate(z, piece.deflated, flush)) piece.failed = true;
    }
    piece.deflated.size = static_cast<size_t>(z.next_out - piece.deflated.data.get());
    deflateEnd(&z);
}

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Writes one chunk whose data is the concatenation of `parts`.
void WriteChunk(std::FILE* f, const char* type, std::initializer_list<std::pair<const uint8_t*, size_t>> parts,
                const std::string& name) {
    size_t length = 0;
    for (const auto& part : parts) length += part.second;
    uint8_t head[8];
    PutBe32(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    bool ok = std::fwrite(head, 1, 8, f) == 8;
    for (const auto& part : parts) {
        if (part.second == 0) continue;
        crc = crc32_z(crc, part.first, part.second);
        ok = ok && std::fwrite(part.first, 1, part.second, f) == part.second;
    }
    uint8_t tail[4];
    PutBe32(tail, static_cast<uint32_t>(crc));
    ok = ok && std::fwrite(tail, 1, 4, f) == 4;
    if (!ok) throw Failure(kTitle, "Cannot write PNG " + name + ": " + std::strerror(errno));
}

void WritePng(const std::filesystem::path& path, const PngWriteJob& job) {
    const std::string name = path.string();
    const int samples = job.colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    const size_t rowBytes = static_cast<size_t>(job.width) * samples * (job.bitDepth / 8);
    const int level = job.zlibLevel < 0 ? Z_DEFAULT_COMPRESSION : std::min(job.zlibLevel, 9);

    // Pieces of whole rows, as many as the size asks for, at least one.
    const size_t imageBytes = (rowBytes + 1) * static_cast<size_t>(job.height);
    const int pieceCount =
        static_cast<int>(std::clamp<size_t>((imageBytes + kPieceBytes - 1) / kPieceBytes, 1, static_cast<size_t>(job.height)));
    std::vector<Piece> pieces(static_cast<size_t>(pieceCount));
    for (int k = 0; k < pieceCount; ++k) {
        pieces[static_cast<size_t>(k)].firstRow = static_cast<int>(static_cast<int64_t>(job.height) * k / pieceCount);
        pieces[static_cast<size_t>(k)].endRow = static_cast<int>(static_cast<int64_t>(job.height) * (k + 1) / pieceCount);
    }
    PngWriteJob leveled = job;
    leveled.zlibLevel = level;
    // Both threads take the next piece until none is left.
    std::atomic<int> next{0};
    auto work = [&] {
        for (int k = next.fetch_add(1); k < pieceCount; k = next.fetch_add(1))
            CompressPiece(leveled, rowBytes, pieces[static_cast<size_t>(k)], k == pieceCount - 1);
    };
    std::thread helper;
    if (pieceCount > 1 && std::thread::hardware_concurrency() > 1) {
        try {
            helper = std::thread(work);
        } catch (const std::system_error&) {
        }
    }
    work();
    if (helper.joinable()) helper.join();
    for (const Piece& p : pieces)
        if (p.failed) throw Failure(kTitle, "Cannot write PNG " + name + ": compression failed");

    uLong adler = pieces[0].adler;
    for (size_t k = 1; k < pieces.size(); ++k) adler = adler32_combine(adler, pieces[k].adler, static_cast<z_off_t>(pieces[k].length));
    // zlib header: deflate with a 32 KB window, no dictionary, the level's class.
    const int levelClass = level == Z_DEFAULT_COMPRESSION ? 2 : level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    uint8_t zlibHead[2] = {0x78, static_cast<uint8_t>(levelClass << 6)};
    zlibHead[1] = static_cast<uint8_t>(zlibHead[1] + 31 - (zlibHead[0] * 256 + zlibHead[1]) % 31);
    uint8_t zlibTail[4];
    PutBe32(zlibTail, static_cast<uint32_t>(adler));

    WriteFileAtomically(path, [&](std::FILE* f) {
        static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (std::fwrite(kSignature, 1, 8, f) != 8)
            throw Failure(kTitle, "Cannot write PNG " + name + ": " + std::strerror(errno));
        uint8_t ihdr[13];
        PutBe32(ihdr, static_cast<uint32_t>(job.width));
        PutBe32(ihdr + 4, static_cast<uint32_t>(job.height));
        ihdr[8] = static_cast<uint8_t>(job.bitDepth);
        ihdr[9] = static_cast<uint8_t>(job.colorType);
        ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, not interlaced
        WriteChunk(f, "IHDR", {{ihdr, 13}}, name);
        if (job.software) {
            static const uint8_t kKey[9] = {'S', 'o', 'f', 't', 'w', 'a', 'r', 'e', 0};
            WriteChunk(f, "tEXt",
                       {{kKey, 9}, {reinterpret_cast<const uint8_t*>(job.software->data()), job.software->size()}}, name);
        }
        // The zlib stream: header, the pieces, the checksum, cut into IDAT chunks.
        std::vector<std::pair<const uint8_t*, size_t>> stream{{zlibHead, 2}};
        for (const Piece& p : pieces) stream.push_back({p.deflated.data.get(), p.deflated.size});
        stream.push_back({zlibTail, 4});
        size_t part = 0, offset = 0;
        while (part < stream.size()) {
            // Up to three spans make one chunk of at most kIdatBytes.
            std::pair<const uint8_t*, size_t> spans[3] = {};
            size_t room = kIdatBytes;
            for (auto& span : spans) {
                while (part < stream.size() && offset == stream[part].second) {
                    ++part;
                    offset = 0;
                }
                if (part == stream.size() || room == 0) break;
                const size_t take = std::min(room, stream[part].second - offset);
                span = {stream[part].first + offset, take};
                offset += take;
                room -= take;
            }
            if (room == kIdatBytes) break;
            WriteChunk(f, "IDAT", {spans[0], spans[1], spans[2]}, name);
        }
        WriteChunk(f, "IEND", {}, name);
    });
}

}  // namespace

PngInfo DecodePng(const uint8_t* data, size_t size, Bitmap24& out, Image48* wide, const std::string& name) {
    if (size < 8) ReadFailed(name, "the file is too short (" + std::to_string(size) + " bytes)");
    if (png_sig_cmp(data, 0, 8) != 0) ReadFailed(name, "not a PNG file");
    uint64_t imageDataBytes = 0;
    if (!ChunksInsideFile(data, size, imageDataBytes)) ReadFailed(name, "the file is truncated");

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
    // The pixels are weighed against the image data before anything is allocated.
    switch (WeighPngData(h.width, h.height, FileChannels(h.colorType), h.bitDepth, imageDataBytes)) {
        case PngDataVerdict::Fits: break;
        case PngDataVerdict::TooShort:
            ReadFailed(name, "the image data (" + std::to_string(imageDataBytes) + " bytes) is too short for a " +
                                 std::to_string(h.width) + "x" + std::to_string(h.height) + " picture");
        case PngDataVerdict::TooFlat:
            ReadFailed(name, "the image data (" + std::to_string(imageDataBytes) + " bytes) is too little for a " +
                                 std::to_string(h.width) + "x" + std::to_string(h.height) +
                                 " picture: a picture of more than " + std::to_string(kLargeImagePixels) +
                                 " pixels may not be almost all one colour");
    }
    const bool sixteen = h.bitDepth == 16;
    if (!GuardedSetTransforms(s.png, s.info, &h, sixteen && !wide)) ReadFailed(name, context.message);
    if ((h.depth != 8 && h.depth != 16) || h.channels < 1 || h.channels > 4 ||
        h.rowBytes < static_cast<size_t>(h.width) * h.channels * (h.depth / 8))
        ReadFailed(name, "unexpected pixel layout");

    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height);
    Bitmap24 bitmap(width, height);
    Image48 wideImage;
    if (h.depth == 16) wideImage.resize(width + 1, height + 1);

    RowTarget target;
    target.bitmap = bitmap.data();
    target.wide = wideImage.empty() ? nullptr : wideImage.data();
    target.width = width;
    target.channels = h.channels;
    target.depth = h.depth;

    // An interlaced image is decoded into the picture itself (the wide image for 16 bits,
    // else the bitmap), whose rows hold a grey or RGB row of the file: no second
    // full-size copy.
    const size_t pictureRowBytes = h.depth == 16 ? (static_cast<size_t>(width) + 1) * 6 : bitmap.stride();
    const bool inPlace = h.passes > 1 && h.rowBytes <= pictureRowBytes && (h.channels == 1 || h.channels == 3);
    std::vector<uint8_t> buffer(h.passes == 1 ? h.rowBytes : inPlace ? 0 : h.rowBytes * h.height);
    std::vector<png_bytep> rows;
    if (h.passes > 1) {
        rows.resize(h.height);
        uint8_t* picture = h.depth == 16 ? reinterpret_cast<uint8_t*>(wideImage.data()) : bitmap.data();
        for (png_uint_32 y = 0; y < h.height; ++y)
            rows[y] = inPlace ? picture + y * pictureRowBytes : buffer.data() + y * h.rowBytes;
    }
    if (!GuardedReadPixels(s.png, &h, rows.data(), buffer.data(), &target))
        ReadFailed(name, context.message);
    if (h.passes > 1)
        for (png_uint_32 y = 0; y < h.height; ++y) {
            if (inPlace) StoreRowInPlace(target, y);
            else StoreRow(target, rows[y], y);
        }

    PngInfo result;
    result.width = width;
    result.height = height;
    result.bitDepth = sixteen ? 16 : 8;
    result.colour = (h.colorType & PNG_COLOR_MASK_COLOR) != 0;
    out = std::move(bitmap);
    if (!wideImage.empty()) *wide = std::move(wideImage);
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

namespace {

void WriteWide(const std::filesystem::path& path, const Image48& image, int width, int height,
               const std::string& software, int zlibLevel, RowFiller fill) {
    if (width <= 0 || height <= 0) throw Failure(kTitle, "Cannot write an empty image to " + path.string());
    if (width > image.width() || height > image.height())
        throw std::invalid_argument("WritePng16: region larger than the image");
    PngWriteJob job;
    job.width = width;
    job.height = height;
    job.bitDepth = 16;
    job.colorType = PNG_COLOR_TYPE_RGB;
    job.software = &software;
    job.fill = fill;
    job.source = &image;
    job.zlibLevel = zlibLevel;
    WritePng(path, job);
}

}  // namespace

void WritePng16(const std::filesystem::path& path, const Image48& image, int width, int height,
                const std::string& software, int zlibLevel) {
    WriteWide(path, image, width, height, software, zlibLevel, FillRgb16);
}

void WritePng16GreenAsGrey(const std::filesystem::path& path, const Image48& image, int width, int height,
                           const std::string& software, int zlibLevel) {
    WriteWide(path, image, width, height, software, zlibLevel, FillGreenAsGrey16);
}

}  // namespace corvane
