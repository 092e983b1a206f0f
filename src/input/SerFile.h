#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "state/Bitmap24.h"
#include "state/Image48.h"
#include "state/T2d_Varray.h"

namespace corvane {

struct Context;

// The fields of a SER header that are used (178 bytes, little-endian integers).
struct SerHeader {
    int32_t colourCode = 0;     // < 8 monochrome; 8..11 Bayer RG, GR, GB, BG; 100/101 RGB/BGR
    int32_t byteOrder = 0;      // 1: 16-bit samples byte-swapped, unless the data say otherwise
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerSample = 0;  // 8, or 9..16 in two bytes
    int32_t frameCount = 0;     // as the header says
};

// How the samples of a stored frame are laid out: all that turning a frame buffer into
// pictures needs, so that a frame can be decoded away from its reader (on another thread).
struct SerLayout {
    int width = 0, height = 0;
    int channels = 1;    // 3 for the RGB codes
    bool wide = false;   // two bytes per sample (9..16 bits)
    bool swap = false;   // every 16-bit word is byte-swapped (SerReader::swapped)
    int shift = 0;       // 16 − bits for top-aligned 9..15-bit samples, else 0
    bool bgr = false;    // code 101: B, G, R per pixel (100: R, G, B)
    int bits = 8;
};

// The lowest and the highest sample of a frame, of all channels.
struct SerLevels {
    int32_t lo = 0, hi = 0;
};

// A SER file kept open between reads. Frames are read with positioned reads (64-bit
// offsets) into a reusable buffer: nothing is allocated per frame once the first frame
// was read. Frame i starts at 178 + i × width × height × (1 or 2) × channels; data after
// the last whole frame are ignored.
class SerReader {
public:
    SerReader() = default;
    ~SerReader();
    SerReader(const SerReader&) = delete;
    SerReader& operator=(const SerReader&) = delete;

    // Opens the file and checks the header against the file's length. Throws Failure
    // ("File error", with a clear text) for a file that is not usable: shorter than the
    // header, width or height outside 1..65535, bits outside 8..16, or no whole frame
    // ("SER file holds no complete frame"). A file shorter than its header promises opens
    // with the frames that are whole (truncated() tells). On failure the file open before
    // stays open.
    void open(const std::filesystem::path& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }

    const SerHeader& header() const { return header_; }
    int frameCount() const { return frames_; }    // whole frames in the file
    bool truncated() const { return frames_ < header_.frameCount; }
    int channels() const;                          // 3 for the RGB codes, else 1
    // 9..15 bits: whether samples sit in the top bits of their word (decided from the
    // first frames when the file is opened: a sample ≥ 2^bits means top-aligned).
    bool topAligned() const { return topAligned_; }
    // 9..16 bits: whether every 16-bit word is byte-swapped (read big-endian). As the
    // byte-order flag says (1: swapped), unless the first frames read the other way are
    // plainly smoother (neighbouring samples differ far less): capture programs read the
    // flag both ways. Decided when the file is opened.
    bool swapped() const { return swap_; }

    // Reads frame i (0 ≤ i < frameCount) into `plane` (width × height, [x][y]; resized
    // only when the size differs) as sample values: 8 bits as stored; wider samples as
    // 16-bit words, byte-swapped when swapped(), shifted right by
    // 16 − bits when topAligned(). For the RGB codes (100: R, G, B; 101: B, G, R per
    // pixel) `plane` gets the green samples and `rgb`, when given, all three in the order
    // R, G, B (width × height). Returns the largest sample (of all channels). Throws
    // Failure when i is out of range or the frame cannot be read; `plane` and `rgb` are
    // then unchanged.
    float readFrame(int i, T2d_Varray& plane, Image48* rgb = nullptr);

    // The layout of the frames of the open file, and the bytes of one frame as stored.
    SerLayout layout() const;
    size_t frameBytes() const { return static_cast<size_t>(frameBytes_); }

    // Reads the stored bytes of frame i into `raw` (resized to frameBytes()). Changes
    // nothing in the reader: several threads may read different frames at once into
    // their own buffers, as long as the file is neither opened nor closed meanwhile.
    // Throws Failure when i is out of range or the frame cannot be read (the contents of
    // `raw` are then undefined).
    void readRaw(int i, std::vector<uint8_t>& raw) const;
    // readRaw into the reader's own buffer, reused from frame to frame; the bytes stay
    // valid until the next read or open. For one thread at a time.
    const uint8_t* readStored(int i);

private:
    int fd_ = -1;
    std::filesystem::path path_;
    SerHeader header_;
    int frames_ = 0;
    bool swap_ = false;
    bool topAligned_ = true;
    uint64_t frameBytes_ = 0;        // one frame as stored
    std::vector<uint8_t> buffer_;    // one frame as stored, reused from frame to frame
};

// What the selection says of the byte order taken: "" when the words are read as the
// byte-order flag says, else "(samples read little-endian)" or "(samples read big-endian)".
std::string SerByteOrderNote(const SerReader& ser);

// Writes a SER file frame by frame (tests and the sample generator): 8-bit samples when
// bits == 8, else little-endian 16-bit words holding the samples in their low `bits` bits
// (or shifted to the top when `topAligned`). The frame count is written by close(), which
// renames the temporary file into place; throws Failure on write errors.
class SerWriter {
public:
    SerWriter(const std::filesystem::path& path, int width, int height, int bits, int colourCode, bool topAligned = false);
    ~SerWriter();
    SerWriter(const SerWriter&) = delete;
    SerWriter& operator=(const SerWriter&) = delete;
    // One frame of width × height samples (× 3 for the RGB colour codes), row by row.
    void add(const uint16_t* samples);
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The SER source of a selection: opens the file in ctx.sources->ser (the file open before
// stays open when this one cannot be used), sets the Ser size pair, frame and source
// size and FloatFrame's size from the header, and from the colour code the debayer
// pattern (8 RG, 9 GR, 10 GB, 11 BG) and "Use Debayer": on for the Bayer codes (8 and
// up), with colour processing switched on (Colourstack and Colourprocess2 checked) and
// the caption "Colour(Debayer_Active)"; off for monochrome and the RGB codes, with the
// caption "Colour", Colourstack unchecked for monochrome; the RGB codes check Colourstack
// and Colourprocess2 (stacked in colour from their R, G, B samples). Then reads frame 0. The frame count and
// the rest of the selection are the caller's. Returns false after telling the user when
// the file cannot be used.
bool OpenSer(Context& ctx, const std::string& path);

// The lowest and highest sample of a stored frame (frameBytes() bytes at `raw`).
SerLevels SerFrameLevels(const SerLayout& layout, const uint8_t* raw);

// Draws a stored frame into `bmp` (resized only when its size differs) straight from the
// stored bytes, row by row: each sample v becomes clamp(round(v / (P + 1) × 255)), P the
// smallest power of two at or above the highest sample (at least 1); grey, or in colour
// for the RGB codes with one P for all channels. The same bytes as readFrame followed by
// DrawSerPreview. Returns the frame's levels. Safe on any thread.
SerLevels DrawSerFrame(const SerLayout& layout, const uint8_t* raw, Bitmap24& bmp);

// The samples of a stored frame as readFrame gives them: `plane` (resized only when its
// size differs) [x][y], green for the RGB codes; `rgb`, when given and the frame has
// three channels, R, G, B. Safe on any thread.
void SerFrameSamples(const SerLayout& layout, const uint8_t* raw, T2d_Varray& plane, Image48* rgb = nullptr);

// A SER frame read and drawn away from the state, e.g. on another thread while the
// current frame is used; ReadSerFrame takes it over instead of reading the file again.
struct SerFrame {
    int frame = -1;              // the frame held, −1 none
    std::vector<uint8_t> raw;    // as stored
    Bitmap24 bitmap;             // the preview, not debayered
    SerLevels levels;
    bool hasSamples = false;     // `plane` and (RGB codes) `rgb` hold the frame's samples
    T2d_Varray plane;
    Image48 rgb;
};

// Reads frame i of `ser` into `out` and draws it; with `samples` also fills the sample
// planes. Touches nothing but `out`, so it may run on another thread while the reader
// stays open. Throws Failure like readRaw; out.frame is then −1.
void ReadSerAhead(const SerReader& ser, int i, bool samples, SerFrame& out);

// Draws a frame as read into `bmp` (already of the frame's size): each sample v becomes
// clamp(round(v / (P + 1) × 255)), P the smallest power of two at or above `max` (at
// least 1); in colour from `rgb` (R, G, B samples) when given, else grey from `plane`.
// Returns the lowest sample.
int DrawSerPreview(const T2d_Varray& plane, const Image48* rgb, double max, Bitmap24& bmp);

// Reads frame i (ignored when i is negative or not below the frame count) into a
// preview in FrameBitmap: clamp(round(v / (P + 1) × 255)), P the smallest power of two
// at or above the frame's largest sample (at least 1). Sets sampleMin, sampleMax,
// sampleInfo and currentChannel = 1 (green). While samplesWanted is set, also the samples
// into FloatFrame; otherwise FloatFrame (and WideFrame) keep what they held. With "Use
// Debayer" on, the preview mosaic is debayered (green only while an align run is active;
// corrected by the dark planes with "Use Raw-Darkframe"); deeper samples are debayered
// from the 8-bit preview. RGB files: FloatFrame holds green, WideFrame the R, G, B samples
// as read (width × height, not scaled; wide16 is not set: stacking takes the three
// samples, other stages read FloatFrame) and the preview is in colour with one P for
// all channels; they are never debayered. `ahead`, when it holds frame i, is taken over (its buffers are swapped with
// the state's) instead of reading the file. Throws Failure (frame unchanged) when the
// frame cannot be read.
void ReadSerFrame(Context& ctx, int i, SerFrame* ahead = nullptr);

}  // namespace corvane
