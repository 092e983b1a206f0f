// make-sample: writes a synthetic planetary or lunar sequence (numbered image files or
// one video), the true shift and seeing of every frame (truth.csv), with a distortion the
// true local shifts on a grid (truth-field.csv), with a dispersion the channels'
// displacements (dispersion.csv), and the sharp scene (truth.png; for an
// undersampled sequence also on a finer grid, truth-Nx.png), for tests, the demo and
// benchmarks.

#include <algorithm>
#include <cmath>
#include <memory>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "DivxWriter.h"
#include "Synth.h"
#include "input/BmpFile.h"
#include "input/PngFile.h"
#include "input/SerFile.h"
#include "input/VideoSource.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"

namespace fs = std::filesystem;
using corvane::sample::RgbImage;
using corvane::sample::SampleOptions;
using corvane::sample::SampleSequence;
using corvane::sample::SceneKind;

namespace {

// Printed whole to stdout for --help, and to stderr after the message of a BadArguments.
constexpr const char* kUsage =
    "Usage: make-sample --out DIR [options]\n"
    "Writes a synthetic sequence DIR/<prefix>_0000.<ext> ... (or one video file),\n"
    "DIR/truth.csv (columns frame,dx,dy,seeing: each frame's shift relative to frame 0 in\n"
    "pixels, positive = right/down, and its Gaussian blur sigma) and DIR/truth.png (16-bit:\n"
    "the sharp, noise-free scene at frame 0's position, the size of a frame). With\n"
    "--distortion, also DIR/truth-field.csv (columns frame,x,y,dx,dy: for every frame and\n"
    "every 32nd pixel x, y of frame 0 from 0, the total true shift, global plus local, of\n"
    "the content at x, y).\n"
    "\n"
    "  --out DIR          output folder, created if missing (required)\n"
    "  --scene S          planet (a Jupiter-like disc) or moon (a cratered surface with a\n"
    "                     terminator and a piece of limb); default planet\n"
    "  --format F         png (8-bit), png16 (16-bit RGB), bmp (24-bit), or one video file\n"
    "                     DIR/<prefix>.ser (ser: 8-bit, ser16: 16-bit) or DIR/<prefix>.avi\n"
    "                     (avi: uncompressed BGR24, grey as Y800; divx: MPEG-4 Part 2\n"
    "                     \"DIVX\", a key frame every 12); default png\n"
    "  --video-quality Q  divx only: the encoder's fixed quantiser, 2 (finest) to 31;\n"
    "                     default 10, which shows the 8x8 block grid in blurred frames\n"
    "  --bayer P          SER and AVI: write the colour frames as a Bayer mosaic RG, GR, GB or BG\n"
    "                     (an AVI holds the mosaic as grey Y800 frames)\n"
    "  --frames N         number of frames, 1..1000000; default 50\n"
    "  --width W          frame width, 16..16384; default 320\n"
    "  --height H         frame height, 16..16384; default 240\n"
    "  --colour | --grey  natural colours or grey (R = G = B); default colour for the\n"
    "                     planet, grey for the moon\n"
    "  --seed S           unsigned 64-bit seed; default 1\n"
    "  --jitter PX        bound of the shift in pixels, up to a quarter of the smaller side;\n"
    "                     default 6\n"
    "  --whole-pixels     round the shifts to whole pixels\n"
    "  --seeing-min S     smallest blur sigma in pixels; default 0.6\n"
    "  --seeing-max S     largest blur sigma in pixels (up to 50); default 3.0\n"
    "  --noise N          noise sigma at level 128 of 0..255, 0 = none (up to 100); default 3\n"
    "  --distortion RMS   local displacement on top of each frame's shift (air cells bending\n"
    "                     parts of the picture): its RMS per axis over the frame in pixels,\n"
    "                     up to a tenth of the scale; 0 = none, default 0. Frame 0 is the\n"
    "                     undistorted reference; every other frame has its own smooth field\n"
    "  --distortion-scale PX  the field's correlation length, 4..4096 pixels: its RMS slope\n"
    "                     is about RMS / PX (wavelengths 3 to 6 times PX); default 40\n"
    "  --truth-scale N    an undersampled sequence with a finer truth, N = 2 or 3: the scene\n"
    "                     is drawn on a grid 2N times finer than the frames, and every frame\n"
    "                     is it shifted, blurred and averaged over each frame pixel's area (as\n"
    "                     a sensor collects it), then noise is added. Also writes\n"
    "                     DIR/truth-Nx.png (16-bit): the unblurred scene at frame 0's position\n"
    "                     averaged over cells of 1/N frame pixel, (N*W - 1) x (N*H - 1) cells,\n"
    "                     cell (i, j) covering frame 0's area [i/N, (i+1)/N) x [j/N, (j+1)/N)\n"
    "                     (the grid of a drizzle stack of factor N); truth.png is then the\n"
    "                     unblurred scene averaged over frame 0's pixels. Not with --distortion.\n"
    "                     A seeing FWHM of about 1.5 px: --seeing-min 0.55 --seeing-max 0.75\n"
    "  --dispersion RX,RY,BX,BY  atmospheric dispersion (colour only): the red channel moved\n"
    "                     by RX, RY and the blue channel by BX, BY pixels against green\n"
    "                     (positive = right/down, sub-pixel amounts allowed, each up to 16);\n"
    "                     also writes DIR/dispersion.csv (columns channel,dx,dy); truth.png\n"
    "                     shows the dispersed scene\n"
    "  --prefix NAME      file name prefix (letters, digits, '-', '_', '.'); default frame\n"
    "  --help             show this text\n";

// The order of the enumerators is also the order of kFormatNames in Run, which is indexed by the
// enumerator's integer value, so both lists must change together.
enum class Format { Png8, Png16, Bmp, Ser8, Ser16, Avi, Divx };

// Used only with --format divx; Parse rejects an explicit --video-quality with any other format.
constexpr int kDefaultVideoQuality = 10;

// The parsed command line: `sample` goes unchanged into SampleSequence, and the other fields
// choose how and where the frames are written.
struct Arguments {
    fs::path out;
    Format format = Format::Png8;
    int videoQuality = kDefaultVideoQuality;
    // Empty means no mosaic. WriteContainer also ignores it for grey sequences, since it needs the
    // colour samples to pick from.
    std::string bayer;  // "", "RG", "GR", "GB" or "BG"
    int frames = 50;
    SampleOptions sample;
    std::string prefix = "frame";
};

// Thrown only by the parser; main prints `text` followed by the usage and returns 2.
struct BadArguments {
    std::string text;
};

// std::to_chars without a format gives the shortest text that reads back to the same value, so the
// limits in messages appear as written, e.g. 409.6 rather than 409.600000.
template <class T>
std::string NumberText(T v) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The whole text must be one number: "12x", " 12", "+12" and an empty string all fail in
// from_chars or at the end check. The range test is written as !(lo <= value <= hi) so that a
// parsed "nan" fails it too.
template <class T>
T ParseNumber(std::string_view option, std::string_view text, T lo, T hi) {
    // Value-initialised so that the message path never reads an indeterminate value.
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= lo && value <= hi)) {
        throw BadArguments{std::string(option) + " needs a number from " + NumberText(lo) + " to " +
                           NumberText(hi) + ", not '" + std::string(text) + "'"};
    }
    return value;
}

// Returns nothing when --help was asked for; throws BadArguments on anything wrong.
std::optional<Arguments> Parse(int argc, char** argv) {
    // The flags record which options appeared, because the checks and defaults after the loop
    // depend on them regardless of the order of the arguments.
    Arguments a;
    bool haveOut = false;
    bool colourChosen = false;
    bool qualityChosen = false;
    bool dispersionChosen = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool inlineValue = false;
        // Only arguments starting with "--" are split at the first '=', so "--out=dir" works but
        // "-h=x" stays one unknown argument; "--out=" yields an empty value.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        // Returns the inline value, or else consumes the following argv entry by advancing the
        // loop index; a missing value at the end of argv is an error.
        auto next = [&]() -> std::string_view {
            if (inlineValue) return value;
            if (i + 1 >= argc) throw BadArguments{std::string(arg) + " needs a value"};
            return argv[++i];
        };
        // Called by options without a value, so that "--grey=1" is rejected instead of silently
        // ignoring the "=1".
        auto flag = [&] {
            if (inlineValue) throw BadArguments{std::string(arg) + " takes no value"};
        };

        // Returns at once, so later arguments are never checked; earlier ones were parsed but are
        // discarded.
        if (arg == "--help" || arg == "-h") {
            flag();
            return std::nullopt;
        } else if (arg == "--out") {
            // A later --out replaces an earlier one; an empty path is rejected here rather than at
            // the required-option check.
            a.out = fs::path(std::string(next()));
            haveOut = !a.out.empty();
            if (!haveOut) throw BadArguments{"--out needs a folder"};
        } else if (arg == "--format") {
            const std::string_view f = next();
            if (f == "png") a.format = Format::Png8;
            else if (f == "png16") a.format = Format::Png16;
            else if (f == "bmp") a.format = Format::Bmp;
            else if (f == "ser") a.format = Format::Ser8;
            else if (f == "ser16") a.format = Format::Ser16;
            else if (f == "avi") a.format = Format::Avi;
            else if (f == "divx") a.format = Format::Divx;
            else throw BadArguments{"--format must be png, png16, bmp, ser, ser16, avi or divx, not '" + std::string(f) + "'"};
        } else if (arg == "--scene") {
            const std::string_view s = next();
            if (s == "planet") a.sample.scene = SceneKind::Planet;
            else if (s == "moon") a.sample.scene = SceneKind::Moon;
            else throw BadArguments{"--scene must be planet or moon, not '" + std::string(s) + "'"};
        } else if (arg == "--video-quality") {
            // The range comes from DivxWriter's quantiser limits, so the usage text's 2..31 holds
            // only as long as those constants do.
            a.videoQuality = ParseNumber<int>(arg, next(), corvane::sample::DivxWriter::kMinQuantiser,
                                              corvane::sample::DivxWriter::kMaxQuantiser);
            qualityChosen = true;
        } else if (arg == "--bayer") {
            const std::string_view p = next();
            if (p != "RG" && p != "GR" && p != "GB" && p != "BG") throw BadArguments{"--bayer must be RG, GR, GB or BG"};
            a.bayer = std::string(p);
        } else if (arg == "--frames") {
            a.frames = ParseNumber<int>(arg, next(), 1, 1000000);
        } else if (arg == "--width") {
            a.sample.width = ParseNumber<int>(arg, next(), 16, 16384);
        } else if (arg == "--height") {
            a.sample.height = ParseNumber<int>(arg, next(), 16, 16384);
        } else if (arg == "--colour" || arg == "--color") {
            flag();
            a.sample.colour = true;
            colourChosen = true;
        } else if (arg == "--grey" || arg == "--gray") {
            flag();
            a.sample.colour = false;
            colourChosen = true;
        } else if (arg == "--seed") {
            // Every 64-bit value is in range, so only the syntax can fail; a leading '-' is
            // rejected by from_chars for an unsigned type.
            a.sample.seed = ParseNumber<uint64_t>(arg, next(), 0, UINT64_MAX);
        } else if (arg == "--jitter") {
            // 4096 only bounds the syntax; the real limit, a quarter of the smaller frame side, is
            // checked after the loop once the size is known.
            a.sample.jitter = ParseNumber<double>(arg, next(), 0.0, 4096.0);
        } else if (arg == "--whole-pixels") {
            flag();
            a.sample.wholePixelShifts = true;
        } else if (arg == "--seeing-min") {
            a.sample.seeingMin = ParseNumber<double>(arg, next(), 0.0, 50.0);
        } else if (arg == "--seeing-max") {
            a.sample.seeingMax = ParseNumber<double>(arg, next(), 0.0, 50.0);
        } else if (arg == "--noise") {
            a.sample.noise = ParseNumber<double>(arg, next(), 0.0, 100.0);
        } else if (arg == "--distortion") {
            // 409.6 is a tenth of the largest --distortion-scale; the binding check against the
            // scale actually chosen comes after the loop.
            a.sample.distortion = ParseNumber<double>(arg, next(), 0.0, 409.6);
        } else if (arg == "--distortion-scale") {
            a.sample.distortionScale = ParseNumber<double>(arg, next(), 4.0, 4096.0);
        } else if (arg == "--dispersion") {
            // Four comma-separated numbers. The first three pieces end at the next comma, and the
            // fourth runs to the end of the text but must contain no comma. Example: "1,2,3" fails
            // at the third piece (no comma found), "1,2,3,4,5" fails at the fourth, and "1,,2,3"
            // fails in ParseNumber on the empty piece.
            const std::string_view list = next();
            double v[4];
            size_t from = 0;
            for (int i = 0; i < 4; ++i) {
                const size_t comma = i < 3 ? list.find(',', from) : list.size();
                if (comma == std::string_view::npos || (i == 3 && list.find(',', from) != std::string_view::npos))
                    throw BadArguments{"--dispersion needs four numbers RX,RY,BX,BY, not '" + std::string(list) + "'"};
                // The piece from `from` up to, not including, the comma; for the fourth piece
                // `comma` is the text's size.
                v[i] = ParseNumber<double>(arg, list.substr(from, comma - from), -16.0, 16.0);
                from = comma + 1;
            }
            a.sample.dispersionRed = {v[0], v[1]};
            a.sample.dispersionBlue = {v[2], v[3]};
            // Set even for "0,0,0,0", so that this also demands colour; Run writes dispersion.csv
            // only when some amount is nonzero.
            dispersionChosen = true;
        } else if (arg == "--truth-scale") {
            // Only 2 or 3 are accepted; without this option truthScale stays at SampleOptions'
            // default of 1.
            a.sample.truthScale = ParseNumber<int>(arg, next(), 2, 3);
        } else if (arg == "--prefix") {
            const std::string_view p = next();
            // Rejects an empty prefix, "." and "..", and allows only ASCII letters, digits, '-',
            // '_' and '.', so a prefix can never contain a path separator.
            const bool ok = !p.empty() && p != "." && p != ".." &&
                            std::all_of(p.begin(), p.end(), [](char c) {
                                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                       (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
                            });
            if (!ok) throw BadArguments{"--prefix must be letters, digits, '-', '_' or '.'"};
            a.prefix = std::string(p);
        } else {
            // Any positional argument also ends up here, since every accepted form starts with an
            // option name.
            throw BadArguments{"unknown argument '" + std::string(arg) + "'"};
        }
    }
    if (!haveOut) throw BadArguments{"--out DIR is required"};
    // Applied after the loop so that --scene may follow or precede the other options: the planet
    // defaults to colour, the moon to grey.
    if (!colourChosen) a.sample.colour = a.sample.scene == SceneKind::Planet;
    // Must come after the colour default, so that a moon with --dispersion and no --colour is
    // rejected.
    if (dispersionChosen && !a.sample.colour) throw BadArguments{"--dispersion needs a colour sequence"};
    if (qualityChosen && a.format != Format::Divx) throw BadArguments{"--video-quality is for --format divx"};
    if (a.format == Format::Divx && (a.sample.width % 2 || a.sample.height % 2 || a.sample.width > 4094 ||
                                     a.sample.height > 4094))
        throw BadArguments{"--format divx needs an even width and height up to 4094"};
    if (a.sample.seeingMin > a.sample.seeingMax)
        throw BadArguments{"--seeing-min is larger than --seeing-max"};
    // Example: 320 × 240 allows a jitter of at most 60 pixels.
    if (a.sample.jitter > 0.25 * std::min(a.sample.width, a.sample.height))
        throw BadArguments{"--jitter is more than a quarter of the smaller frame side"};
    if (a.sample.truthScale > 1 && a.sample.distortion > 0.0)
        throw BadArguments{"--truth-scale does not go with --distortion"};
    // The fine picture of a frame is held twice (drawn, blurred) per worker thread.
    constexpr double kMostFinePoints = 64.0 * 1024 * 1024;
    // 1 without truthScale, else kSubsamples × truthScale fine points per frame pixel and axis,
    // e.g. 6 for --truth-scale 3.
    const double step = corvane::sample::FineGridStep(a.sample);
    // Computed in double because 16384² × 36 would overflow an int. Example: step 6 allows
    // 67108864 / 36 = 1864135 frame pixels, so 320 × 240 passes and 1920 × 1080 (2073600) is
    // rejected.
    if (a.sample.truthScale > 1 && static_cast<double>(a.sample.width) * a.sample.height * step * step > kMostFinePoints)
        throw BadArguments{"--truth-scale " + std::to_string(a.sample.truthScale) + " needs a smaller frame: at most " +
                           std::to_string(static_cast<long long>(kMostFinePoints / (step * step))) + " pixels"};
    // Keeps the warp well away from folding the picture, as SampleOptions asks; also enforces the
    // "up to a tenth of the scale" of the usage text.
    if (a.sample.distortion > 0.1 * a.sample.distortionScale)
        throw BadArguments{"--distortion is more than a tenth of --distortion-scale"};
    return a;
}

// Both PNG depths share ".png" and both AVI encodings share ".avi"; the final return is reached
// only for a value outside the enumeration.
const char* Extension(Format f) {
    switch (f) {
    case Format::Png8: return ".png";
    case Format::Png16: return ".png";
    case Format::Bmp: return ".bmp";
    case Format::Ser8:
    case Format::Ser16: return ".ser";
    case Format::Avi:
    case Format::Divx: return ".avi";
    }
    return "";
}

// Conversion buffers of one worker thread.
struct FrameBuffers {
    // Each worker keeps one set and reuses it for every frame it makes, so the image buffers are
    // resized rather than rebuilt per frame.
    RgbImage frame;
    corvane::Bitmap24 bitmap;
    corvane::Image48 wide;
};

// Writes one frame file (the video formats go through WriteContainer instead).
void WriteFrame(Format format, bool grey, const fs::path& path, FrameBuffers& b) {
    // `grey` reaches only the 8-bit PNG writer; 16-bit PNG and BMP frames are always written with
    // three channels. Run never passes a container format here, so those cases do nothing.
    switch (format) {
    case Format::Png8:
        corvane::sample::ToBitmap24(b.frame, b.bitmap);
        corvane::WritePng8(path, b.bitmap, grey, corvane::kPngFastCompression);
        break;
    case Format::Png16:
        corvane::sample::ToImage48(b.frame, b.wide);
        corvane::WritePng16(path, b.wide, b.wide.width(), b.wide.height(), "make-sample", corvane::kPngFastCompression);
        break;
    case Format::Bmp:
        corvane::sample::ToBitmap24(b.frame, b.bitmap);
        corvane::WriteBmp24(path, b.bitmap);
        break;
    case Format::Ser8:
    case Format::Ser16:
    case Format::Avi:
    case Format::Divx:
        break;
    }
}

// Fixed notation with exactly `decimals` digits after the point, e.g. FixedText(1.5, 6) gives
// "1.500000".
std::string FixedText(double v, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

// One row per frame in frame order; the whole file is built in memory and written in one go by
// Run.
std::string TruthCsv(const SampleSequence& sequence) {
    std::string csv = "frame,dx,dy,seeing\n";
    for (int k = 0; k < sequence.frameCount(); ++k) {
        const auto& t = sequence.truth(k);
        // Adding 0.0 turns a negative zero into positive zero, so a zero shift prints as
        // "0.000000" rather than "-0.000000"; seeing is left alone.
        csv += std::to_string(k) + "," + FixedText(t.dx + 0.0, 6) + "," + FixedText(t.dy + 0.0, 6) +
               "," + FixedText(t.seeing, 6) + "\n";
    }
    return csv;
}

// Where the red and blue channels lie against green, pixels, positive = right/down.
std::string DispersionCsv(const SampleOptions& o) {
    // Written only when some amount is nonzero (see Run), in the same sign convention as the
    // --dispersion option.
    return "channel,dx,dy\nred," + FixedText(o.dispersionRed.dx + 0.0, 6) + "," + FixedText(o.dispersionRed.dy + 0.0, 6) +
           "\nblue," + FixedText(o.dispersionBlue.dx + 0.0, 6) + "," + FixedText(o.dispersionBlue.dy + 0.0, 6) + "\n";
}

// The total true shift on a grid of frame 0's pixels, every kFieldStep pixels from 0.
constexpr int kFieldStep = 32;

// LocalField builds a new field on every call, so it is built once per frame here and kept for all
// that frame's grid points.
std::string TruthFieldCsv(const SampleSequence& sequence) {
    const SampleOptions& o = sequence.options();
    std::string csv = "frame,x,y,dx,dy\n";
    for (int k = 0; k < sequence.frameCount(); ++k) {
        // Zero for frame 0, so that frame's rows hold only its global shift.
        const corvane::sample::DistortionField field = sequence.LocalField(k);
        const auto& global = sequence.truth(k);
        const std::string frame = std::to_string(k) + ",";
        for (int y = 0; y < o.height; y += kFieldStep) {
            for (int x = 0; x < o.width; x += kFieldStep) {
                const auto local = field.At(x, y);
                csv += frame + std::to_string(x) + "," + std::to_string(y) + "," +
                       FixedText(global.dx + local.dx + 0.0, 6) + "," + FixedText(global.dy + local.dy + 0.0, 6) + "\n";
            }
        }
    }
    return csv;
}

// Zero-pads to at least 4 digits, or to the width of the largest frame number, so every name has
// the same length and sorts in frame order. Example: 50 frames give "frame_0007.png"; 100000
// frames give "frame_00007.png".
std::string FrameName(const std::string& prefix, int k, int frames, Format format) {
    const int digits = std::max(4, static_cast<int>(std::to_string(frames - 1).size()));
    std::string number = std::to_string(k);
    if (number.size() < static_cast<size_t>(digits))
        number.insert(0, static_cast<size_t>(digits) - number.size(), '0');
    return prefix + "_" + number + Extension(format);
}

// The formats that WriteContainer writes as one file rather than one file per frame.
bool IsContainer(Format f) {
    return f == Format::Ser8 || f == Format::Ser16 || f == Format::Avi || f == Format::Divx;
}

// The colour a Bayer sensor sees at (x, y): 0 red, 1 green, 2 blue.
int BayerChannel(const std::string& pattern, int x, int y) {
    // The 2 × 2 cell row by row: the pattern names the top row.
    const std::string cell = pattern == "RG" ? "RGGB" : pattern == "GR" ? "GRBG" : pattern == "GB" ? "GBRG" : "BGGR";
    // x and y are non-negative pixel coordinates, so % 2 is 0 or 1. Example: pattern "GB" gives
    // cell "GBRG"; (1, 1) reads index 3, 'G', green; (0, 1) reads index 2, 'R', red.
    const char at = cell[(y % 2) * 2 + (x % 2)];
    return at == 'R' ? 0 : at == 'G' ? 1 : 2;
}

// Writes every frame into one SER or AVI file, in frame order; frames are made two at a
// time on two threads.
void WriteContainer(const Arguments& a, const SampleSequence& sequence) {
    // The frames are written through exactly one of the three writers, chosen by the format.
    const int w = a.sample.width, h = a.sample.height;
    const bool grey = !a.sample.colour;
    // A mosaic is only made from colour frames; a grey sequence ignores --bayer.
    const bool mosaic = !a.bayer.empty() && !grey;
    std::unique_ptr<corvane::SerWriter> ser;
    std::unique_ptr<corvane::AviWriter> avi;
    std::unique_ptr<corvane::sample::DivxWriter> divx;
    if (a.format == Format::Divx) {
        // Every video is written at a fixed 30 frames per second.
        divx = std::make_unique<corvane::sample::DivxWriter>(a.out / (a.prefix + ".avi"), w, h, 30.0, a.videoQuality, grey);
    } else if (a.format == Format::Avi) {
        // The mosaic is passed to the writer's grey mode as well, which is how the AVI holds it as
        // Y800 frames.
        avi = std::make_unique<corvane::AviWriter>(a.out / (a.prefix + ".avi"), w, h, 30.0, grey || mosaic);
    } else {
        // The SER colour IDs: 0 mono, 8 to 11 the Bayer layouts RGGB, GRBG, GBRG and BGGR, and 100
        // RGB; the writer is told 8 or 16 bits per sample.
        const int code = mosaic ? (a.bayer == "RG" ? 8 : a.bayer == "GR" ? 9 : a.bayer == "GB" ? 10 : 11) : (grey ? 0 : 100);
        ser = std::make_unique<corvane::SerWriter>(a.out / (a.prefix + ".ser"), w, h, a.format == Format::Ser8 ? 8 : 16, code);
    }
    // Frames k and k + 1 are made at the same time into separate buffers, then written in order.
    FrameBuffers buffers[2];
    std::vector<uint16_t> samples;
    for (int k = 0; k < a.frames; k += 2) {
        std::thread second;
        // The thread captures k by reference; this works only because it is joined before k
        // changes.
        if (k + 1 < a.frames) second = std::thread([&] { sequence.MakeFrame(k + 1, buffers[1].frame); });
        sequence.MakeFrame(k, buffers[0].frame);
        if (second.joinable()) second.join();
        // With an odd frame count the last pass writes only buffers[0].
        for (int j = 0; j < 2 && k + j < a.frames; ++j) {
            FrameBuffers& b = buffers[j];
            if (divx) {
                // The DivX writer takes the float frame itself, so none of the conversions below
                // apply to it.
                divx->add(b.frame);
                continue;
            }
            if (avi) {
                corvane::sample::ToBitmap24(b.frame, b.bitmap);
                if (mosaic)
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            // The bitmap stores B, G, R, so channel c (0 red, 1 green, 2 blue)
                            // sits at p[2 − c].
                            uint8_t* p = b.bitmap.pixel(x, y);  // B, G, R
                            // The sensor's one sample goes into all three bytes, making the pixel
                            // grey, so the Y800 frame carries that value.
                            p[0] = p[1] = p[2] = p[2 - BayerChannel(a.bayer, x, y)];
                        }
                avi->add(b.bitmap);
                continue;
            }
            // 16-bit levels use × 257 so that 255 maps to exactly 65535.
            const bool deep = a.format == Format::Ser16;
            const int channels = (!grey && !mosaic) ? 3 : 1;
            samples.resize(static_cast<size_t>(w) * h * channels);
            for (int y = 0; y < h; ++y) {
                const float* row = b.frame.row(y);
                for (int x = 0; x < w; ++x) {
                    // Clamps and then rounds: 127.6 becomes 128 at 8 bits, and 127.6 × 257 =
                    // 32793.2 becomes 32793 at 16 bits.
                    auto level = [&](float v) {
                        const double clamped = std::clamp(static_cast<double>(v), 0.0, 255.0);
                        return static_cast<uint16_t>(std::lround(deep ? clamped * 257.0 : clamped));
                    };
                    // Interleaved, row-major from the top: `channels` samples per pixel.
                    const size_t at = (static_cast<size_t>(y) * w + x) * channels;
                    if (channels == 3) {
                        for (int ch = 0; ch < 3; ++ch) samples[at + ch] = level(row[x * 3 + ch]);
                    } else {
                        // Grey frames have R = G = B, so green stands for all three; a mosaic
                        // takes the one channel the Bayer cell assigns to (x, y).
                        samples[at] = level(row[x * 3 + (mosaic ? BayerChannel(a.bayer, x, y) : 1)]);
                    }
                }
            }
            // One frame of w × h × channels samples, at the depth and colour ID given to the
            // writer.
            ser->add(samples.data());
        }
    }
    // Each frame has been added by now, so the writers can finish their files.
    if (ser) ser->close();
    if (avi) avi->close();
    if (divx) divx->close();
}

// Writes the frames, then every truth file, then prints one summary line; any exception it lets
// through is reported by main.
int Run(const Arguments& a) {
    const auto started = std::chrono::steady_clock::now();
    // Does nothing if the folder already exists; a failure throws
    // std::filesystem::filesystem_error, which main reports.
    fs::create_directories(a.out);
    const SampleSequence sequence(a.sample, a.frames);
    if (IsContainer(a.format)) {
        WriteContainer(a, sequence);
    } else {

    // Frames are independent: two workers take the next frame number in turn.
    std::atomic<int> nextFrame{0};
    // Only the first exception is kept. Setting nextFrame to the frame count makes the next fetch
    // of every worker end its loop, so work stops after the frames already started.
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        FrameBuffers buffers;
        for (int k = nextFrame++; k < a.frames; k = nextFrame++) {
            try {
                sequence.MakeFrame(k, buffers.frame);
                const fs::path path = a.out / FrameName(a.prefix, k, a.frames, a.format);
                WriteFrame(a.format, !a.sample.colour, path, buffers);
            } catch (...) {
                std::lock_guard lock(failureLock);
                if (!failure) failure = std::current_exception();
                nextFrame = a.frames;
            }
        }
    };
    // hardware_concurrency may return 0, so the clamp gives 1 or 2. The main thread counts as one
    // worker, which bounds the fine pictures held at once (see the limit in Parse).
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
    std::vector<std::thread> workers;
    // A second thread is started only with at least two frames.
    for (unsigned t = 1; t < threads && static_cast<int>(t) < a.frames; ++t) workers.emplace_back(work);
    work();
    for (auto& w : workers) w.join();
    // Rethrown only after every worker has been joined, so no thread is still running.
    if (failure) std::rethrow_exception(failure);
    }

    // Written only after every frame succeeded; a failure above leaves no truth files from this
    // run.
    const std::string csv = TruthCsv(sequence);
    corvane::WriteFileAtomically(a.out / "truth.csv",
                                 std::span(reinterpret_cast<const uint8_t*>(csv.data()), csv.size()));
    // Tests the values, not whether --dispersion was given, so "0,0,0,0" writes no dispersion.csv.
    const bool dispersed = a.sample.dispersionRed.dx != 0.0 || a.sample.dispersionRed.dy != 0.0 ||
                           a.sample.dispersionBlue.dx != 0.0 || a.sample.dispersionBlue.dy != 0.0;
    if (dispersed) {
        const std::string text = DispersionCsv(a.sample);
        corvane::WriteFileAtomically(a.out / "dispersion.csv",
                                     std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    if (a.sample.distortion > 0.0) {
        const std::string field = TruthFieldCsv(sequence);
        corvane::WriteFileAtomically(a.out / "truth-field.csv",
                                     std::span(reinterpret_cast<const uint8_t*>(field.data()), field.size()));
    }
    {
        FrameBuffers truth;
        // One cell per frame pixel: frame 0's sharp scene at frame size, averaged over each
        // pixel's area when truthScale is above 1.
        corvane::sample::RenderTruthCells(sequence, 1, a.sample.width, a.sample.height, truth.frame);
        corvane::sample::ToImage48(truth.frame, truth.wide);
        corvane::WritePng16(a.out / "truth.png", truth.wide, a.sample.width, a.sample.height, "make-sample");
    }
    std::string fineTruth;
    if (const int n = a.sample.truthScale; n > 1) {
        fineTruth = "truth-" + std::to_string(n) + "x.png";
        // The drizzle grid of factor n: round(side × n) − 1 cells, e.g. 320 × 240 with n = 2 gives
        // 639 × 479.
        const int w = n * a.sample.width - 1, h = n * a.sample.height - 1;
        FrameBuffers truth;
        corvane::sample::RenderTruthCells(sequence, n, w, h, truth.frame);
        corvane::sample::ToImage48(truth.frame, truth.wide);
        corvane::WritePng16(a.out / fineTruth, truth.wide, w, h, "make-sample");
    }

    const auto& truths = sequence.truths();
    // The frame count is at least 1, so `best` points at an element; on ties min_element keeps the
    // earliest frame.
    const auto best = std::min_element(truths.begin(), truths.end(),
                                       [](const auto& l, const auto& r) { return l.seeing < r.seeing; });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Indexed by the Format enumerator's value, so the order must match the enumeration.
    static const char* const kFormatNames[] = {"png", "png16", "bmp", "ser", "ser16", "avi", "divx"};
    std::printf("make-sample: wrote %d %s frames of %dx%d (%s), truth.csv%s%s%s and truth.png to %s; "
                "sharpest frame %d (seeing %s); %s s\n",
                a.frames, a.sample.colour ? "colour" : "grey", a.sample.width, a.sample.height,
                kFormatNames[static_cast<int>(a.format)], a.sample.distortion > 0.0 ? ", truth-field.csv" : "",
                dispersed ? ", dispersion.csv" : "",
                fineTruth.empty() ? "" : (", " + fineTruth).c_str(),
                a.out.string().c_str(),
                static_cast<int>(best - truths.begin()), FixedText(best->seeing, 2).c_str(),
                FixedText(seconds, 2).c_str());
    return 0;
}

}  // namespace

// Exit status: 2 for bad arguments, 0 for --help or success, 1 for a failure while writing.
int main(int argc, char** argv) {
    std::optional<Arguments> arguments;
    try {
        arguments = Parse(argc, argv);
    } catch (const BadArguments& e) {
        // The reason comes first, then the full usage text, both on stderr.
        std::fprintf(stderr, "make-sample: %s\n\n%s", e.text.c_str(), kUsage);
        return 2;
    }
    if (!arguments) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        return Run(*arguments);
    } catch (const corvane::Failure& e) {
        std::fprintf(stderr, "make-sample: %s: %s\n", e.title().c_str(), e.text().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-sample: %s\n", e.what());
    }
    return 1;
}
