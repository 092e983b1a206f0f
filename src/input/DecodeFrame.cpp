/*
 * Loads frame i of the current source into FrameBitmap and, for some kinds, WideFrame or
 * FloatFrame, then cuts it to MaxFrameSide and applies the preview filters. DecodeFrame dispatches
 * by kind: video and SER go to their own readers, while stills go through ReadStill and then
 * TellChannel. ReadStill either takes over a ReadAhead filled earlier by ReadFrameAhead, or reads
 * the file itself. ReadFrameAhead sees the state only as const and writes into the ReadAhead
 * alone. The buffers swapped back go to the next read-ahead. TryDecodeFrame turns a Failure into a
 * host message and false.
 */
#include "input/DecodeFrame.h"

#include <algorithm>
#include <cstring>

#include "input/BmpFile.h"
#include "input/FitsFile.h"
#include "input/JpegFile.h"
#include "input/PngFile.h"
#include "input/PreviewFilters.h"
#include "input/RawFile.h"
#include "input/SerFile.h"
#include "input/SourceReaders.h"
#include "input/TiffFile.h"
#include "input/VideoSelection.h"
#include "state/Context.h"
#include "state/Failure.h"

namespace corvane {

namespace {

// Used only for the "not available" failure text; a value outside the switch gives "unknown".
const char* KindName(SourceKind kind) {
    switch (kind) {
        case SourceKind::Video: return "video";
        case SourceKind::Bitmap: return "BMP";
        case SourceKind::Fits: return "FITS";
        case SourceKind::Jpeg: return "JPEG";
        case SourceKind::Tiff: return "TIFF";
        case SourceKind::Png: return "PNG";
        case SourceKind::Ser: return "SER";
        case SourceKind::Raw: return "RAW";
    }
    return "unknown";
}

// Keeps the top-left MaxFrameSide × MaxFrameSide part of the bitmap.
void CutToMaxSide(Bitmap24& bmp) {
    // A frame within the limit on both sides returns without any copy.
    if (bmp.width() <= MaxFrameSide && bmp.height() <= MaxFrameSide) return;
    const int w = std::min(bmp.width(), MaxFrameSide), h = std::min(bmp.height(), MaxFrameSide);
    Bitmap24 cut(w, h);
    // Copying cut.stride() bytes truncates each source row at w pixels, and rows from h on are
    // never read. For a frame twice MaxFrameSide wide, the right half of every row is dropped.
    for (int y = 0; y < h; ++y) std::memcpy(cut.row(y), bmp.row(y), cut.stride());
    bmp = std::move(cut);
}

void CutToMaxSide(Image48& img) {
    // The wide frame carries one spare row and column.
    if (img.width() <= MaxFrameSide + 1 && img.height() <= MaxFrameSide + 1) return;
    const int w = std::min(img.width(), MaxFrameSide + 1), h = std::min(img.height(), MaxFrameSide + 1);
    Image48 cut(w, h);
    // Copies w pixels of three 16-bit samples per row, so columns past w are dropped, like the
    // bitmap version.
    for (int y = 0; y < h; ++y) std::memcpy(cut.row(y), img.row(y), static_cast<size_t>(w) * 3 * sizeof(uint16_t));
    img = std::move(cut);
}

void ReadStill(Context& ctx, int i, ReadAhead* ahead) {
    ProcessingState& s = ctx.state;
    const std::string& name = s.FrameNameTable[i];
    // A reference to this kind's slot in lastDecodedSize; both the read-ahead path and the file
    // path update it.
    ProcessingState::Size& size = s.lastDecodedSize[static_cast<size_t>(s.sourceKind)];
    // A read-ahead counts only when it holds exactly frame i; otherwise the file is read again and
    // the ahead buffers stay as they are.
    if (ahead && ahead->frame == i) {
        // Swapping hands the previous buffers back for the next read ahead.
        std::swap(s.FrameBitmap, ahead->bitmap);
        // A TIFF frame always fills the wide frame; the others only when 16-bit.
        if (ahead->wide16 || s.sourceKind == SourceKind::Tiff) std::swap(s.WideFrame, ahead->wide);
        // wide16 is taken even when WideFrame was not swapped, so an 8-bit BMP/JPEG/PNG frame
        // clears it.
        s.wide16 = ahead->wide16;
        // A RAW frame also hands over the largest sample and pattern that the read-ahead kept.
        if (s.sourceKind == SourceKind::Raw) TakeRawFrame(ctx, ahead->rawHighest, ahead->rawPattern);
        // Marks the read-ahead empty, so the same frame cannot be taken over twice.
        ahead->frame = -1;
        size.width = s.FrameBitmap.width();
        size.height = s.FrameBitmap.height();
        return;
    }
    switch (s.sourceKind) {
        case SourceKind::Bitmap:
            ReadBmp(name, s.FrameBitmap);
            break;
        case SourceKind::Jpeg:
            ReadJpeg(name, s.FrameBitmap);
            break;
        case SourceKind::Fits:
            // The reader leaves everything alone for a missing file; frame i must not be
            // taken for the previous one.
            if (!ReadFitsFrame(ctx, i)) throw Failure("Missing file", "non existing file :" + name);
            break;
        case SourceKind::Png: {
            // ReadPng can fill WideFrame, but it is cut only for a 16-bit file, where wide16 says
            // it holds the frame.
            PngInfo info = ReadPng(name, s.FrameBitmap, &s.WideFrame);
            s.wide16 = info.bitDepth == 16;
            if (s.wide16) CutToMaxSide(s.WideFrame);
            break;
        }
        case SourceKind::Tiff: {
            // Stacking reads every TIFF frame from the wide frame; 16-bit grey frames are
            // shown stretched to their own largest sample when the stretch is on.
            const TiffInfo info = ReadTiff(name, s.FrameBitmap, &s.WideFrame, s.stretchIntensity);
            s.wide16 = info.wide();
            // Unlike PNG, every TIFF cuts its wide frame, matching the swap rule above.
            CutToMaxSide(s.WideFrame);
            break;
        }
        case SourceKind::Raw:
            ReadRawFrame(ctx, i);
            CutToMaxSide(s.WideFrame);
            break;
        // Video and SER are handled in DecodeFrame and never reach here; any other kind fails with
        // its kind name in the text.
        default:
            throw Failure("File error", std::string("Reading ") + KindName(s.sourceKind) +
                                            " frames is not available in this version");
    }
    // These are the decoded sizes, taken before DecodeFrame cuts the bitmap to MaxFrameSide.
    size.width = s.FrameBitmap.width();
    size.height = s.FrameBitmap.height();
}

// The colour channel of frame i: from a "_R/_G/_B/_L" name suffix, else from the
// frame's channel tag; either switches colour processing on.
void TellChannel(Context& ctx, int i) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    // The name suffix is tried first; FITS then also tries its own name tags such as ".red".
    int channel = ChannelFromName(s.FrameNameTable[i]);
    if (channel == -1 && s.sourceKind == SourceKind::Fits) channel = FitsChannelFromName(s.FrameNameTable[i]);
    s.channelKnown = channel != -1;
    if (channel == -1) {
        // For FITS, channelKnown stays false unless a tag is found below; the channel is 1 either
        // way, the same as the default at the end.
        if (s.sourceKind == SourceKind::Fits) channel = 1;
        const uint8_t tag = s.ChannelTag[i];
        if (tag != kChannelUnknown) {
            channel = tag;
            s.channelKnown = true;
            c.Colourstack.checked = true;
            // Tag 3 is luminance (the fourth tag in FitsChannelFromName's order), which also shows
            // the luminance option and checks both LRGB boxes.
            if (tag == 3) {
                c.LumiChannelUse.visible = c.LumiChannelUse.enabled = true;
                c.LRGB.checked = c.LRGB2.checked = true;
            }
        }
    } else {
        c.Colourstack.checked = true;
    }
    // Without a name or tag, the frame is taken as green (1).
    s.currentChannel = channel == -1 ? 1 : channel;
}

// Reads the file of a still frame into `out` without touching the state (safe on
// another thread). Throws Failure like the frame readers.
void ReadStillAhead(SourceKind kind, const std::string& path, int frame, bool stretch, const RawOptions& raw,
                    ReadAhead& out) {
    // out.frame stays −1 while reading, so a reader that throws leaves the buffer marked empty;
    // only success sets it, at the end.
    out.frame = -1;
    switch (kind) {
        case SourceKind::Raw: {
            const RawInfo info = ReadRaw(path, raw, out.bitmap, &out.wide);
            CutToMaxSide(out.wide);
            // RAW always counts as 16-bit, so ReadStill always swaps its wide frame in.
            out.wide16 = true;
            out.rawHighest = info.highest;
            // −1 when the RAW decoder did not debayer the frame here.
            out.rawPattern = info.debayered ? static_cast<int>(info.pattern) : -1;
            break;
        }
        case SourceKind::Tiff: {
            out.wide16 = ReadTiff(path, out.bitmap, &out.wide, stretch).wide();
            CutToMaxSide(out.wide);
            break;
        }
        case SourceKind::Bitmap: ReadBmp(path, out.bitmap); out.wide16 = false; break;
        case SourceKind::Jpeg: ReadJpeg(path, out.bitmap); out.wide16 = false; break;
        case SourceKind::Png: {
            const PngInfo info = ReadPng(path, out.bitmap, &out.wide);
            out.wide16 = info.bitDepth == 16;
            if (out.wide16) CutToMaxSide(out.wide);
            break;
        }
        // FITS and video have no read-ahead path; CanReadAhead keeps them from getting here.
        default: throw Failure("File error", "This frame kind cannot be read ahead");
    }
    out.frame = frame;
}

}  // namespace

bool TryDecodeFrame(Context& ctx, int i, ReadAhead* ahead, bool quiet) {
    try {
        DecodeFrame(ctx, i, ahead);
        return true;
    } catch (const Failure& f) {
        // A quiet caller gets only the false.
        if (!quiet) ctx.host.message(f.title(), f.text());
        return false;
    }
}

bool CanReadAhead(const ProcessingState& s) {
    // Video and FITS are left out: their readers write straight into the state.
    return s.sourceKind == SourceKind::Bitmap || s.sourceKind == SourceKind::Jpeg || s.sourceKind == SourceKind::Png ||
           s.sourceKind == SourceKind::Tiff || s.sourceKind == SourceKind::Raw || s.sourceKind == SourceKind::Ser;
}

void ReadFrameAhead(const Context& ctx, int i, ReadAhead& out) {
    const ProcessingState& s = ctx.state;
    out.frame = -1;
    // A SER frame comes from the open SER file in ctx.sources by index and skips the name-table
    // bound check below.
    if (s.sourceKind == SourceKind::Ser) {
        // The SER slot is marked empty before the read, so a throw leaves nothing to take over.
        out.ser.frame = -1;
        if (!ctx.sources) throw Failure("File error", "SER files cannot be read here");
        ReadSerAhead(ctx.sources->ser, i, s.samplesWanted, out.ser);
        return;
    }
    // Bounds-checks i before FrameNameTable is indexed.
    if (i < 0 || i >= kNameTableSize) throw Failure("File error", "Frame " + std::to_string(i) + " does not exist");
    // A RAW frame read ahead cannot be cancelled half-way: the flag belongs to this thread's owner.
    ReadStillAhead(s.sourceKind, s.FrameNameTable[i], i, s.stretchIntensity, RawOptionsOf(ctx), out);
}

void DecodeFrame(Context& ctx, int i, ReadAhead* ahead) {
    ProcessingState& s = ctx.state;
    // Checked before any state changes, so a bad index leaves the previous frame intact.
    if (i < 0 || i >= kNameTableSize)
        throw Failure("File error", "Frame " + std::to_string(i) + " does not exist");
    // Cleared before reading, so the previous frame's value does not carry over.
    s.frameDropped = false;
    if (s.sourceKind == SourceKind::Video) {
        ReadVideoFrame(ctx, i);
    } else if (s.sourceKind == SourceKind::Ser) {
        ReadSerFrame(ctx, i, ahead ? &ahead->ser : nullptr);
        // SER sizes are recorded here because SER frames bypass ReadStill.
        s.lastDecodedSize[static_cast<size_t>(SourceKind::Ser)] = {s.FrameBitmap.width(), s.FrameBitmap.height()};
    } else {
        ReadStill(ctx, i, ahead);
        // Only stills get their channel from name or tag; video and SER keep the current channel.
        TellChannel(ctx, i);
    }
    // sourceWidth/Height keep the uncut size, while frameWidth/Height below get the size after the
    // MaxFrameSide cut.
    s.sourceWidth = s.FrameBitmap.width();
    s.sourceHeight = s.FrameBitmap.height();
    // Cutting before filtering means the preview filters work only on the kept part.
    CutToMaxSide(s.FrameBitmap);
    if (!s.previewFiltersSuspended) {
        const PreviewFilterSettings filters = PreviewFilterSettings::FromControls(ctx.controls);
        if (filters.any()) ApplyPreviewFilters(s.FrameBitmap, filters, s.GammaTable);
    }
    s.frameWidth = s.FrameBitmap.width();
    s.frameHeight = s.FrameBitmap.height();
}

}  // namespace corvane
