#include "input/JpegFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include <jerror.h>
#include <jpeglib.h>

#include "input/ImageLimits.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"

// libjpeg reports errors by longjmp. Every libjpeg call that can fail runs inside one
// of the small Guarded* functions below: they hold nothing but plain data, so the jump
// never skips a destructor. The C++ callers own the codec structures and all buffers.

namespace corvane {
namespace {

constexpr const char* kTitle = "File error";

// Progressive files can be built with endless scans that each cost a full pass over
// the coefficients; real encoders stay far below this.
constexpr int kMaxScans = 500;

struct JpegError {
    jpeg_error_mgr pub;  // first, so that cinfo->err can be cast back
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings about corrupt data are tolerated, but running out of data means the file
// was cut short and must not give a partly grey picture.
void OnJpegMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) OnJpegError(cinfo);
    ++cinfo->err->num_warnings;
}

void OnJpegProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        auto* e = reinterpret_cast<JpegError*>(cinfo->err);
        std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxScans);
        std::longjmp(e->jump, 1);
    }
}

void InstallErrorHandler(JpegError& error) {
    jpeg_std_error(&error.pub);
    error.pub.error_exit = OnJpegError;
    error.pub.emit_message = OnJpegMessage;
    std::strcpy(error.message, "unknown error");
}

struct JpegDecoder {
    jpeg_decompress_struct cinfo{};
    JpegError error{};
    jpeg_progress_mgr progress{};
    bool created = false;
    ~JpegDecoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

bool GuardedReadHeader(JpegDecoder* d, const uint8_t* data, size_t size) {
    if (setjmp(d->error.jump)) return false;
    jpeg_create_decompress(&d->cinfo);
    d->created = true;
    d->progress.progress_monitor = OnJpegProgress;
    d->cinfo.progress = &d->progress;
    jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d->cinfo, TRUE);
    return true;
}

bool GuardedStart(JpegDecoder* d) {
    if (setjmp(d->error.jump)) return false;
    jpeg_start_decompress(&d->cinfo);
    return true;
}

// Four-channel output is CMYK (libjpeg turns YCCK into CMYK); files with an Adobe
// marker store it inverted, as Photoshop writes it.
void CmykToBgr(const uint8_t* src, uint8_t* dst, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, src += 4, dst += 3) {
        int c = src[0], m = src[1], y = src[2], k = src[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        dst[0] = static_cast<uint8_t>((y * k + 127) / 255);
        dst[1] = static_cast<uint8_t>((m * k + 127) / 255);
        dst[2] = static_cast<uint8_t>((c * k + 127) / 255);
    }
}

bool GuardedReadScanlines(JpegDecoder* d, uint8_t* pixels, size_t stride, uint8_t* cmykRow) {
    if (setjmp(d->error.jump)) return false;
    jpeg_decompress_struct& c = d->cinfo;
    while (c.output_scanline < c.output_height) {
        uint8_t* target = pixels + stride * c.output_scanline;
        JSAMPROW row = cmykRow ? cmykRow : target;
        if (jpeg_read_scanlines(&c, &row, 1) != 1) {
            std::strcpy(d->error.message, "the decoder stopped early");
            return false;
        }
        if (cmykRow) CmykToBgr(cmykRow, target, c.output_width, c.saw_Adobe_marker);
    }
    return true;
}

void DecodeJpegNamed(const uint8_t* data, size_t size, Bitmap24& out, int scaleDenom,
                     const std::string& name) {
    if (scaleDenom != 1 && scaleDenom != 2 && scaleDenom != 4 && scaleDenom != 8)
        throw std::invalid_argument("JPEG scale must be 1/1, 1/2, 1/4 or 1/8");
    auto fail = [&](const std::string& why) {
        throw Failure(kTitle, "Cannot read JPEG " + name + ": " + why);
    };
    if (size < 4) fail("the file is too short (" + std::to_string(size) + " bytes)");
    if (data[0] != 0xFF || data[1] != 0xD8) fail("not a JPEG file");

    JpegDecoder d;
    d.cinfo.err = &d.error.pub;
    InstallErrorHandler(d.error);
    if (!GuardedReadHeader(&d, data, size)) fail(d.error.message);

    jpeg_decompress_struct& c = d.cinfo;
    // The declared size, not the scaled one: the entropy decoding (and for progressive
    // files the coefficients of the whole picture) costs the full size at any scale.
    CheckImageSize(c.image_width, c.image_height, kTitle, name);
    uint64_t blocks = 0;
    for (int k = 0; k < c.num_components; ++k)
        blocks += uint64_t{c.comp_info[k].width_in_blocks} * c.comp_info[k].height_in_blocks;
    if (!JpegDataCanHold(blocks, size, c.arith_code != 0, int64_t{c.image_width} * c.image_height))
        fail("the file (" + std::to_string(size) + " bytes) is too short for a " + std::to_string(c.image_width) +
             "x" + std::to_string(c.image_height) + " picture");
    bool cmyk = false;
    switch (c.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB:
            c.out_color_space = JCS_EXT_BGR;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            c.out_color_space = JCS_CMYK;
            cmyk = true;
            break;
        default:
            fail("unsupported colour space with " + std::to_string(c.num_components) + " components");
    }
    c.dct_method = JDCT_IFAST;
    c.scale_num = 1;
    c.scale_denom = static_cast<unsigned int>(scaleDenom);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Keeps whole-image coefficient buffers of forged headers within the fuzzer's memory.
    c.mem->max_memory_to_use = 256L << 20;
#endif

    if (!GuardedStart(&d)) fail(d.error.message);
    if (c.output_components != (cmyk ? 4 : 3)) fail("unexpected number of output components");
    CheckImageSize(c.output_width, c.output_height, kTitle, name);

    Bitmap24 image(static_cast<int>(c.output_width), static_cast<int>(c.output_height));
    std::vector<uint8_t> cmykRow(cmyk ? static_cast<size_t>(c.output_width) * 4 : 0);
    if (!GuardedReadScanlines(&d, image.data(), image.stride(), cmyk ? cmykRow.data() : nullptr))
        fail(d.error.message);
    out = std::move(image);
}

struct JpegEncoder {
    jpeg_compress_struct cinfo{};
    JpegError error{};
    bool created = false;
    unsigned char* ownBuffer = nullptr;  // handed to jpeg_mem_dest
    unsigned char* result = nullptr;     // where jpeg_mem_dest left the data
    unsigned long resultSize = 0;
    ~JpegEncoder() {
        if (created) jpeg_destroy_compress(&cinfo);
        // When the output outgrew our buffer the library allocated a new one, which is
        // ours to free once compression finished (on an error it may leak; that needs
        // the library to run out of memory mid-image).
        if (result && result != ownBuffer) std::free(result);
        std::free(ownBuffer);
    }
};

bool GuardedEncode(JpegEncoder* e, const uint8_t* pixels, int width, int height, size_t stride,
                   int quality) {
    if (setjmp(e->error.jump)) return false;
    jpeg_create_compress(&e->cinfo);
    e->created = true;
    jpeg_mem_dest(&e->cinfo, &e->result, &e->resultSize);
    jpeg_compress_struct& c = e->cinfo;
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels + stride * c.next_scanline);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    return true;
}

}  // namespace

bool JpegDataCanHold(uint64_t blocks, uint64_t fileBytes, bool arithmetic, int64_t pixels) {
    // Huffman coding spends at least one bit on every 8 × 8 block of every component: a
    // sequential file a DC code and an end-of-block code, a progressive one a DC code
    // in its first scan. Arithmetic coding can spend less on a flat picture, so it is held
    // to that only above the processing limit's area, where a flat picture from a small
    // file would cost gigabytes.
    if (arithmetic && pixels <= kLargeImagePixels) return true;
    return blocks <= fileBytes * 8;
}

void DecodeJpeg(const uint8_t* data, size_t size, Bitmap24& out, int scaleDenom) {
    DecodeJpegNamed(data, size, out, scaleDenom, "(memory)");
}

void ReadJpeg(const std::filesystem::path& path, Bitmap24& out, int scaleDenom) {
    const std::string bytes = ReadWholeFile(path);
    DecodeJpegNamed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, scaleDenom,
                    path.string());
}

std::vector<uint8_t> EncodeJpeg(const Bitmap24& image, int quality) {
    if (image.empty()) throw Failure(kTitle, "Cannot encode an empty image as JPEG");
    JpegEncoder e;
    e.cinfo.err = &e.error.pub;
    InstallErrorHandler(e.error);
    // Start with room for a typical result so that the library rarely reallocates.
    const unsigned long initial = static_cast<unsigned long>(image.byteSize() / 4 + 4096);
    e.ownBuffer = static_cast<unsigned char*>(std::malloc(initial));
    if (!e.ownBuffer) throw Failure(kTitle, "Cannot encode JPEG: out of memory");
    e.result = e.ownBuffer;
    e.resultSize = initial;
    if (!GuardedEncode(&e, image.data(), image.width(), image.height(), image.stride(), quality))
        throw Failure(kTitle, std::string("Cannot encode JPEG: ") + e.error.message);
    return std::vector<uint8_t>(e.result, e.result + e.resultSize);
}

void WriteJpeg(const std::filesystem::path& path, const Bitmap24& image, int quality) {
    const std::vector<uint8_t> bytes = EncodeJpeg(image, quality);
    WriteFileAtomically(path, bytes);
}

}  // namespace corvane
