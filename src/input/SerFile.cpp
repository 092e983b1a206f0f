#include "input/SerFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "input/Calibration.h"
#include "input/Debayer.h"
#include "input/ImageLimits.h"
#include "input/SourceReaders.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/TemporaryFiles.h"
#include "state/Rounding.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CORVANE_SER_VECTOR 1
#endif

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "File error";
constexpr int64_t kHeaderSize = 178;
constexpr int kDetectFrames = 8;  // frames looked at to tell low- from top-aligned samples
constexpr int kOrderFrames = 2;   // frames looked at to tell the byte order of the words
constexpr int kOrderRows = 256;   // rows of a frame looked at for it, at most
// The words are read against the byte-order flag only when that reading is plainly
// smoother: at least this many times less rough (see OrderSums).
constexpr double kPlainlySmoother = 4;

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

// The same with the swap known at compile time, read as one word (the hot loops).
template <bool Swap>
inline uint32_t Word16(const uint8_t* buf, size_t k) {
    uint16_t v;
    std::memcpy(&v, buf + 2 * k, 2);
    // The file's words are little-endian: a big-endian machine swaps the words that
    // were not swapped in the file.
    if constexpr ((std::endian::native == std::endian::big) != Swap) v = static_cast<uint16_t>(v << 8 | v >> 8);
    return v;
}

// Calls f with the sample accessor of the layout (sample k of the stored frame, counted
// over all channels) and returns what f returns: one dispatch per frame, not per sample.
template <class F>
decltype(auto) WithSamples(const SerLayout& layout, const uint8_t* raw, F&& f) {
    if (!layout.wide) return f([raw](size_t k) { return uint32_t{raw[k]}; });
    const int shift = layout.shift;
    if (layout.swap) return f([raw, shift](size_t k) { return Word16<true>(raw, k) >> shift; });
    return f([raw, shift](size_t k) { return Word16<false>(raw, k) >> shift; });
}

// ---- levels and preview bytes

// Lowest and highest sample by the accessor: 16-bit words (the 8-bit frames take Levels8).
template <class Sample>
void LevelsOf(size_t n, Sample sample, uint32_t& lo, uint32_t& hi) {
    uint16_t a = static_cast<uint16_t>(lo), b = static_cast<uint16_t>(hi);
    for (size_t k = 0; k < n; ++k) {
        const auto v = static_cast<uint16_t>(sample(k));
        a = std::min(a, v);
        b = std::max(b, v);
    }
    lo = a;
    hi = b;
}

// Lowest and highest of n bytes; byte-wide, so that the compiler keeps it in vector registers.
SerLevels Levels8(const uint8_t* raw, size_t n) {
    uint8_t lo = 255, hi = 0;
    for (size_t k = 0; k < n; ++k) {
        lo = std::min(lo, raw[k]);
        hi = std::max(hi, raw[k]);
    }
    return {lo, hi};
}

// The preview byte of each sample v = 0 … P: clamp(round(v / (P + 1) × 255)).
struct PreviewLevels {
    std::vector<uint8_t> table;  // P + 1 entries, and at least 256 (zeros beyond P)
    // Nonzero when min(255, (v × multiplier + 2^31) >> 32) gives table[v] for every
    // v ≤ P (checked when the table is made): the vector path computes the bytes.
    uint32_t multiplier = 0;
};

// The levels of P (a power of two), made once and then shared by every thread: frames
// are also read on helper threads that live for one frame.
const PreviewLevels& PreviewTable(int p) {
    static std::array<std::once_flag, 32> made;
    static std::array<PreviewLevels, 32> levels;
    const int k = std::countr_zero(static_cast<unsigned>(p));
    std::call_once(made[static_cast<size_t>(k)], [p, &l = levels[static_cast<size_t>(k)]] {
        l.table.assign(std::max<size_t>(static_cast<size_t>(p) + 1, 256), 0);
        const double divisor = p + 1.0;
        for (int v = 0; v <= p; ++v)
            l.table[static_cast<size_t>(v)] = static_cast<uint8_t>(Clamp<int32_t>(RoundInt(v / divisor * 255.0), 0, 255));
        const auto ideal = static_cast<uint64_t>(std::llround(255.0 * 4294967296.0 / divisor));
        for (const uint64_t m : {ideal, ideal - 1, ideal + 1}) {
            bool same = m < (uint64_t{1} << 32);
            for (uint64_t v = 0; v <= static_cast<uint64_t>(p) && same; ++v)
                same = std::min<uint64_t>(255, (v * m + (uint64_t{1} << 31)) >> 32) == l.table[v];
            if (same) {
                l.multiplier = static_cast<uint32_t>(m);
                break;
            }
        }
    });
    return levels[static_cast<size_t>(k)];
}

int PreviewScale(double max) {
    int p = 1;
    while (p < max) p *= 2;  // samples are at most 65535: P at most 65536
    return p;
}

// Grey pixels level[pixel(k)] for k < n, three bytes each. Every pixel but the last is
// stored as four equal bytes, the fourth overwritten by the next pixel: one store a
// pixel instead of three.
template <class Pixel>
void GreyPixels(const uint8_t* level, uint8_t* out, size_t n, Pixel pixel) {
    for (size_t k = 0; k + 1 < n; ++k) {
        const uint32_t v = level[pixel(k)] * 0x01010101u;
        std::memcpy(out + 3 * k, &v, 4);
    }
    if (n > 0) {
        uint8_t* last = out + 3 * (n - 1);
        last[0] = last[1] = last[2] = level[pixel(n - 1)];
    }
}

// ---- the vector path (x86-64 with AVX-512 VBMI, chosen when the processor has it)
//
// Each kernel does whole blocks from the start and returns how many samples it did;
// the scalar code above does the rest, so that both give the same bytes.
#ifdef CORVANE_SER_VECTOR
// GCC 12 takes the intrinsics' deliberately undefined registers for uninitialised ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define CORVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

bool VectorPath() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}

// Byte indices that spread 64 grey bytes over 192, each three times.
struct Spread {
    alignas(64) uint8_t index[192];
    constexpr Spread() : index{} {
        for (int j = 0; j < 192; ++j) index[j] = static_cast<uint8_t>(j / 3);
    }
};
constexpr Spread kSpread;

// Swaps the bytes of each 16-bit word.
alignas(64) constexpr uint8_t kSwapBytes[64] = {
    1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
    1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};

CORVANE_AVX512 inline void StoreTripled(__m512i grey, uint8_t* out) {
    for (int part = 0; part < 3; ++part) {
        const __m512i index = _mm512_load_si512(kSpread.index + 64 * part);
        _mm512_storeu_si512(out + 64 * part, _mm512_permutexvar_epi8(index, grey));
    }
}

// 32 samples from 16-bit words as stored, byte-swapped and shifted as the layout says.
CORVANE_AVX512 inline __m512i Words(const uint8_t* raw, bool swap, __m128i shift) {
    __m512i w = _mm512_loadu_si512(raw);
    if (swap) w = _mm512_shuffle_epi8(w, _mm512_load_si512(kSwapBytes));
    return _mm512_srl_epi16(w, shift);
}

// 8-bit grey: the byte table (256 entries) looked up 64 samples at a time.
CORVANE_AVX512 size_t Grey8Vector(const uint8_t* level, const uint8_t* raw, uint8_t* out, size_t n) {
    const __m512i t0 = _mm512_loadu_si512(level), t1 = _mm512_loadu_si512(level + 64);
    const __m512i t2 = _mm512_loadu_si512(level + 128), t3 = _mm512_loadu_si512(level + 192);
    size_t k = 0;
    for (; k + 64 <= n; k += 64) {
        const __m512i v = _mm512_loadu_si512(raw + k);
        const __m512i low = _mm512_permutex2var_epi8(t0, v, t1), high = _mm512_permutex2var_epi8(t2, v, t3);
        StoreTripled(_mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high), out + 3 * k);
    }
    return k;
}

// Lowest and highest of 16-bit samples, 32 at a time (lo and hi carry on from the caller).
CORVANE_AVX512 size_t Levels16Vector(const uint8_t* raw, size_t n, bool swap, int shift, uint32_t& lo, uint32_t& hi) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    __m512i a = _mm512_set1_epi16(-1), b = _mm512_setzero_si512();
    size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m512i v = Words(raw + 2 * k, swap, count);
        a = _mm512_min_epu16(a, v);
        b = _mm512_max_epu16(b, v);
    }
    alignas(64) uint16_t as[32], bs[32];
    _mm512_store_si512(as, a);
    _mm512_store_si512(bs, b);
    for (int j = 0; j < 32; ++j) {
        lo = std::min<uint32_t>(lo, as[j]);
        hi = std::max<uint32_t>(hi, bs[j]);
    }
    return k;
}

// 16 preview bytes min(255, (v × m + 2^31) >> 32) of 16 samples (32-bit lanes).
CORVANE_AVX512 inline __m128i Scaled(__m512i v, __m512i m) {
    const __m512i half = _mm512_set1_epi64(int64_t{1} << 31);
    const __m512i even = _mm512_srli_epi64(_mm512_add_epi64(_mm512_mul_epu32(v, m), half), 32);
    const __m512i odd = _mm512_add_epi64(_mm512_mul_epu32(_mm512_srli_epi64(v, 32), m), half);
    return _mm512_cvtusepi32_epi8(_mm512_mask_blend_epi32(0xAAAA, even, odd));
}

// 16-bit grey by the checked multiplier, 64 samples at a time.
CORVANE_AVX512 size_t Grey16Vector(uint32_t multiplier, const uint8_t* raw, uint8_t* out, size_t n, bool swap, int shift) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m512i m = _mm512_set1_epi64(multiplier);
    size_t k = 0;
    for (; k + 64 <= n; k += 64) {
        // The lane numbers of the inserts must be constants, also in an unoptimised build.
        const __m512i low = Words(raw + 2 * k, swap, count);
        const __m512i high = Words(raw + 2 * (k + 32), swap, count);
        __m512i grey = _mm512_setzero_si512();
        grey = _mm512_inserti32x4(grey, Scaled(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(low)), m), 0);
        grey = _mm512_inserti32x4(grey, Scaled(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(low, 1)), m), 1);
        grey = _mm512_inserti32x4(grey, Scaled(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(high)), m), 2);
        grey = _mm512_inserti32x4(grey, Scaled(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(high, 1)), m), 3);
        StoreTripled(grey, out + 3 * k);
    }
    return k;
}
#pragma GCC diagnostic pop
#endif

// Rows of the file go to columns of the plane (`pixel(k)` is the sample of pixel k, row
// by row), a square tile at a time so that both sides stay in cache.
constexpr int kTile = 32;
template <class Pixel>
void ToPlane(int w, int h, float* out, Pixel pixel) {
    for (int y0 = 0; y0 < h; y0 += kTile) {
        const int y1 = std::min(h, y0 + kTile);
        for (int x0 = 0; x0 < w; x0 += kTile) {
            const int x1 = std::min(w, x0 + kTile);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    out[static_cast<size_t>(x) * h + y] = static_cast<float>(pixel(static_cast<size_t>(y) * w + x));
        }
    }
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

// How rough a frame is when its words are read little-endian and when read big-endian:
// the mean difference of pixel neighbours along rows (of one channel) against the
// spread (standard deviation) of the samples, on up to kOrderRows rows spread over the
// frame. Reading the words the wrong way turns the finely varying low byte into the high
// byte: neighbours then differ about as much as any two samples, while the right
// reading of a picture that is not noise over all 16 bits is far smoother. Against the
// spread, not absolute: words whose low byte is always 0 read the other way are the
// same picture, only 256 times fainter, and give no reason to doubt the flag.
struct OrderSums {
    double steps = 0, sum = 0, squares = 0;
    double Roughness(double pairs, double samples) const {
        if (pairs == 0 || samples == 0) return 0;
        const double mean = sum / samples, spread = std::sqrt(std::max(squares / samples - mean * mean, 0.0));
        return spread > 0 ? steps / pairs / spread : 0;
    }
};
struct OrderSteps {
    OrderSums little, big;
    double pairs = 0, samples = 0;
};
void AddOrderSteps(const uint8_t* frame, int width, int height, int channels, OrderSteps& o) {
    const int rowStep = std::max(1, height / kOrderRows);
    const size_t rowWords = static_cast<size_t>(width) * channels, ch = static_cast<size_t>(channels);
    for (int y = 0; y < height; y += rowStep) {
        const uint8_t* row = frame + 2 * rowWords * static_cast<size_t>(y);
        for (size_t k = 0; k < rowWords; ++k) {
            const double l = row[2 * k] | row[2 * k + 1] << 8, b = row[2 * k] << 8 | row[2 * k + 1];
            o.little.sum += l;
            o.little.squares += l * l;
            o.big.sum += b;
            o.big.squares += b * b;
            if (k < ch) continue;
            const size_t j = k - ch;
            o.little.steps += std::abs(l - (row[2 * j] | row[2 * j + 1] << 8));
            o.big.steps += std::abs(b - (row[2 * j] << 8 | row[2 * j + 1]));
        }
        o.samples += static_cast<double>(rowWords);
        o.pairs += static_cast<double>(rowWords - std::min(rowWords, ch));
    }
}

// Whether the words are to be byte-swapped (read big-endian): as the flag says (1:
// swapped), unless the other reading is plainly smoother.
bool SwapOf(const SerHeader& h, const OrderSteps& o) {
    const bool flagged = h.byteOrder == 1;
    const double little = o.little.Roughness(o.pairs, o.samples), big = o.big.Roughness(o.pairs, o.samples);
    const double kept = flagged ? big : little, other = flagged ? little : big;
    return other * kPlainlySmoother < kept ? !flagged : flagged;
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
    swap_ = false;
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
    // A file as long as its frames may still be sparse, its frames holes; the frame
    // buffers (stored bytes, preview, samples) are sized from the header, so the header's
    // size must be one the readers accept.
    if (!ImageSizeAllowed(h.width, h.height))
        Fail(path, "the header gives a frame of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                       " pixels, more than the " + std::to_string(kMaxImagePixels) + " pixels a frame may have");

    // 9 to 16 bits: capture programs differ in the order of the bytes of a word (and
    // read the byte-order flag either way), and for 9 to 15 bits in where they put the
    // samples. The order is the smoother reading of the first frames; then a sample at
    // or above 2^bits in the first frames can only come from top-aligned data; without
    // one the samples are taken as they are.
    bool swap = false, topAligned = false;
    std::vector<uint8_t> buffer = std::move(buffer_);
    if (h.bitsPerSample > 8) {
        Reserve(buffer, frameBytes, path);
        const size_t words = static_cast<size_t>(frameBytes / 2);
        OrderSteps steps;
        uint32_t all = 0;  // every word of the frames read, or-ed, read little-endian
        const int detect = std::min(frames, h.bitsPerSample < 16 ? kDetectFrames : kOrderFrames);
        for (int f = 0; f < detect; ++f) {
            if (!ReadAt(fd, buffer.data(), buffer.size(), kHeaderSize + static_cast<int64_t>(frameBytes) * f)) {
                buffer_ = std::move(buffer);
                Fail(path, "frame " + std::to_string(f) + " cannot be read");
            }
            if (f < kOrderFrames) AddOrderSteps(buffer.data(), h.width, h.height, channels, steps);
            for (size_t k = 0; k < words; ++k) all |= Word(buffer.data(), k, false);
            swap = SwapOf(h, steps);
            const uint32_t read = swap ? ((all & 0xFF) << 8 | all >> 8) : all;
            topAligned = h.bitsPerSample < 16 && (read >> h.bitsPerSample) != 0;
            // The order is settled after kOrderFrames frames, the alignment by one high sample.
            if (f + 1 >= kOrderFrames && (topAligned || h.bitsPerSample == 16)) break;
        }
    }

    close();
    fd_ = guard.fd;
    guard.fd = -1;
    path_ = path;
    header_ = h;
    frames_ = frames;
    swap_ = swap;
    topAligned_ = topAligned;
    frameBytes_ = frameBytes;
    buffer_ = std::move(buffer);
}

SerLayout SerReader::layout() const {
    SerLayout l;
    l.width = header_.width;
    l.height = header_.height;
    l.channels = channels();
    l.bits = header_.bitsPerSample;
    l.wide = l.bits > 8;
    l.swap = swap_;
    l.shift = l.wide && topAligned_ ? 16 - l.bits : 0;
    l.bgr = header_.colourCode == 101;
    return l;
}

void SerReader::readRaw(int i, std::vector<uint8_t>& raw) const {
    if (fd_ < 0) throw Failure(kTitle, "No SER file is open");
    if (i < 0 || i >= frames_) Fail(path_, "there is no frame " + std::to_string(i));
    if (raw.size() != frameBytes_) Reserve(raw, frameBytes_, path_);
    if (!ReadAt(fd_, raw.data(), raw.size(), kHeaderSize + static_cast<int64_t>(frameBytes_) * i))
        Fail(path_, "frame " + std::to_string(i) + " cannot be read");
}

const uint8_t* SerReader::readStored(int i) {
    readRaw(i, buffer_);
    return buffer_.data();
}

float SerReader::readFrame(int i, T2d_Varray& plane, Image48* rgb) {
    const uint8_t* buf = readStored(i);
    const SerLayout l = layout();
    try {
        SerFrameSamples(l, buf, plane, rgb);
    } catch (const std::bad_alloc&) {
        Fail(path_, "not enough memory for a frame of " + std::to_string(l.width) + " x " + std::to_string(l.height));
    }
    return static_cast<float>(SerFrameLevels(l, buf).hi);
}

SerLevels SerFrameLevels(const SerLayout& layout, const uint8_t* raw) {
    const size_t n = static_cast<size_t>(layout.width) * layout.height * layout.channels;
    if (!layout.wide) return Levels8(raw, n);
    uint32_t lo = 65535, hi = 0;
    size_t done = 0;
#ifdef CORVANE_SER_VECTOR
    if (VectorPath()) done = Levels16Vector(raw, n, layout.swap, layout.shift, lo, hi);
#endif
    WithSamples(layout, raw + 2 * done, [&](auto sample) { LevelsOf(n - done, sample, lo, hi); });
    return {static_cast<int32_t>(lo), static_cast<int32_t>(hi)};
}

void SerFrameSamples(const SerLayout& layout, const uint8_t* raw, T2d_Varray& plane, Image48* rgb) {
    const int w = layout.width, h = layout.height;
    const bool rgbWanted = rgb && layout.channels == 3;
    if (plane.columns() != w || plane.rows() != h) plane.resize(w, h);
    if (rgbWanted && (rgb->width() != w || rgb->height() != h)) rgb->resize(w, h);
    WithSamples(layout, raw, [&](auto sample) {
        if (layout.channels == 1) {
            ToPlane(w, h, plane.data(), sample);
            return;
        }
        ToPlane(w, h, plane.data(), [&](size_t k) { return sample(3 * k + 1); });
        if (!rgbWanted) return;
        // Channel order in the file: R, G, B (code 100) or B, G, R (code 101).
        const size_t red = layout.bgr ? 2 : 0, blue = 2 - red;
        uint16_t* out = rgb->data();
        const size_t pixels = static_cast<size_t>(w) * h;
        for (size_t k = 0; k < pixels; ++k, out += 3) {
            out[0] = static_cast<uint16_t>(sample(3 * k + red));
            out[1] = static_cast<uint16_t>(sample(3 * k + 1));
            out[2] = static_cast<uint16_t>(sample(3 * k + blue));
        }
    });
}

std::string SerByteOrderNote(const SerReader& ser) {
    if (!ser.isOpen() || ser.header().bitsPerSample <= 8 || ser.swapped() == (ser.header().byteOrder == 1)) return {};
    return ser.swapped() ? "(samples read big-endian)" : "(samples read little-endian)";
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
        if (!temp.empty()) {
            std::remove(temp.c_str());
            ForgetTemporary(temp);
        }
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

    d.temp = NewTemporaryBeside(path);
    d.file = std::fopen(d.temp.c_str(), "wb");
    if (!d.file) {
        ForgetTemporary(d.temp);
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
    ForgetTemporary(d.temp);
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
            // RGB files are colour as stored: processed in colour like a colour video.
            const bool rgb = ser.channels() == 3;
            c.Colourstack.caption = "Colour";
            c.Colourstack.checked = rgb;
            if (rgb) {
                c.Colourprocess2.checked = true;
                c.Colourstack.enabled = c.Colourprocess2.enabled = c.LRGB.enabled = c.LRGB2.enabled = true;
            }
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

SerLevels DrawSerFrame(const SerLayout& layout, const uint8_t* raw, Bitmap24& bmp) {
    if (bmp.width() != layout.width || bmp.height() != layout.height) bmp.resize(layout.width, layout.height);
    const size_t pixels = static_cast<size_t>(layout.width) * layout.height;
    const SerLevels levels = SerFrameLevels(layout, raw);
    const PreviewLevels& preview = PreviewTable(PreviewScale(levels.hi));
    uint8_t* out = bmp.data();
    if (layout.channels == 3) {
        // Stored R, G, B (code 100) or B, G, R (code 101); the bitmap is B, G, R.
        const size_t blue = layout.bgr ? 0 : 2, red = 2 - blue;
        const uint8_t* level = preview.table.data();
        WithSamples(layout, raw, [&](auto sample) {
            for (size_t k = 0; k < pixels; ++k, out += 3) {
                out[0] = level[sample(3 * k + blue)];
                out[1] = level[sample(3 * k + 1)];
                out[2] = level[sample(3 * k + red)];
            }
        });
        return levels;
    }
    size_t done = 0;
#ifdef CORVANE_SER_VECTOR
    if (VectorPath()) {
        if (!layout.wide) done = Grey8Vector(preview.table.data(), raw, out, pixels);
        else if (preview.multiplier != 0)
            done = Grey16Vector(preview.multiplier, raw, out, pixels, layout.swap, layout.shift);
    }
#endif
    const size_t bytes = layout.wide ? 2 : 1;
    WithSamples(layout, raw + bytes * done,
                [&](auto sample) { GreyPixels(preview.table.data(), out + 3 * done, pixels - done, sample); });
    return levels;
}

void ReadSerAhead(const SerReader& ser, int i, bool samples, SerFrame& out) {
    out.frame = -1;
    ser.readRaw(i, out.raw);
    const SerLayout layout = ser.layout();
    try {
        out.levels = DrawSerFrame(layout, out.raw.data(), out.bitmap);
        out.hasSamples = samples;
        if (samples) SerFrameSamples(layout, out.raw.data(), out.plane, &out.rgb);
    } catch (const std::bad_alloc&) {
        throw Failure(kTitle, "Not enough memory for a frame of " + ser.path().string());
    }
    out.frame = i;
}

int DrawSerPreview(const T2d_Varray& plane, const Image48* rgb, double max, Bitmap24& bmp) {
    const int w = bmp.width(), h = bmp.height();
    const uint8_t* level = PreviewTable(PreviewScale(max)).table.data();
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
        for (int y0 = 0; y0 < h; y0 += kTile) {
            const int y1 = std::min(h, y0 + kTile);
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

void ReadSerFrame(Context& ctx, int i, SerFrame* ahead) {
    ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    SerReader& ser = ReaderOf(ctx);
    if (!ser.isOpen()) throw Failure(kTitle, "No SER file is open");
    if (i < 0 || i >= ser.frameCount()) return;

    const SerLayout layout = ser.layout();
    const int w = layout.width, h = layout.height;
    const bool colour = layout.channels == 3;
    Image48* rgb = colour ? &s.WideFrame : nullptr;
    SerLevels levels;
    try {
        if (ahead && ahead->frame == i && ahead->bitmap.width() == w && ahead->bitmap.height() == h) {
            // Swapping hands the previous buffers back for the next read ahead.
            std::swap(s.FrameBitmap, ahead->bitmap);
            levels = ahead->levels;
            ahead->frame = -1;
            if (s.samplesWanted && ahead->hasSamples) {
                std::swap(s.FloatFrame, ahead->plane);
                if (colour) std::swap(s.WideFrame, ahead->rgb);
            } else if (s.samplesWanted) {
                SerFrameSamples(layout, ahead->raw.data(), s.FloatFrame, rgb);
            }
        } else {
            const uint8_t* raw = ser.readStored(i);
            levels = DrawSerFrame(layout, raw, s.FrameBitmap);
            if (s.samplesWanted) SerFrameSamples(layout, raw, s.FloatFrame, rgb);
        }
    } catch (const std::bad_alloc&) {
        throw Failure(kTitle, "Not enough memory for the preview of " + ser.path().string());
    }
    Bitmap24& bmp = s.FrameBitmap;

    s.lastDecodedSize[static_cast<size_t>(SourceKind::Ser)] = {w, h};
    s.sampleMin = levels.lo;
    s.sampleMax = levels.hi;
    char info[64];
    std::snprintf(info, sizeof info, "%dbits, lo:%d hi:%d", ser.header().bitsPerSample, s.sampleMin, s.sampleMax);
    s.sampleInfo.assign(info);  // keeps its capacity from frame to frame
    s.currentChannel = 1;

    if (c.Avidebay.checked && !colour) {
        RawDark dark;
        const auto pattern = static_cast<BayerPattern>(std::clamp(c.debayergroup.itemIndex, 0, 3));
        Debayer(bmp, pattern, s.alignRunActive, ctx.sources->debayerWork, RawDarkInUse(ctx, dark));
    }
}

}  // namespace corvane
