#include "input/RawFile.h"

#include <libraw/libraw.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>

#include "input/ImageLimits.h"
#include "state/AtomicFile.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/ProcessingState.h"
#include "state/Rounding.h"

// LibRaw works on the file held in memory. Its data-error and memory-error handlers are
// replaced by silent ones (the default ones print to stderr); what went wrong comes back
// as LibRaw's error code, or a noted data error, and becomes the Failure.

namespace corvane {
namespace {

constexpr const char* kTitle = "File error";
constexpr const char* kDataErrorTitle = "Information";
constexpr const char* kAbortedText = "LOADING WAS ABORTED!";

// LibRaw reports some damage only here (and goes on with what it has): noted, and the
// decoding then fails.
void NoteDataError(void* data, const char*, const int) { *static_cast<bool*>(data) = true; }
void QuietMemoryError(void*, const char*, const char*) {}

// LibRaw's reading of a file's description (make, model, maker notes) has overflowed its
// own buffers on crafted files, and a fortified build then ends the whole process. The
// description is therefore read once in a child process first: a file that kills the
// child is refused, the program goes on.
void ProbeInChild(const uint8_t* data, size_t size, const std::string& name) {
    const pid_t child = ::fork();
    if (child < 0) return;  // no child to spare: read as before
    if (child == 0) {
        // A fault ends the child plainly, whatever handlers the program installed.
        for (const int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, SIG_DFL);
        LibRaw probe(LIBRAW_OPTIONS_NONE);
        bool damaged = false;
        probe.set_dataerror_handler(NoteDataError, &damaged);
        probe.set_memerror_handler(QuietMemoryError, nullptr);
        // Nothing of the child's may reach the terminal.
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        probe.open_buffer(const_cast<uint8_t*>(data), size);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        throw Failure(kTitle, "The RAW file " + name + " is damaged: its description cannot be read");
}

int Progress(void* data, enum LibRaw_progress, int, int) {
    const auto* cancelled = static_cast<const std::function<bool()>*>(data);
    return (*cancelled && (*cancelled)()) ? 1 : 0;
}

// One LibRaw decoder with the file opened. LibRaw's object is large: it lives on the heap.
class Decoder {
public:
    Decoder(const uint8_t* data, size_t size, const std::string& name, const RawOptions* options)
        : raw_(std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE)), name_(name) {
        raw_->set_dataerror_handler(NoteDataError, &damaged_);
        raw_->set_memerror_handler(QuietMemoryError, nullptr);
        if (options) {
            cancelled_ = options->cancelled;
            raw_->set_progress_handler(Progress, &cancelled_);
        }
        if (size == 0) throw Failure(kTitle, "Empty RAW file " + name);
        ProbeInChild(data, size, name);
        const int e = raw_->open_buffer(const_cast<uint8_t*>(data), size);
        if (e == LIBRAW_CANCELLED_BY_CALLBACK) throw Failure(kDataErrorTitle, kAbortedText);
        if (e != LIBRAW_SUCCESS) throw Failure(kTitle, "Cannot read RAW file " + name + ": " + libraw_strerror(e));
        const libraw_image_sizes_t& sz = raw_->imgdata.sizes;
        CheckImageSize(sz.raw_width, sz.raw_height, kTitle, name);
        CheckImageSize(sz.width, sz.height, kTitle, name);
        // A short file claiming a huge sensor must not cost hundreds of megabytes: no
        // camera's coding packs more than 512 samples into a byte (lossy DNG of a flat
        // picture comes nearest), and a picture beyond the processing limit's area must
        // have a stored bit per sample.
        const uint64_t pixels = uint64_t{sz.raw_width} * sz.raw_height;
        const uint64_t bytes = size;
        if (pixels > bytes * 512 || (pixels > static_cast<uint64_t>(kLargeImagePixels) && pixels > bytes * 8))
            throw Failure(kTitle, "The RAW file " + name + " is too short for its " + std::to_string(sz.raw_width) +
                                      "x" + std::to_string(sz.raw_height) + " picture");
    }

    LibRaw& raw() { return *raw_; }

    // LibRaw's code as the user's message; a cancel as the abort message.
    [[noreturn]] void fail(int code) const {
        if (code == LIBRAW_CANCELLED_BY_CALLBACK) throw Failure(kDataErrorTitle, kAbortedText);
        if (code == LIBRAW_UNSUFFICIENT_MEMORY)
            throw Failure(kTitle, "Not enough memory to decode the RAW file " + name_);
        throw Failure(kDataErrorTitle, "Error in data file for RAW image. Error code=" + std::to_string(code));
    }
    void check(int code) const {
        if (code != LIBRAW_SUCCESS) fail(code);
        if (damaged_) fail(LIBRAW_DATA_ERROR);
    }

    // Degrees clockwise of LibRaw's flip (bit 4 transposes, 2 turns rows over, 1 columns).
    int orientation() const {
        switch (raw_->imgdata.sizes.flip) {
            case 3: return 180;
            case 5: return 270;
            case 6: return 90;
            default: return 0;
        }
    }

private:
    std::unique_ptr<LibRaw> raw_;
    std::string name_;
    std::function<bool()> cancelled_;
    bool damaged_ = false;
};

// The upright pixel (x, y) of a w × h source (LibRaw's flip, as it applies it to its
// own output): the index of the source pixel it shows.
struct Flip {
    int flip, w, h;  // w, h of the source
    int outWidth() const { return (flip & 4) ? h : w; }
    int outHeight() const { return (flip & 4) ? w : h; }
    void source(int x, int y, int& sx, int& sy) const {
        sx = x, sy = y;
        if (flip & 4) std::swap(sx, sy);
        if (flip & 2) sy = h - 1 - sy;
        if (flip & 1) sx = w - 1 - sx;
    }
};

// The pattern whose cell holds these colours (0 red, 1 green, 2 blue) at (0,0), (1,0),
// (0,1), (1,1); −1 when they are not a Bayer cell.
int PatternOf(const int cell[4]) {
    static constexpr int kCells[4][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}, {2, 1, 1, 0}, {1, 2, 0, 1}};  // GR RG BG GB
    for (int p = 0; p < 4; ++p)
        if (std::equal(cell, cell + 4, kCells[p])) return p;
    return -1;
}

// The colour (0 red, 1 green, 2 blue, −1 other) LibRaw gives the visible pixel (x, y).
int SiteColour(LibRaw& raw, int x, int y) {
    const int c = raw.COLOR(y, x);
    if (c < 0 || c > 3) return -1;
    switch (raw.imgdata.idata.cdesc[c]) {
        case 'R': return 0;
        case 'G': return 1;
        case 'B': return 2;
        default: return -1;
    }
}

// Whether the file holds a plain 2 × 2 Bayer mosaic of red, green and blue.
bool HasBayerMosaic(LibRaw& raw) {
    const libraw_iparams_t& id = raw.imgdata.idata;
    if (id.filters < 1000 || raw.get_internal_data_pointer()->internal_output_params.fuji_width) return false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (SiteColour(raw, x, y) != SiteColour(raw, x & 1, y & 1)) return false;
    const int cell[4] = {SiteColour(raw, 0, 0), SiteColour(raw, 1, 0), SiteColour(raw, 0, 1), SiteColour(raw, 1, 1)};
    return PatternOf(cell) >= 0;
}

// The mosaic of an unpacked file (HasBayerMosaic), black level taken off, turned upright.
RawMosaic MosaicOf(Decoder& d) {
    LibRaw& raw = d.raw();
    d.check(raw.raw2image());
    d.check(raw.subtract_black());
    const libraw_image_sizes_t& sz = raw.imgdata.sizes;
    const int w = sz.iwidth, h = sz.iheight;
    if (!raw.imgdata.image || w != sz.width || h != sz.height || !ImageSizeAllowed(w, h)) d.fail(LIBRAW_DATA_ERROR);
    const Flip flip{sz.flip, w, h};
    RawMosaic m;
    m.width = flip.outWidth();
    m.height = flip.outHeight();
    m.orientation = d.orientation();
    m.samples.resize(static_cast<size_t>(w) * h);
    const ushort(*image)[4] = raw.imgdata.image;
    uint16_t highest = 0;
    for (int y = 0; y < m.height; ++y) {
        uint16_t* out = m.samples.data() + static_cast<size_t>(y) * m.width;
        for (int x = 0; x < m.width; ++x) {
            int sx, sy;
            flip.source(x, y, sx, sy);
            // Each pixel holds its sample in the slot of its colour, the others are 0.
            const ushort* p = image[static_cast<size_t>(sy) * w + sx];
            const uint16_t v = std::max(std::max(p[0], p[1]), std::max(p[2], p[3]));
            out[x] = v;
            highest = std::max(highest, v);
        }
    }
    m.highest = highest;
    int cell[4];
    for (int k = 0; k < 4; ++k) {
        int sx, sy;
        flip.source(k & 1, k >> 1, sx, sy);
        cell[k] = SiteColour(raw, sx, sy);
    }
    m.pattern = static_cast<BayerPattern>(PatternOf(cell));
    return m;
}

// P of the display scale: the smallest power of two not below the largest sample.
int DisplayPower(uint16_t highest) { return static_cast<int>(std::bit_ceil(std::max<unsigned>(highest, 1))); }

// The byte of a sample on the display scale, value / (P / 256), as Debayerhi writes it.
uint8_t DisplayByte(int v, int P) { return static_cast<uint8_t>(std::min(RoundInt(v * 256.0 / P), 255)); }

// The mosaic as grey, then Debayerhi over it.
void DebayerMosaic(const RawMosaic& m, bool greenOnly, Bitmap24& bmp, Image48& wide) {
    const int P = DisplayPower(m.highest);
    for (int y = 0; y < m.height; ++y) {
        const uint16_t* in = m.samples.data() + static_cast<size_t>(y) * m.width;
        uint16_t* q = wide.row(y);
        uint8_t* b = bmp.row(y);
        for (int x = 0; x < m.width; ++x) {
            q[3 * x] = q[3 * x + 1] = q[3 * x + 2] = in[x];
            b[3 * x] = b[3 * x + 1] = b[3 * x + 2] = DisplayByte(in[x], P);
        }
    }
    Debayerhi(m.samples.data(), m.width, m.height, m.pattern, greenOnly, wide, bmp, P);
}

// LibRaw demosaics: linear 16-bit RGB at the sensor's levels, upright.
uint16_t Demosaic(Decoder& d, bool halfSize, Bitmap24& bmp, Image48& wide, int& width, int& height) {
    LibRaw& raw = d.raw();
    libraw_output_params_t& p = raw.imgdata.params;
    p.output_bps = 16;
    p.gamm[0] = p.gamm[1] = 1.0;
    p.no_auto_bright = 1;
    p.no_auto_scale = 1;  // no scaling to the white level and no white balance
    p.use_camera_wb = p.use_auto_wb = 0;
    p.output_color = 0;   // the camera's own colours
    p.user_qual = 0;      // the fast linear interpolation
    p.half_size = halfSize ? 1 : 0;
    d.check(raw.dcraw_process());
    int w = 0, h = 0, colors = 0, bps = 0;
    raw.get_mem_image_format(&w, &h, &colors, &bps);
    if (!ImageSizeAllowed(w, h) || (colors != 1 && colors != 3) || bps != 16) d.fail(LIBRAW_DATA_ERROR);
    std::vector<uint16_t> rgb(static_cast<size_t>(w) * h * colors);
    d.check(raw.copy_mem_image(rgb.data(), w * colors * 2, 0));
    const uint16_t highest = rgb.empty() ? 0 : *std::max_element(rgb.begin(), rgb.end());
    const int P = DisplayPower(highest);
    wide.resize(w + 1, h + 1);
    bmp.resize(w, h);
    for (int y = 0; y < h; ++y) {
        const uint16_t* in = rgb.data() + static_cast<size_t>(y) * w * colors;
        uint16_t* q = wide.row(y);
        uint8_t* b = bmp.row(y);
        for (int x = 0; x < w; ++x, in += colors, q += 3, b += 3) {
            for (int c = 0; c < 3; ++c) q[c] = in[colors == 3 ? c : 0];
            b[0] = DisplayByte(q[2], P);
            b[1] = DisplayByte(q[1], P);
            b[2] = DisplayByte(q[0], P);
        }
    }
    width = w;
    height = h;
    return highest;
}

}  // namespace

RawMosaic DecodeRawMosaic(const uint8_t* data, size_t size, const std::string& name) {
    try {
        Decoder d(data, size, name, nullptr);
        d.check(d.raw().unpack());
        if (!d.raw().imgdata.rawdata.raw_image || !HasBayerMosaic(d.raw()))
            throw Failure(kTitle, "The RAW file " + name + " has no Bayer mosaic");
        return MosaicOf(d);
    } catch (const std::bad_alloc&) {
        throw Failure(kTitle, "Not enough memory to decode the RAW file " + name);
    }
}

RawInfo DecodeRaw(const uint8_t* data, size_t size, const RawOptions& options, Bitmap24& out, Image48* wide,
                  const std::string& name) {
    RawInfo info;
    Bitmap24 bmp;
    Image48 deep;
    try {
        Decoder d(data, size, name, &options);
        info.orientation = d.orientation();
        d.check(d.raw().unpack());
        if (options.ownDebayer && !options.halfSize && d.raw().imgdata.rawdata.raw_image && HasBayerMosaic(d.raw())) {
            const RawMosaic m = MosaicOf(d);
            bmp.resize(m.width, m.height);
            deep.resize(m.width + 1, m.height + 1);
            DebayerMosaic(m, options.greenOnly, bmp, deep);
            info.width = m.width;
            info.height = m.height;
            info.debayered = true;
            info.pattern = m.pattern;
            info.highest = m.highest;
        } else {
            info.highest = Demosaic(d, options.halfSize, bmp, deep, info.width, info.height);
        }
    } catch (const std::bad_alloc&) {
        throw Failure(kTitle, "Not enough memory to decode the RAW file " + name);
    }
    out = std::move(bmp);
    if (wide) *wide = std::move(deep);
    return info;
}

RawInfo ReadRaw(const std::filesystem::path& path, const RawOptions& options, Bitmap24& out, Image48* wide) {
    const std::string bytes = ReadWholeFile(path);
    return DecodeRaw(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), options, out, wide, path.string());
}

void ReadRawFrame(Context& ctx, int i) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const std::string& name = s.FrameNameTable[i];
    c.StatusBartext2.caption = "Loading RAW: " + name;
    RawOptions o = RawOptionsOf(ctx);
    o.cancelled = [&s] { return s.cancelRequested; };
    const RawInfo info = ReadRaw(name, o, s.FrameBitmap, &s.WideFrame);
    s.wide16 = true;
    TakeRawFrame(ctx, info.highest, info.debayered ? static_cast<int>(info.pattern) : -1);
}

RawOptions RawOptionsOf(const Context& ctx) {
    RawOptions o;
    o.ownDebayer = ctx.controls.Pure_RAWDSLR.checked;
    o.greenOnly = ctx.state.alignRunActive;
    return o;
}

void TakeRawFrame(Context& ctx, int highest, int pattern) {
    ctx.state.sampleMin = 0;
    ctx.state.sampleMax = highest;
    if (pattern >= 0) ctx.controls.debayergroup.itemIndex = pattern;
}

RawPreview ReadRawThumbnail(const std::filesystem::path& path) {
    const std::string bytes = ReadWholeFile(path);
    return DecodeRawThumbnail(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path.string());
}

RawPreview DecodeRawThumbnail(const uint8_t* data, size_t size, const std::string& name) {
    RawPreview p;
    try {
        Decoder d(data, size, name, nullptr);
        const libraw_image_sizes_t& sz = d.raw().imgdata.sizes;
        const Flip flip{sz.flip, sz.width, sz.height};
        p.width = flip.outWidth();
        p.height = flip.outHeight();
        // A file without a thumbnail, or with one LibRaw cannot take out, has none.
        if (d.raw().unpack_thumb() != LIBRAW_SUCCESS) return p;
        const libraw_thumbnail_t& t = d.raw().imgdata.thumbnail;
        if (!t.thumb || t.tlength == 0) return p;
        if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
            p.jpeg.assign(t.thumb, t.thumb + t.tlength);
        } else if (t.tformat == LIBRAW_THUMBNAIL_BITMAP && t.tcolors == 3 && ImageSizeAllowed(t.twidth, t.theight) &&
                   uint64_t{t.twidth} * t.theight * 3 <= t.tlength) {
            p.bitmap.resize(t.twidth, t.theight);
            const auto* in = reinterpret_cast<const uint8_t*>(t.thumb);
            for (int y = 0; y < t.theight; ++y) {
                uint8_t* row = p.bitmap.row(y);
                for (int x = 0; x < t.twidth; ++x, in += 3) {
                    row[3 * x] = in[2];
                    row[3 * x + 1] = in[1];
                    row[3 * x + 2] = in[0];
                }
            }
        }
    } catch (const std::bad_alloc&) {
        throw Failure(kTitle, "Not enough memory to read the RAW file " + name);
    }
    return p;
}

int RawThumbnailScale(int thumbnailWidth) {
    if (thumbnailWidth >= 5120) return 8;
    if (thumbnailWidth >= 2560) return 4;
    if (thumbnailWidth > 1279) return 2;
    return 1;
}

}  // namespace corvane
