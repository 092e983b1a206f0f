/*
 * Reads and writes two-dimensional FITS images made of 80-byte cards in 2880-byte blocks. Reading
 * parses the header cards up to END, then decodes the big-endian samples, bottom row first, into a
 * float plane with BZERO added. ReadFitsFrame turns that plane into FloatFrame plus a grey bitmap
 * stretched between the smallest and largest sample. Writing takes the stack planes, the 16-bit
 * result or special calibration data, and writes one file per channel (_R/_G/_B in colour) through
 * WriteFileAtomically. Each file gets a header, rows bottom first, and zero padding up to a whole
 * block.
 */
#include "input/FitsFile.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>
#include <system_error>

#include "input/ImageLimits.h"
#include "state/AtomicFile.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/Rounding.h"
#include "state/TextUtil.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr size_t kCard = 80;
constexpr size_t kBlock = 2880;
// 2880 / 80 = 36 cards fill one block.
constexpr size_t kCardsPerBlock = kBlock / kCard;
constexpr size_t kValueEnd = 30;  // values end in column 30

constexpr const char* kFormatTitle = "Fits format error";
constexpr const char* kNotSavedTitle = "FIT not SAVED";
constexpr const char* kSaveError = "An error occured during fitsave";

// The value of a card: after the first "=" up to column 30, trailing blanks removed.
std::string_view CardValue(std::string_view card) {
    const size_t eq = card.find('=');
    // Without "=", or with "=" at index 29 or later, the value is empty, and CardInt then gives 0.
    if (eq == std::string_view::npos || eq + 1 >= kValueEnd) return {};
    std::string_view v = card.substr(eq + 1, kValueEnd - (eq + 1));
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
}

int CardInt(std::string_view card) {
    int v = 0;
    // A card with no readable integer sets its field to 0.
    return ParseInt(CardValue(card), v) ? v : 0;
}

// BZERO takes "." or "," as its decimal separator, whatever the locale. A value with
// both, or one that does not parse to a finite number, counts as 0.
double CardBzero(std::string_view card) {
    std::string v(CardValue(card));
    const bool dot = v.find('.') != std::string::npos, comma = v.find(',') != std::string::npos;
    if (dot && comma) return 0;
    // With one separator only, "1,5" becomes "1.5" and parses as 1.5.
    std::replace(v.begin(), v.end(), ',', '.');
    double out = 0;
    if (!ParseNumber(v, out) || !std::isfinite(out)) return 0;
    return out;
}

// Sign-extends through int16, e.g. bytes 0xFF 0xFE give −2.
int32_t Be16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1])); }
uint32_t Be32u(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// NaN gives 0; ±infinity and values beyond the float range are clamped to ±FLT_MAX.
float ToFloat(double v) {
    if (std::isnan(v)) return 0.0f;
    return static_cast<float>(std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

// Nearest integer in the int32 range; NaN gives 0.
int32_t SaturatedRound(double v) {
    if (std::isnan(v)) return 0;
    // RoundEven rounds ties to even, so 2.5 gives 2 and −3.5 gives −4.
    v = RoundEven(v);
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

std::string FileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

FitsHeader ParseFitsHeader(const uint8_t* data, size_t size) {
    FitsHeader h;
    const size_t cards = size / kCard;
    for (size_t i = 0; i < cards; ++i) {
        const std::string_view card(reinterpret_cast<const char*>(data) + i * kCard, kCard);
        if (card.starts_with("END")) {
            h.hasEnd = true;
            // Data start at the block after the one holding END, e.g. END as card 40 gives 40 / 36
            // + 1 = 2 blocks, offset 5760.
            h.dataOffset = (i / kCardsPerBlock + 1) * kBlock;
            return h;
        }
        // A later card with the same keyword overwrites an earlier one. Missing keywords keep the
        // FitsHeader defaults.
        if (card.starts_with("NAXIS1")) h.naxis1 = CardInt(card);
        else if (card.starts_with("NAXIS2")) h.naxis2 = CardInt(card);
        else if (card.starts_with("BITPIX")) h.bitpix = CardInt(card);
        else if (card.starts_with("BZERO ")) h.bzero = CardBzero(card);
        else if (card.starts_with("CALSCALE")) h.calibrationScale = CardInt(card);
    }
    // Without END, hasEnd stays false and no bytes are left after the offset, so any non-empty
    // image fails the length check in DecodeFitsImage.
    h.dataOffset = size;
    return h;
}

FitsImage DecodeFitsImage(const uint8_t* data, size_t size, bool allowBitpix8, const std::string& name) {
    const FitsHeader h = ParseFitsHeader(data, size);
    const int bitpix = h.bitpix;
    // BITPIX 8 is accepted only when the caller allows it; any other value, such as −64, is
    // refused.
    if (!(bitpix == 16 || bitpix == 32 || bitpix == -32 || (bitpix == 8 && allowBitpix8)))
        throw Failure(kFormatTitle, "Unsupported fits format");
    CheckImageSize(h.naxis1, h.naxis2, kFormatTitle, name);

    // |BITPIX| / 8 bytes per sample: 2 for 16, 4 for 32 and −32.
    const size_t sampleBytes = static_cast<size_t>(std::abs(bitpix) / 8);
    const size_t rowBytes = static_cast<size_t>(h.naxis1) * sampleBytes;
    const size_t dataBytes = rowBytes * static_cast<size_t>(h.naxis2);
    // Checks the offset first so that size − dataOffset cannot underflow.
    if (h.dataOffset > size || size - h.dataOffset < dataBytes)
        throw Failure(kFormatTitle, "The fits file " + name + " ends before its image data (" +
                                        std::to_string(h.naxis1) + "x" + std::to_string(h.naxis2) + ", BITPIX " +
                                        std::to_string(bitpix) + ")");

    FitsImage img;
    img.storedWidth = h.naxis1;
    // Only the width is capped here; rowBytes still uses NAXIS1, so each row step skips the unread
    // columns. Rows are cut later by ReadFitsFrame.
    img.width = std::min(h.naxis1, MaxFrameSide);
    img.height = h.naxis2;
    img.bitpix = bitpix;
    img.bzero = h.bzero;
    img.calibrationScale = h.calibrationScale;
    img.data.resize(img.width, img.height);
    const uint8_t* row = data + h.dataOffset;
    size_t finite = 0;  // float samples that are numbers
    // The first stored row is the bottom row of the image.
    for (int y = img.height - 1; y >= 0; --y, row += rowBytes) {
        const uint8_t* p = row;
        for (int x = 0; x < img.width; ++x, p += sampleBytes) {
            double v;
            switch (bitpix) {
                case 8: v = p[0]; break;
                case 16: v = Be16(p); break;
                // The 32 bits are read as a signed two's-complement integer.
                case 32: v = static_cast<int32_t>(Be32u(p)); break;
                default: {
                    float f;
                    const uint32_t bits = Be32u(p);
                    std::memcpy(&f, &bits, sizeof f);
                    // A NaN (FITS's blank) or infinite sample counts as 0.
                    v = std::isfinite(f) ? RoundEven(f) : 0.0;
                    finite += std::isfinite(f);
                }
            }
            // The plane is indexed [x][y] with y = 0 as the top row.
            img.data[x][y] = ToFloat(v + h.bzero);
        }
    }
    // A picture of blanks only would stack to black without a word.
    if (bitpix == -32 && finite == 0)
        throw Failure(kFormatTitle, "The fits file " + name + " holds no number: every sample is NaN or infinite");
    return img;
}

FitsImage ReadFitsImage(const fs::path& path, bool allowBitpix8) {
    const std::string bytes = ReadWholeFile(path);
    return DecodeFitsImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), allowBitpix8,
                           path.filename().string());
}

int FitsChannelFromName(const std::string& path) {
    // The tags are searched anywhere in the lower-cased file name, in the order red, green, blue,
    // luminance, e.g. "m42.Blue.fit" gives 2.
    const std::string name = ToLower(FileNameOf(path));
    static const char* const tags[] = {".red", ".green", ".blue", ".luminance"};
    for (int c = 0; c < 4; ++c)
        if (name.find(tags[c]) != std::string::npos) return c;
    return -1;
}

FitsGreyView MakeFitsGreyView(const FitsImage& img, int rows) {
    FitsGreyView view;
    rows = std::min(rows, img.height);
    if (img.width <= 0 || rows <= 0) return view;
    // The range covers only the first `rows` rows; lower rows are mapped with the same range and
    // clamped to 0..255.
    double lo = img.data[0][0], hi = lo;
    for (int x = 0; x < img.width; ++x)
        for (int y = 0; y < rows; ++y) {
            lo = std::min<double>(lo, img.data[x][y]);
            hi = std::max<double>(hi, img.data[x][y]);
        }
    view.min = SaturatedRound(lo);
    view.max = SaturatedRound(hi);
    view.bitmap.resize(img.width, img.height);
    const double range = static_cast<double>(view.max) - view.min + 1;
    for (int y = 0; y < img.height; ++y) {
        uint8_t* p = view.bitmap.row(y);
        for (int x = 0; x < img.width; ++x, p += 3) {
            // Worked example: min 100 and max 355 give a range of 256, so a sample of 228 maps to
            // 128 / 256 · 255 = 127.5, which rounds to 128.
            const double level = RoundEven((img.data[x][y] - static_cast<double>(view.min)) / range * 255);
            p[0] = p[1] = p[2] = static_cast<uint8_t>(std::clamp(level, 0.0, 255.0));
        }
    }
    view.sampleInfo = std::to_string(img.bitpix) + "bits, lo:" + std::to_string(view.min) + " hi:" +
                      std::to_string(view.max);
    return view;
}

bool ReadFitsFrame(Context& ctx, int frame) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    // at() throws std::out_of_range for a frame outside the table.
    const std::string& name = s.FrameNameTable.at(static_cast<size_t>(frame));
    std::error_code ec;
    // A missing file, or an error while checking, gives false; DecodeFrame turns that into a
    // "Missing file" failure.
    if (!fs::exists(name, ec)) return false;
    FitsImage img = ReadFitsImage(name, true);

    // Stacking works on at most MaxFrameSide rows; the decoder cuts the bitmap to match.
    const int rows = std::min(img.height, MaxFrameSide);
    FitsGreyView view = MakeFitsGreyView(img, rows);

    T2d_Varray samples;
    // At full height the plane is moved. Otherwise each column copies its first `rows` samples,
    // since the plane is stored column by column.
    if (rows == img.height) {
        samples = std::move(img.data);
    } else {
        samples.resize(img.width, rows);
        for (int x = 0; x < img.width; ++x) std::copy_n(img.data[x], rows, samples[x]);
    }

    s.FloatFrame = std::move(samples);
    s.FrameBitmap = std::move(view.bitmap);
    s.lastDecodedSize[static_cast<size_t>(SourceKind::Fits)] = {img.width, img.height};
    s.sampleMin = view.min;
    s.sampleMax = view.max;
    s.sampleInfo = std::move(view.sampleInfo);
    s.fitsBitpix = img.bitpix;

    int channel = ChannelFromName(name);
    if (channel == -1) channel = FitsChannelFromName(name);
    if (channel == 3) {
        c.LumiChannelUse.visible = c.LumiChannelUse.enabled = true;
        c.LRGB.checked = c.LRGB2.checked = true;
    }
    // Item 0 leaves stretchIntensity as it was.
    if (c.Fittifstretch.itemIndex == 1) s.stretchIntensity = true;
    else if (c.Fittifstretch.itemIndex == 2) s.stretchIntensity = false;
    return true;
}

// ---------------------------------------------------------------- writing

namespace {

// "KEYWORD =" followed by the value right-justified to end in column 30.
std::string ValueCard(std::string_view keyword, std::string_view value) {
    std::string card(keyword);
    // The keyword includes its "=". E.g. "BITPIX  =" (9 characters) plus "16" gets 19 blanks
    // between them, so the value ends in column 30. A longer value gets no blanks, and the card is
    // cut at 80.
    if (card.size() + value.size() < kValueEnd) card.append(kValueEnd - card.size() - value.size(), ' ');
    card += value;
    card.resize(kCard, ' ');
    return card;
}

std::string TextCard(std::string_view text) {
    // Text longer than one card is cut at 80 characters.
    std::string card(text.substr(0, kCard));
    card.resize(kCard, ' ');
    return card;
}

std::string Header(int bitpix, int width, int height, int bzero, bool special) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[64], time[64];
    // The date is day/month/two-digit year, in local time.
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", local.tm_mday, local.tm_mon + 1, local.tm_year % 100);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    std::string h;
    h += ValueCard("SIMPLE  =", "T");
    h += ValueCard("BITPIX  =", std::to_string(bitpix));
    h += ValueCard("NAXIS   =", "2");
    h += ValueCard("NAXIS1  =", std::to_string(width));
    h += ValueCard("NAXIS2  =", std::to_string(height));
    h += ValueCard("BSCALE  =", "1");
    h += ValueCard("BZERO   =", std::to_string(bzero));
    h += ValueCard("BYTESWAP=", "T");
    h += TextCard(std::string("DATE-OBS= '") + date + "'");
    h += TextCard(std::string("TIME-OBS= '") + time + "'");
    // The texts of the observation record; we start from an empty one.
    h += TextCard("OBJECT  = ''");
    h += TextCard("INSTRUME= ''");
    h += TextCard("EXPOSURE= ''");
    h += TextCard("OBSERVER= ''");
    h += TextCard("COMMENT = CORVANE V5.0");
    h += TextCard("COMMENT = ");
    // Special data are stored at 128 times their value: the card lets a calibration
    // loader take them as they are whichever FITS type it was asked for.
    if (special) h += ValueCard("CALSCALE=", std::to_string(kSpecialScale));
    h += TextCard("END");
    // Blanks pad the header to whole blocks; 17 cards are 1360 bytes, padded to 2880.
    h.resize((h.size() + kBlock - 1) / kBlock * kBlock, ' ');
    return h;
}

void PutBe16(uint8_t* p, int32_t v) {
    // Stores the low 16 bits in two's complement, big-endian, so −32768 is written as 0x80 0x00.
    const auto u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u >> 8);
    p[1] = static_cast<uint8_t>(u);
}

void PutBe32(uint8_t* p, uint32_t u) {
    p[0] = static_cast<uint8_t>(u >> 24);
    p[1] = static_cast<uint8_t>(u >> 16);
    p[2] = static_cast<uint8_t>(u >> 8);
    p[3] = static_cast<uint8_t>(u);
}

int32_t ClampInt16(int32_t v) { return std::clamp<int32_t>(v, -32768, 32767); }

struct WriteInterrupted {};  // a write failed after the file was created

}  // namespace

std::vector<fs::path> WriteFits(Context& ctx, const std::string& path, FitsSource source, int bitpix,
                                const FitsWriteOptions& options) {
    ProcessingState& s = ctx.state;
    // A dark frame is always written as special data.
    if (options.darkFrame) source = FitsSource::Special;
    if (bitpix != 16 && bitpix != 32 && bitpix != -32)
        throw Failure(kNotSavedTitle, "Unsupported FITS format: BITPIX " + std::to_string(bitpix));
    if (source == FitsSource::Result16 && bitpix != 16)
        throw Failure(kNotSavedTitle, "The 16-bit result is saved as 16-bit FITS only");

    // The region of interest is clamped into the frame with right ≥ left and bottom ≥ top, so
    // width and height are never negative.
    const int frameW = s.workWidth, frameH = s.workHeight;
    int left = 0, top = 0, right = frameW, bottom = frameH;
    if (s.roiActive) {
        left = std::clamp(s.roiLeft, 0, frameW);
        top = std::clamp(s.roiTop, 0, frameH);
        right = std::clamp(s.roiRight, left, frameW);
        bottom = std::clamp(s.roiBottom, top, frameH);
    }
    const int width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0) throw Failure(kNotSavedTitle, "There is no image area to save");

    const bool colour = ctx.controls.Colourstack.checked;
    std::vector<int> channels = colour ? std::vector<int>{0, 1, 2} : std::vector<int>{1};
    // Every channel is checked before any file is written, so one missing plane means nothing is
    // saved.
    for (int ch : channels) {
        const bool fits = source == FitsSource::Result16
                              ? s.resultImage16.width() >= frameW && s.resultImage16.height() >= frameH
                              : s.stackSum[ch].columns() >= frameW && s.stackSum[ch].rows() >= frameH;
        if (!fits) throw Failure(kNotSavedTitle, "There is no image to save");
    }

    // The common scale of the stack planes over the whole frame.
    double min = 0, c = 1;
    if (source == FitsSource::StackPlanes) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (int ch : channels)
            for (int x = 0; x < frameW; ++x) {
                const float* col = s.stackSum[ch][x];
                for (int y = 0; y < frameH; ++y) {
                    lo = std::min<double>(lo, col[y]);
                    hi = std::max<double>(hi, col[y]);
                }
            }
        min = lo;
        // The span is 1.1 times the sample range, so (v − min) / c runs from 0 to about 0.909;
        // e.g. lo 0 and hi 100 give c = 110.
        c = (hi - lo) * 1.1;
        // A flat or non-finite range gets a tiny c instead of dividing by zero.
        if (c == 0 || !std::isfinite(c)) c = 0.000001;
    }
    // Special data load back exactly with BZERO 0, so it never carries the 16-bit offset.
    const int bzero = bitpix == 16 && source != FitsSource::Special ? 32768 : 0;

    fs::path base(path), extension;
    // A dark frame keeps the caller's extension; other files get ".fitc" for special data, else
    // ".fit".
    if (options.darkFrame) {
        extension = base.extension();
        base.replace_extension();
    } else {
        base.replace_extension();
        extension = source == FitsSource::Special ? ".fitc" : ".fit";
    }
    static const char* const suffixes[] = {"_R", "_G", "_B"};

    const size_t sampleBytes = static_cast<size_t>(std::abs(bitpix) / 8);
    std::vector<uint8_t> rowBytes(static_cast<size_t>(width) * sampleBytes);
    std::vector<fs::path> written;
    for (int ch : channels) {
        fs::path file = base;
        // The suffix goes before the extension, e.g. "stack.fit" becomes "stack_R.fit".
        if (colour) file += suffixes[ch];
        file += extension;
        std::error_code ec;
        // Declining skips only this channel's file; the other channels are still offered.
        if (options.askOverwrite && fs::exists(file, ec) &&
            ctx.Ask({"File exists", " Overwrite existing file ( " + file.string() + " ) ?", kYes | kNo, {}, false, kYes})
                    .button != kYes)
            continue;

        auto sample = [&](int x, int y) -> double {
            if (source == FitsSource::Result16) return s.resultImage16.pixel(x, y)[ch];
            return s.stackSum[ch][x][y];
        };
        auto encodeRow = [&](int y) {
            uint8_t* p = rowBytes.data();
            for (int x = left; x < right; ++x, p += sampleBytes) {
                const double v = sample(x, y);
                if (source == FitsSource::Result16) {
                    // The 16-bit result sample minus 32768, stored as int16.
                    PutBe16(p, static_cast<int32_t>(v) - 32768);
                } else if (source == FitsSource::Special) {
                    // Special data are scaled by kSpecialScale: kept as a float for −32, otherwise
                    // rounded and, for 16-bit, clamped to the int16 range.
                    if (bitpix == -32) {
                        float f = static_cast<float>(v);
                        f *= static_cast<float>(kSpecialScale);
                        uint32_t bits;
                        std::memcpy(&bits, &f, sizeof bits);
                        PutBe32(p, bits);
                    } else if (bitpix == 32) {
                        PutBe32(p, static_cast<uint32_t>(SaturatedRound(v * kSpecialScale)));
                    } else {
                        PutBe16(p, ClampInt16(SaturatedRound(v * kSpecialScale)));
                    }
                } else if (bitpix == 16) {
                    // Centres the scaled value on zero: v = min gives −32767.5, which rounds to
                    // −32768, and v = hi gives about 26810.
                    PutBe16(p, ClampInt16(SaturatedRound(((v - min) / c - 0.5) * 65535)));
                } else if (bitpix == 32) {
                    // The value stays below 0.91, so the scaled result fits in int32.
                    PutBe32(p, static_cast<uint32_t>(SaturatedRound((v - min) / c * 2147483645.0)));
                } else {
                    const float f = ToFloat((v - min) / c * 10000000.0);
                    uint32_t bits;
                    std::memcpy(&bits, &f, sizeof bits);
                    PutBe32(p, bits);
                }
            }
        };

        // Becomes true once the writer callback runs, i.e. once the file was created.
        bool opened = false;
        std::string reason;  // the system's word for a failed write (a full disk, say)
        try {
            WriteFileAtomically(file, [&](std::FILE* f) {
                opened = true;
                const std::string header = Header(bitpix, width, height, bzero, source == FitsSource::Special);
                auto interrupted = [&] {
                    // errno is read right after the failed fwrite, before anything else can change
                    // it.
                    reason = std::strerror(errno);
                    return WriteInterrupted{};
                };
                if (std::fwrite(header.data(), 1, header.size(), f) != header.size()) throw interrupted();
                // Rows are written bottom first, the order the reader expects.
                for (int y = bottom - 1; y >= top; --y) {
                    encodeRow(y);
                    if (std::fwrite(rowBytes.data(), 1, rowBytes.size(), f) != rowBytes.size())
                        throw interrupted();
                }
                const size_t dataBytes = rowBytes.size() * static_cast<size_t>(height);
                // Zero bytes fill the last block, e.g. 100 × 100 16-bit samples are 20000 bytes,
                // 2720 into the last block, so 160 bytes are added.
                const std::vector<uint8_t> padding((kBlock - dataBytes % kBlock) % kBlock, 0);
                if (!padding.empty() && std::fwrite(padding.data(), 1, padding.size(), f) != padding.size())
                    throw interrupted();
            });
            written.push_back(file);
        } catch (const WriteInterrupted&) {
            // The previous file, if any, is still in place; try the next channel.
            ctx.host.message(kNotSavedTitle, std::string(kSaveError) + ": " + reason);
        } catch (const Failure& f) {
            // After the file was created, a Failure is reported and the next channel is still
            // tried.
            ctx.host.message(kNotSavedTitle, std::string(kSaveError) + ": " + f.text());
            if (!opened) break;  // the file could not be created: no further channels
        }
    }
    // Only files written in full are listed; skipped and failed channels are absent.
    return written;
}

}  // namespace corvane
