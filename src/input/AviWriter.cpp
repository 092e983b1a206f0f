// A plain RIFF AVI writer: one video stream of uncompressed frames, an idx1 index and
// nothing else. Frames are streamed to a temporary file; close() fills in the counts and
// renames the file into place.
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "input/VideoSource.h"
#include "state/Failure.h"
#include "state/TemporaryFiles.h"

namespace corvane {
namespace {

// The avih flag saying that the file has an idx1 index.
constexpr uint32_t kAvifHasIndex = 0x10;
// The idx1 entry flag for a key frame; each uncompressed frame stands alone.
constexpr uint32_t kAviifKeyframe = 0x10;

// Writes little-endian, low byte first, as RIFF stores all numbers.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// Copies exactly four characters, so tags such as "AVI " keep their trailing space.
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(tag[k]));
}
uint32_t Tag(const char* tag) {
    // Packs the same four bytes as PutTag into a little-endian word. The last byte is widened to
    // uint32_t before the shift, so a byte above 0x7F lands in bit 31 without overflowing int.
    return static_cast<uint8_t>(tag[0]) | static_cast<uint8_t>(tag[1]) << 8 |
           static_cast<uint8_t>(tag[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(tag[3])) << 24;
}

}  // namespace

// Holds the state shared by the constructor, add(), addDropped() and close(): the open temporary
// file, the frame geometry, the rate, and the idx1 entries, which are gathered in memory until
// close().
struct AviWriter::Impl {
    std::filesystem::path target;
    std::filesystem::path temp;
    // Null once the writer is closed or abandoned; addChunk and close() check it.
    std::FILE* file = nullptr;
    int width = 0;
    int height = 0;
    bool grey = false;
    // rate / scale is the frame rate. It stays 25 / 1 unless the constructor is given a usable
    // fps.
    uint32_t scale = 1;
    uint32_t rate = 25;
    size_t stride = 0;             // bytes per stored row, padded to 4
    std::vector<uint8_t> frame;    // one stored frame
    std::vector<uint8_t> index;    // idx1 entries
    // Counts dropped frames too, since each one adds an index entry.
    uint32_t frames = 0;
    uint64_t moviStart = 0;        // file position of the "movi" tag
    // Mirrors the file length; chunk offsets and the 4 GB limit are derived from it.
    uint64_t position = 0;         // bytes written so far

    size_t frameBytes() const { return stride * static_cast<size_t>(height); }

    [[noreturn]] void fail(const std::string& why) {
        // Removes the temporary file before throwing, so a failed video leaves no partial file
        // behind.
        abandon();
        throw Failure("File error", "Cannot write " + target.string() + ": " + why);
    }
    void abandon() {
        // Can run more than once, because the file pointer is cleared and the removal reports
        // errors through ec instead of throwing. After a successful close(), the temporary has
        // been renamed, so this finds nothing to remove.
        if (file) std::fclose(file);
        file = nullptr;
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        ForgetTemporary(temp);
    }
    void write(const void* data, size_t size) {
        // A zero size skips fwrite, which lets a dropped frame pass null data.
        if (size && std::fwrite(data, 1, size, file) != size) fail(std::strerror(errno));
        position += size;
        // RIFF sizes are 32 bits, so the file may not grow beyond 0xFFFFFFFF bytes.
        if (position > 0xFFFFFFFFu) fail("the file would exceed 4 GB");
    }
    void write(const std::vector<uint8_t>& bytes) { write(bytes.data(), bytes.size()); }

    // Builds every byte up to and including the "movi" tag. This comes to 224 bytes whatever the
    // counts, so close() can rebuild it with the final frame count and write it over the first
    // copy.
    std::vector<uint8_t> headers() const {
        // Rounds 1e6 × scale / rate microseconds: 25 fps gives 40000, and 29.97 fps (29970 / 1000)
        // gives 33367.
        const uint32_t usPerFrame = static_cast<uint32_t>(1e6 * scale / rate + 0.5);
        const uint32_t imageSize = static_cast<uint32_t>(frameBytes());
        std::vector<uint8_t> h;
        PutTag(h, "RIFF");
        Put32(h, 0);  // patched by close()
        PutTag(h, "AVI ");
        PutTag(h, "LIST");
        // hdrl holds its own tag, avih (8 + 56) and the strl list (8 + 4, strh 8 + 56, strf 8 +
        // 40), 192 bytes in all.
        Put32(h, 4 + 8 + 56 + 8 + 4 + 8 + 56 + 8 + 40);
        PutTag(h, "hdrl");
        PutTag(h, "avih");
        Put32(h, 56);
        Put32(h, usPerFrame);
        // Maximum bytes per second, computed in 64 bits. A 640 × 480 BGR frame of 921600 bytes at
        // 25 / 1 gives 23040000.
        Put32(h, static_cast<uint32_t>(static_cast<uint64_t>(imageSize) * rate / scale));
        Put32(h, 0);                 // padding granularity
        Put32(h, kAvifHasIndex);
        Put32(h, frames);            // total frames
        Put32(h, 0);                 // initial frames
        Put32(h, 1);                 // streams
        Put32(h, imageSize);         // suggested buffer size
        Put32(h, static_cast<uint32_t>(width));
        Put32(h, static_cast<uint32_t>(height));
        // Four reserved words.
        for (int i = 0; i < 4; ++i) Put32(h, 0);
        PutTag(h, "LIST");
        // strl holds its tag, strh (8 + 56) and strf (8 + 40), 116 bytes in all.
        Put32(h, 4 + 8 + 56 + 8 + 40);
        PutTag(h, "strl");
        PutTag(h, "strh");
        Put32(h, 56);
        PutTag(h, "vids");
        // The handler is Y800 for grey frames and DIB for BGR.
        PutTag(h, grey ? "Y800" : "DIB ");
        Put32(h, 0);                 // flags
        Put32(h, 0);                 // priority, language
        Put32(h, 0);                 // initial frames
        Put32(h, scale);
        Put32(h, rate);
        Put32(h, 0);                 // start
        Put32(h, frames);            // length
        Put32(h, imageSize);         // suggested buffer size
        Put32(h, 0xFFFFFFFFu);       // quality: default
        Put32(h, 0);                 // sample size: varies (dropped frames are empty)
        // rcFrame is four 16-bit values. The constructor's 0xFFFF limit keeps width and height in
        // range.
        Put16(h, 0);
        Put16(h, 0);
        Put16(h, static_cast<uint32_t>(width));
        Put16(h, static_cast<uint32_t>(height));
        PutTag(h, "strf");
        Put32(h, 40);
        Put32(h, 40);                // BITMAPINFOHEADER
        Put32(h, static_cast<uint32_t>(width));
        Put32(h, static_cast<uint32_t>(height));
        Put16(h, 1);                 // planes
        Put16(h, grey ? 8 : 24);
        // Compression is the Y800 code for grey frames and BI_RGB (0) for BGR.
        Put32(h, grey ? Tag("Y800") : 0);
        Put32(h, imageSize);
        Put32(h, 0);
        Put32(h, 0);
        Put32(h, 0);                 // colours used
        Put32(h, 0);                 // colours important
        PutTag(h, "LIST");
        Put32(h, 0);                 // patched by close()
        PutTag(h, "movi");
        return h;
    }

    // Appends one 00db chunk (stream 0, an uncompressed frame) and its 16-byte idx1 entry.
    void addChunk(const uint8_t* data, size_t size) {
        if (!file) throw Failure("File error", "The video " + target.string() + " is already closed");
        // Taken before the chunk header is written, so the first frame's offset is 224 − 220 = 4.
        const uint64_t offset = position - moviStart;  // idx1 offsets count from the "movi" tag
        std::vector<uint8_t> head;
        PutTag(head, "00db");
        Put32(head, static_cast<uint32_t>(size));
        write(head);
        write(data, size);
        // RIFF chunks start on even offsets; the pad byte is not counted in the chunk size.
        if (size & 1) write("", 1);
        PutTag(index, "00db");
        // An empty chunk, which is a dropped frame, is not marked as a key frame.
        Put32(index, size ? kAviifKeyframe : 0);
        Put32(index, static_cast<uint32_t>(offset));
        Put32(index, static_cast<uint32_t>(size));
        ++frames;
    }
};

AviWriter::AviWriter(const std::filesystem::path& path, int width, int height, double fps, bool grey)
    : impl_(std::make_unique<Impl>()) {
    Impl& w = *impl_;
    w.target = path;
    // Width and height must fit the 16-bit rcFrame fields of the stream header.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        throw Failure("File error", "Cannot write " + path.string() + ": bad frame size " +
                                        std::to_string(width) + "x" + std::to_string(height));
    w.width = width;
    w.height = height;
    w.grey = grey;
    // Frame rate as rate / scale with three decimals.
    if (fps > 0 && fps < 1e6) {
        w.scale = 1000;
        w.rate = static_cast<uint32_t>(fps * 1000 + 0.5);
        // 29.97 gives 29970 / 1000. 25 gives 25000, which reduces to 25 / 1.
        if (w.rate % 1000 == 0) {
            w.rate /= 1000;
            w.scale = 1;
        }
    }
    const size_t rowBytes = static_cast<size_t>(width) * (grey ? 1 : 3);
    // Rows are padded to a multiple of 4: a grey width of 5 stores 8 bytes, and a BGR width of 5
    // stores 16.
    w.stride = (rowBytes + 3) & ~size_t{3};
    // Zeroed once, so any row bytes that add() leaves untouched stay 0 in every frame.
    w.frame.assign(w.frameBytes(), 0);
    w.temp = NewTemporaryBeside(path);
    w.file = std::fopen(w.temp.c_str(), "wb");
    if (!w.file) {
        // errno is read before ForgetTemporary, which could change it.
        const std::string why = std::strerror(errno);
        ForgetTemporary(w.temp);
        throw Failure("File error", "Cannot create " + path.string() + ": " + why);
    }
    // Written now with zero counts, which close() overwrites.
    const std::vector<uint8_t> h = w.headers();
    w.write(h);
    // The position of the movi tag, which is 220 with these headers.
    w.moviStart = w.position - 4;
}

AviWriter::~AviWriter() {
    // A writer that was not closed loses its temporary file, and the target is not touched.
    if (impl_) impl_->abandon();
}

void AviWriter::add(const Bitmap24& frame) {
    Impl& w = *impl_;
    if (frame.width() != w.width || frame.height() != w.height)
        throw Failure("File error", "Cannot write " + w.target.string() + ": a frame of " +
                                        std::to_string(frame.width()) + "x" + std::to_string(frame.height()) +
                                        " in a video of " + std::to_string(w.width) + "x" +
                                        std::to_string(w.height));
    for (int y = 0; y < w.height; ++y) {
        const uint8_t* src = frame.row(y);
        if (w.grey) {
            // Grey frames are stored top row first; the green sample is the grey value.
            uint8_t* dst = w.frame.data() + static_cast<size_t>(y) * w.stride;
            // src holds three bytes per pixel, and index 3x + 1 is the middle one.
            for (int x = 0; x < w.width; ++x) dst[x] = src[3 * x + 1];
        } else {
            // BGR frames are stored bottom row first.
            uint8_t* dst = w.frame.data() + static_cast<size_t>(w.height - 1 - y) * w.stride;
            std::memcpy(dst, src, frame.stride());
        }
    }
    // The whole padded frame goes into one chunk, so every real chunk has the size frameBytes().
    w.addChunk(w.frame.data(), w.frame.size());
}

// An empty chunk still counts as a frame, so the frames after it keep their times.
void AviWriter::addDropped() { impl_->addChunk(nullptr, 0); }

void AviWriter::close() {
    Impl& w = *impl_;
    // A second call, or a call after a failure, does nothing.
    if (!w.file) return;
    std::vector<uint8_t> head;
    PutTag(head, "idx1");
    Put32(head, static_cast<uint32_t>(w.index.size()));
    // The movi list ends before idx1, so its end is taken before the index is written.
    const uint64_t moviEnd = w.position;
    w.write(head);
    w.write(w.index);
    // Patch the sizes and counts now that they are known.
    const std::vector<uint8_t> h = w.headers();
    std::vector<uint8_t> size32;
    auto patch = [&](uint64_t at, uint32_t value) {
        size32.clear();
        Put32(size32, value);
        if (std::fseek(w.file, static_cast<long>(at), SEEK_SET) != 0) w.fail("seek error");
        if (std::fwrite(size32.data(), 1, 4, w.file) != 4) w.fail("write error");
    };
    if (std::fseek(w.file, 0, SEEK_SET) != 0) w.fail("seek error");
    if (std::fwrite(h.data(), 1, h.size(), w.file) != h.size()) w.fail("write error");
    // The RIFF size is the whole file less its 8-byte RIFF header.
    patch(4, static_cast<uint32_t>(w.position - 8));
    // The movi list size counts from its tag to the end of the last chunk. One 921600-byte frame
    // gives 922832 − 220 = 922612.
    patch(w.moviStart - 4, static_cast<uint32_t>(moviEnd - w.moviStart));
    const bool ok = std::fflush(w.file) == 0;
    const bool closed = std::fclose(w.file) == 0;
    // Cleared before fail(), so abandon() does not close the file again.
    w.file = nullptr;
    if (!ok || !closed) w.fail(std::strerror(errno));
    std::error_code ec;
    // Rename replaces an existing target. On failure, fail() removes the temporary file.
    std::filesystem::rename(w.temp, w.target, ec);
    if (ec) w.fail(ec.message());
    ForgetTemporary(w.temp);
}

}  // namespace corvane
