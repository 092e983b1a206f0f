#include "input/SerFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <sstream>

#include "input/Debayer.h"
#include "input/SourceReaders.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/Rounding.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "File error";
constexpr int64_t kHeaderSize = 178;
constexpr int kDetectFrames = 8;  // frames looked at to tell low- from top-aligned samples

int32_t LeInt(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void PutLeInt(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

bool IsRgbCode(int32_t code) { return code == 100 || code == 101; }

std::string ErrnoText() { return std::strerror(errno); }

[[noreturn]] void Fail(const fs::path& path, const std::string& why) {
    throw Failure(kTitle, "Cannot read SER " + path.string() + ": " + why);
}

// Reads exactly `size` bytes at `offset`; false when the file ends first or a read fails.
bool ReadAt(int fd, uint8_t* out, size_t size, int64_t offset) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// The 16-bit sample word k of a frame buffer, byte-swapped when asked.
inline uint32_t Word(const uint8_t* buf, size_t k, bool swap) {
    const uint32_t lo = buf[2 * k], hi = buf[2 * k + 1];
    return swap ? (lo << 8 | hi) : (hi << 8 | lo);
}

// Rows of the file go to columns of the plane: a band of rows at a time, so that both
// sides stay in cache. Returns the largest sample.
constexpr int kBand = 16;
template <class Sample>
uint32_t ToPlane(const uint8_t* buf, int w, int h, float* out, Sample sample) {
    uint32_t max = 0;
    for (int y0 = 0; y0 < h; y0 += kBand) {
        const int y1 = std::min(h, y0 + kBand);
        for (int x = 0; x < w; ++x) {
            float* column = out + static_cast<size_t>(x) * h;
            for (int y = y0; y < y1; ++y) {
                const uint32_t v = sample(buf, static_cast<size_t>(y) * w + x);
                max = std::max(max, v);
                column[y] = static_cast<float>(v);
            }
        }
    }
    return max;
}

// Sizes a frame buffer; a frame too large for the memory is a failure, not a crash.
void Reserve(std::vector<uint8_t>& buffer, uint64_t bytes, const fs::path& path) {
    try {
        buffer.resize(static_cast<size_t>(bytes));
    } catch (const std::bad_alloc&) {
        Fail(path, "not enough memory for a frame of " + std::to_string(bytes) + " bytes");
    }
}

// The frame size the header promises, in bytes; 0 when it is out of all proportion.
uint64_t FrameBytes(const SerHeader& h, int channels) {
    const uint64_t bytes = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height) *
                           (h.bitsPerSample > 8 ? 2u : 1u) * static_cast<uint64_t>(channels);
    // Width and height are at most 65535, so this cannot overflow; the frame must also be
    // addressable in memory and by file offsets.
    if (bytes > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()) ||
        bytes > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - kHeaderSize))
        return 0;
    return bytes;
}

}  // namespace

// ---------------------------------------------------------------- reading

SerReader::~SerReader() { close(); }

void SerReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
    header_ = {};
    frames_ = 0;
    topAligned_ = true;
    frameBytes_ = 0;
}

int SerReader::channels() const { return IsRgbCode(header_.colourCode) ? 3 : 1; }

void SerReader::open(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(path, ErrnoText());
    // The descriptor is adopted only once the file proved usable; until then the file
    // that was open stays open and readable.
    struct Guard {
        int fd;
        ~Guard() { if (fd >= 0) ::close(fd); }
    } guard{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0) Fail(path, ErrnoText());
    if (!S_ISREG(st.st_mode)) Fail(path, "not a regular file");
    const int64_t fileSize = st.st_size;
    if (fileSize == 0) Fail(path, "the file is empty");
    if (fileSize < kHeaderSize)
        Fail(path, "the file (" + std::to_string(fileSize) + " bytes) is shorter than a SER header (178 bytes)");

    uint8_t raw[kHeaderSize];
    if (!ReadAt(fd, raw, sizeof raw, 0)) Fail(path, "the header cannot be read: " + ErrnoText());
    SerHeader h;
    h.colourCode = LeInt(raw + 18);
    h.byteOrder = LeInt(raw + 22);
    h.width = LeInt(raw + 26);
    h.height = LeInt(raw + 30);
    h.bitsPerSample = LeInt(raw + 34);
    h.frameCount = LeInt(raw + 38);

    if (h.width < 1 || h.width > 65535 || h.height < 1 || h.height > 65535)
        Fail(path, "the header gives an impossible frame size " + std::to_string(h.width) + " x " +
                       std::to_string(h.height));
    if (h.bitsPerSample < 8 || h.bitsPerSample > 16)
        Fail(path, "the header gives " + std::to_string(h.bitsPerSample) + " bits per sample (8 to 16 are read)");
    const int channels = IsRgbCode(h.colourCode) ? 3 : 1;
    const uint64_t frameBytes = FrameBytes(h, channels);
    if (frameBytes == 0) Fail(path, "the frames are too large");

    const uint64_t whole = static_cast<uint64_t>(fileSize - kHeaderSize) / frameBytes;
    const int frames = static_cast<int>(std::min<uint64_t>(whole, static_cast<uint64_t>(std::max(h.frameCount, 0))));
    if (frames == 0)
        throw Failure(kTitle, "SER file holds no complete frame: " + path.string() + " (the header announces " +
                                  std::to_string(h.frameCount) + " frames of " + std::to_string(frameBytes) +
                                  " bytes, the file has " + std::to_string(fileSize) + " bytes)");

    // 9 to 15 bits: capture programs differ in where they put the samples. A sample at
    // or above 2^bits in the first frames can only come from top-aligned data; without
    // one the samples are taken as they are.
    bool topAligned = false;
    std::vector<uint8_t> buffer = std::move(buffer_);
    if (h.bitsPerSample > 8 && h.bitsPerSample < 16) {
        Reserve(buffer, frameBytes, path);
        const size_t words = static_cast<size_t>(frameBytes / 2);
        const bool swap = h.byteOrder == 1;
        for (int f = 0; f < std::min(frames, kDetectFrames) && !topAligned; ++f) {
            if (!ReadAt(fd, buffer.data(), buffer.size(), kHeaderSize + static_cast<int64_t>(frameBytes) * f)) {
                buffer_ = std::move(buffer);
                Fail(path, "frame " + std::to_string(f) + " cannot be read");
            }
            uint32_t all = 0;
            for (size_t k = 0; k < words; ++k) all |= Word(buffer.data(), k, swap);
            topAligned = (all >> h.bitsPerSample) != 0;
        }
    }

    close();
    fd_ = guard.fd;
    guard.fd = -1;
    path_ = path;
    header_ = h;
    frames_ = frames;
    topAligned_ = topAligned;
    frameBytes_ = frameBytes;
    buffer_ = std::move(buffer);
}

float SerReader::readFrame(int i, T2d_Varray& plane, Image48* rgb) {
    if (fd_ < 0) throw Failure(kTitle, "No SER file is open");
    if (i < 0 || i >= frames_) Fail(path_, "there is no frame " + std::to_string(i));
    Reserve(buffer_, frameBytes_, path_);  // allocates once per file
    if (!ReadAt(fd_, buffer_.data(), buffer_.size(), kHeaderSize + static_cast<int64_t>(frameBytes_) * i))
        Fail(path_, "frame " + std::to_string(i) + " cannot be read");

    const int w = header_.width, h = header_.height, ch = channels();
    const bool rgbWanted = rgb && ch == 3;
    try {
        if (plane.columns() != w || plane.rows() != h) plane.resize(w, h);
        if (rgbWanted && (rgb->width() != w || rgb->height() != h)) rgb->resize(w, h);
    } catch (const std::bad_alloc&) {
        Fail(path_, "not enough memory for a frame of " + std::to_string(w) + " x " + std::to_string(h));
    }

    const uint8_t* buf = buffer_.data();
    const bool wide = header_.bitsPerSample > 8;
    const bool swap = header_.byteOrder == 1;
    const int shift = wide && topAligned_ ? 16 - header_.bitsPerSample : 0;
    float* out = plane.data();
    uint32_t max = 0;
    if (ch == 1) {
        if (!wide) max = ToPlane(buf, w, h, out, [](const uint8_t* b, size_t k) { return uint32_t{b[k]}; });
        else if (swap) max = ToPlane(buf, w, h, out, [shift](const uint8_t* b, size_t k) { return Word(b, k, true) >> shift; });
        else max = ToPlane(buf, w, h, out, [shift](const uint8_t* b, size_t k) { return Word(b, k, false) >> shift; });
        return static_cast<float>(max);
    }

    // Channel order in the file: R, G, B (code 100) or B, G, R (code 101).
    const int redAt = header_.colourCode == 101 ? 2 : 0, blueAt = 2 - redAt;
    auto sample = [&](size_t k) { return wide ? Word(buf, k, swap) >> shift : uint32_t{buf[k]}; };
    for (int y = 0; y < h; ++y) {
        uint16_t* rgbRow = rgbWanted ? rgb->row(y) : nullptr;
        for (int x = 0; x < w; ++x) {
            const size_t k = (static_cast<size_t>(y) * w + x) * 3;
            const uint32_t s0 = sample(k), s1 = sample(k + 1), s2 = sample(k + 2);
            max = std::max({max, s0, s1, s2});
            out[static_cast<size_t>(x) * h + y] = static_cast<float>(s1);
            if (rgbRow) {
                const uint32_t v[3] = {s0, s1, s2};
                rgbRow[3 * x] = static_cast<uint16_t>(v[redAt]);
                rgbRow[3 * x + 1] = static_cast<uint16_t>(s1);
                rgbRow[3 * x + 2] = static_cast<uint16_t>(v[blueAt]);
            }
        }
    }
    return static_cast<float>(max);
}

// ---------------------------------------------------------------- writing

struct SerWriter::Impl {
    fs::path target;
    fs::path temp;
    std::FILE* file = nullptr;
    int width = 0, height = 0, bits = 8, channels = 1;
    bool topAligned = false;
    int32_t frames = 0;
    std::vector<uint8_t> bytes;  // one frame as stored

    [[noreturn]] void fail(const std::string& what) {
        const std::string why = ErrnoText();
        abandon();
        throw Failure(kTitle, "Cannot write " + target.string() + ": " + what + (why.empty() ? "" : " (" + why + ")"));
    }
    void abandon() {
        if (file) std::fclose(file);
        file = nullptr;
        if (!temp.empty()) std::remove(temp.c_str());
        temp.clear();
    }
};

SerWriter::SerWriter(const fs::path& path, int width, int height, int bits, int colourCode, bool topAligned)
    : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.target = path;
    if (width < 1 || width > 65535 || height < 1 || height > 65535 || bits < 8 || bits > 16)
        throw Failure(kTitle, "Cannot write " + path.string() + ": a SER frame of " + std::to_string(width) + " x " +
                                  std::to_string(height) + " with " + std::to_string(bits) + " bits is not possible");
    d.width = width;
    d.height = height;
    d.bits = bits;
    d.channels = IsRgbCode(colourCode) ? 3 : 1;
    d.topAligned = topAligned;
    d.bytes.resize(static_cast<size_t>(width) * height * d.channels * (bits > 8 ? 2 : 1));

    static std::mt19937_64 rng{std::random_device{}()};
    std::ostringstream name;
    name << '.' << path.filename().string() << ".tmp" << std::hex << (rng() & 0xffffffffu);
    d.temp = path.parent_path() / name.str();
    d.file = std::fopen(d.temp.c_str(), "wb");
    if (!d.file) {
        d.temp.clear();
        d.fail("the file cannot be created");
    }

    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, "LUCAM-RECORDER", 14);
    PutLeInt(header + 18, colourCode);
    PutLeInt(header + 22, 0);  // little-endian words, as written below
    PutLeInt(header + 26, width);
    PutLeInt(header + 30, height);
    PutLeInt(header + 34, bits);
    PutLeInt(header + 38, 0);  // the frame count is filled in by close()
    if (std::fwrite(header, 1, sizeof header, d.file) != sizeof header) d.fail("the header cannot be written");
}

SerWriter::~SerWriter() {
    if (impl_) impl_->abandon();
}

void SerWriter::add(const uint16_t* samples) {
    Impl& d = *impl_;
    if (!d.file) throw Failure(kTitle, "Cannot write " + d.target.string() + ": the file is closed");
    if (d.frames == std::numeric_limits<int32_t>::max()) d.fail("too many frames");
    const size_t n = static_cast<size_t>(d.width) * d.height * d.channels;
    if (d.bits == 8) {
        for (size_t k = 0; k < n; ++k) d.bytes[k] = static_cast<uint8_t>(samples[k]);
    } else {
        const int shift = d.topAligned ? 16 - d.bits : 0;
        for (size_t k = 0; k < n; ++k) {
            const auto v = static_cast<uint16_t>(samples[k] << shift);
            d.bytes[2 * k] = static_cast<uint8_t>(v & 0xFF);
            d.bytes[2 * k + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    if (std::fwrite(d.bytes.data(), 1, d.bytes.size(), d.file) != d.bytes.size())
        d.fail("frame " + std::to_string(d.frames) + " cannot be written");
    ++d.frames;
}

void SerWriter::close() {
    Impl& d = *impl_;
    if (!d.file) return;
    uint8_t count[4];
    PutLeInt(count, d.frames);
    if (std::fseek(d.file, 38, SEEK_SET) != 0 || std::fwrite(count, 1, 4, d.file) != 4)
        d.fail("the frame count cannot be written");
    if (std::fflush(d.file) != 0 || ::fsync(fileno(d.file)) != 0) d.fail("the data cannot be flushed");
    const int closed = std::fclose(d.file);
    d.file = nullptr;
    if (closed != 0) d.fail("the file cannot be closed");
    if (std::rename(d.temp.c_str(), d.target.c_str()) != 0) d.fail("the file cannot be renamed into place");
    d.temp.clear();
}

// ---------------------------------------------------------------- the SER source

namespace {

SerReader& ReaderOf(Context& ctx) {
    if (!ctx.sources) throw Failure(kTitle, "SER files cannot be read here");
    return ctx.sources->ser;
}

// Bayer colour codes 8..11 → items of `debayergroup` (GR, RG, BG, GB).
int PatternItem(int32_t colourCode) {
    switch (colourCode) {
        case 8: return 1;   // RG
        case 9: return 0;   // GR
        case 10: return 3;  // GB
        case 11: return 2;  // BG
        default: return -1;
    }
}

// Preview bytes clamp(round(v / (P + 1) × 255)) for v = 0 … P, rebuilt when P changes.
const uint8_t* PreviewTable(int p) {
    thread_local std::vector<uint8_t> table;
    thread_local int tableP = -1;
    if (p != tableP) {
        table.resize(static_cast<size_t>(p) + 1);
        const double divisor = p + 1.0;
        for (int v = 0; v <= p; ++v)
            table[static_cast<size_t>(v)] = static_cast<uint8_t>(Clamp<int32_t>(RoundInt(v / divisor * 255.0), 0, 255));
        tableP = p;
    }
    return table.data();
}

}  // namespace

bool OpenSer(Context& ctx, const std::string& path) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    try {
        SerReader& ser = ReaderOf(ctx);
        ser.open(path);
        const SerHeader& h = ser.header();
        s.lastDecodedSize[static_cast<size_t>(SourceKind::Ser)] = {h.width, h.height};
        s.sourceWidth = s.frameWidth = h.width;
        s.sourceHeight = s.frameHeight = h.height;
        if (s.FloatFrame.columns() != h.width || s.FloatFrame.rows() != h.height) s.FloatFrame.resize(h.width, h.height);

        const int item = PatternItem(h.colourCode);
        if (item >= 0) c.debayergroup.itemIndex = item;
        const bool bayer = h.colourCode >= 8 && ser.channels() == 1;
        c.Avidebay.checked = bayer;
        if (bayer) {
            // As switching "Use Debayer" on: colour processing goes with it.
            c.Colourstack.caption = "Colour(Debayer_Active)";
            c.Colourstack.checked = c.Colourprocess2.checked = true;
            c.Colourstack.enabled = c.Colourprocess2.enabled = true;
        } else {
            c.Colourstack.caption = "Colour";
            c.Colourstack.checked = false;
        }
        ReadSerFrame(ctx, 0);
        return true;
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        return false;
    } catch (const std::bad_alloc&) {
        ctx.host.message(kTitle, "Not enough memory for the frames of " + path);
        return false;
    }
}

int DrawSerPreview(const T2d_Varray& plane, const Image48* rgb, double max, Bitmap24& bmp) {
    const int w = bmp.width(), h = bmp.height();
    int p = 1;
    while (p < max) p *= 2;  // samples are at most 65535: P at most 65536
    const uint8_t* level = PreviewTable(p);
    int lo = 65535;
    if (rgb) {
        for (int y = 0; y < h; ++y) {
            const uint16_t* in = rgb->row(y);
            uint8_t* out = bmp.row(y);
            for (int x = 0; x < w; ++x, in += 3, out += 3) {
                out[0] = level[in[2]];
                out[1] = level[in[1]];
                out[2] = level[in[0]];
                lo = std::min({lo, int{in[0]}, int{in[1]}, int{in[2]}});
            }
        }
    } else {
        // Columns of the plane go to rows of the bitmap, a band of rows at a time.
        const size_t stride = bmp.stride();
        for (int y0 = 0; y0 < h; y0 += kBand) {
            const int y1 = std::min(h, y0 + kBand);
            uint8_t* band = bmp.row(y0);
            for (int x = 0; x < w; ++x) {
                const float* column = plane[x];
                uint8_t* out = band + 3 * static_cast<size_t>(x);
                for (int y = y0; y < y1; ++y, out += stride) {
                    const int v = static_cast<int>(column[y]);
                    lo = std::min(lo, v);
                    out[0] = out[1] = out[2] = level[v];
                }
            }
        }
    }
    return lo;
}

void ReadSerFrame(Context& ctx, int i) {
    ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    SerReader& ser = ReaderOf(ctx);
    if (!ser.isOpen()) throw Failure(kTitle, "No SER file is open");
    if (i < 0 || i >= ser.frameCount()) return;

    const bool colour = ser.channels() == 3;
    const double max = ser.readFrame(i, s.FloatFrame, colour ? &s.WideFrame : nullptr);
    const int w = ser.header().width, h = ser.header().height;

    Bitmap24& bmp = s.FrameBitmap;
    try {
        if (bmp.width() != w || bmp.height() != h) bmp.resize(w, h);
    } catch (const std::bad_alloc&) {
        throw Failure(kTitle, "Not enough memory for the preview of " + ser.path().string());
    }
    const int lo = DrawSerPreview(s.FloatFrame, colour ? &s.WideFrame : nullptr, max, bmp);

    s.lastDecodedSize[static_cast<size_t>(SourceKind::Ser)] = {w, h};
    s.sampleMin = lo;
    s.sampleMax = static_cast<int32_t>(max);
    char info[64];
    std::snprintf(info, sizeof info, "%dbits, lo:%d hi:%d", ser.header().bitsPerSample, s.sampleMin, s.sampleMax);
    s.sampleInfo.assign(info);  // keeps its capacity from frame to frame
    s.currentChannel = 1;

    if (c.Avidebay.checked && !colour) {
        RawDark dark;
        if (c.RawDarkframe.checked)
            for (int k = 0; k < 3; ++k)
                if (!s.DarkFrame[k].empty()) dark.planes[k] = &s.DarkFrame[k];
        const auto pattern = static_cast<BayerPattern>(std::clamp(c.debayergroup.itemIndex, 0, 3));
        Debayer(bmp, pattern, s.alignRunActive, ctx.sources->debayerWork, c.RawDarkframe.checked ? &dark : nullptr);
    }
}

}  // namespace corvane
