/*
 * Writes an AVI of 24-bit frames through FFmpeg. The constructor opens the AVI muxer on a ".part"
 * file next to the target and writes the header. The stream is either raw bottom-up BGR24 packets
 * built by hand or a chosen encoder fed through an swscale conversion. add() turns each frame into
 * packets, and close() flushes the encoder, writes the trailer and renames the file into place.
 * Impl owns every FFmpeg object; any failure goes through fail(), which releases them and deletes
 * the ".part" file before throwing.
 */
#include "input/VideoWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "state/Failure.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// A codec of the list: its code, the list text and how its frames are fed.
struct CodecChoice {
    // Compared by CodecOf against an upper-cased prefix; each item text begins with these same
    // four characters, which VideoCodecCode cuts back out.
    const char* code;
    const char* item;
    AVCodecID id;
    AVPixelFormat format;  // the encoder's input, converted from BGR24
};

// Lossless codecs first; MJPG is the one lossy choice and the one that reads the quality.
const CodecChoice kCodecs[] = {
    {"FFV1", "FFV1 lossless", AV_CODEC_ID_FFV1, AV_PIX_FMT_BGR0},
    {"HFYU", "HFYU lossless (Huffyuv)", AV_CODEC_ID_HUFFYUV, AV_PIX_FMT_BGRA},
    {"ULRG", "ULRG lossless (Ut Video)", AV_CODEC_ID_UTVIDEO, AV_PIX_FMT_GBRP},
    {"MJPG", "MJPG (Motion JPEG)", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ444P},
};

// Matches on the first four characters only, upper-cased, so "mjpg" and "MJPG (Motion JPEG)" both
// find the MJPG entry; anything else, including shorter text, gives null.
const CodecChoice* CodecOf(const std::string& code) {
    std::string upper = code.substr(0, 4);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const CodecChoice& c : kCodecs)
        if (upper == c.code) return &c;
    return nullptr;
}

// Returns FFmpeg's message for a negative status code; the buffer is zeroed so the text always
// ends.
std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

// "Uncompressed" is always entry 0. Codecs this FFmpeg cannot encode are left out, so the index of
// each codec depends on the build.
std::vector<std::string> VideoCodecItems() {
    std::vector<std::string> items{"Uncompressed"};
    for (const CodecChoice& c : kCodecs)
        if (avcodec_find_encoder(c.id)) items.emplace_back(c.item);
    return items;
}

// Entry 0 and any out-of-range index give "" (uncompressed). For example, with {"Uncompressed",
// "FFV1 lossless", "MJPG (Motion JPEG)"}, index 2 gives "MJPG".
std::string VideoCodecCode(const std::vector<std::string>& items, int index) {
    if (index <= 0 || index >= static_cast<int>(items.size())) return {};
    return items[static_cast<size_t>(index)].substr(0, 4);
}

struct VideoWriter::Impl {
    fs::path target;
    fs::path temp;
    int width = 0;
    int height = 0;
    int frames = 0;
    const CodecChoice* choice = nullptr;  // null: uncompressed
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* convert = nullptr;
    // Only used for the uncompressed stream; it is reused for every frame.
    std::vector<uint8_t> rows;  // an uncompressed frame: bottom-up rows padded to 4 bytes
    // Bytes per stored row, width*3 rounded up to a multiple of 4; for width 5, (15+3)&~3 = 16.
    size_t stride = 0;

    // Abandons first, so the ".part" file is gone before the throw. A message ending in ". " takes
    // the reason directly; any other message gets ": " before it, and an empty reason adds
    // nothing.
    [[noreturn]] void fail(const std::string& message, const std::string& reason) {
        abandon();
        throw Failure("AVI error", message + (reason.empty() ? "" : message.ends_with(". ") ? reason : ": " + reason));
    }
    [[noreturn]] void fail(const std::string& message, int status) { fail(message, AvError(status)); }

    // The output IO is closed before the context is freed. Every pointer ends null, so repeated
    // calls do no further work.
    void release() {
        if (format && format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
        format = nullptr;
        stream = nullptr;
        avcodec_free_context(&codec);
        av_frame_free(&picture);
        av_packet_free(&packet);
        sws_freeContext(convert);
        convert = nullptr;
    }

    // Removes the ".part" file only while a muxer context exists. After close() or an earlier
    // abandon, the file system is left alone, and removal errors are ignored.
    void abandon() {
        const bool open = format != nullptr;
        release();
        std::error_code ec;
        if (open) fs::remove(temp, ec);
    }

    void write(AVPacket* p) {
        p->stream_index = stream->index;
        const int status = av_interleaved_write_frame(format, p);
        if (status < 0) fail("Failed to add frame to AVI", status);
    }

    // Sends one picture (nullptr flushes) and writes the packets that come out.
    void encode(AVFrame* frame) {
        int status = avcodec_send_frame(codec, frame);
        if (status < 0) fail("Failed to add frame to AVI", status);
        for (;;) {
            status = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more input, and EOF follows the flush; both end the
            // loop normally.
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            if (status < 0) fail("Failed to add frame to AVI", status);
            // Packets carry the encoder's time base; the muxer's stream time base can differ after
            // the header is written.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            write(packet);
        }
    }
};

VideoWriter::VideoWriter(const fs::path& path, int width, int height, int rate, const std::string& code, int quality)
    : impl_(std::make_unique<Impl>()) {
    Impl& w = *impl_;
    w.target = path;
    // The work goes to "<target>.part", for example "clip.avi" becomes "clip.avi.part".
    w.temp = path;
    w.temp += ".part";
    w.width = width;
    w.height = height;
    if (!code.empty()) {
        w.choice = CodecOf(code);
        if (!w.choice) throw Failure("AVI error", "Cannot make compressed stream. unknown codec " + code);
    }
    // Frames must be 1 to 65535 pixels on each side.
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF)
        throw Failure("AVI error", "Failed to set AVI stream format: a frame of " + std::to_string(width) + "x" +
                                       std::to_string(height));
    // The temporary name has no .avi extension, so the muxer is named.
    int status = avformat_alloc_output_context2(&w.format, nullptr, "avi", w.temp.c_str());
    // A failure here throws directly, since nothing has been allocated that fail() would need to
    // clean up.
    if (status < 0 || !w.format) {
        w.format = nullptr;
        throw Failure("AVI error", "Failed to create AVI file: " + AvError(status));
    }
    w.stream = avformat_new_stream(w.format, nullptr);
    w.packet = av_packet_alloc();
    if (!w.stream || !w.packet) w.fail("Failed to create AVI stream", "out of memory");
    // One tick per frame: a rate of 25 gives 1/25, and a rate below 1 is treated as 1. Frame
    // counts serve as timestamps.
    const AVRational timeBase{1, std::max(1, rate)};
    w.stream->time_base = timeBase;
    w.stream->avg_frame_rate = av_inv_q(timeBase);

    if (!w.choice) {
        AVCodecParameters& p = *w.stream->codecpar;
        p.codec_type = AVMEDIA_TYPE_VIDEO;
        p.codec_id = AV_CODEC_ID_RAWVIDEO;
        // A zero tag leaves the choice of the AVI tag to the muxer.
        p.codec_tag = 0;
        p.format = AV_PIX_FMT_BGR24;
        p.width = width;
        p.height = height;
        p.bits_per_coded_sample = 24;
        w.stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
        w.rows.assign(w.stride * static_cast<size_t>(height), 0);
    } else {
        const AVCodec* encoder = avcodec_find_encoder(w.choice->id);
        if (!encoder) w.fail("Cannot make compressed stream. ", std::string("this FFmpeg has no ") + w.choice->code + " encoder");
        w.codec = avcodec_alloc_context3(encoder);
        w.picture = av_frame_alloc();
        if (!w.codec || !w.picture) w.fail("Cannot make compressed stream. ", "out of memory");
        AVCodecContext& c = *w.codec;
        c.width = width;
        c.height = height;
        c.pix_fmt = w.choice->format;
        c.time_base = timeBase;
        c.framerate = av_inv_q(timeBase);
        // Every encoded frame is a keyframe.
        c.gop_size = 1;
        if (w.choice->id == AV_CODEC_ID_MJPEG) {
            // Quality 10000 is the finest quantiser (1), 0 the coarsest (31).
            const int q = static_cast<int>(std::clamp(1 + std::lround((10000 - std::clamp(quality, 0, 10000)) * 30.0 / 10000), 1L, 31L));
            c.flags |= AV_CODEC_FLAG_QSCALE;
            // The fixed quantiser is given in lambda units, and qmin equal to qmax pins it for
            // every frame.
            c.global_quality = FF_QP2LAMBDA * q;
            c.qmin = c.qmax = q;
            c.color_range = AVCOL_RANGE_JPEG;
        }
        if (w.format->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        status = avcodec_open2(w.codec, encoder, nullptr);
        if (status < 0) w.fail("Cannot make compressed stream. ", status);
        // Copied after the encoder is opened, so that what the encoder sets while opening reaches
        // the stream.
        status = avcodec_parameters_from_context(w.stream->codecpar, w.codec);
        if (status < 0) w.fail("Failed to set AVI stream format", status);
        w.picture->format = c.pix_fmt;
        w.picture->width = width;
        w.picture->height = height;
        // One picture buffer is allocated here and refilled for each frame in add().
        status = av_frame_get_buffer(w.picture, 0);
        if (status < 0) w.fail("Cannot make compressed stream. ", status);
        // Source and destination sizes are the same, so this only converts pixel format; the flags
        // ask for exact, point-sampled conversion.
        w.convert = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, c.pix_fmt,
                                   SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT, nullptr, nullptr,
                                   nullptr);
        if (!w.convert) w.fail("Cannot make compressed stream. ", "no conversion from 24-bit frames");
    }

    status = avio_open(&w.format->pb, w.temp.c_str(), AVIO_FLAG_WRITE);
    // The message names the target rather than the ".part" file.
    if (status < 0) w.fail("Failed to create AVI file", w.target.string() + " (" + AvError(status) + ")");
    // Uncompressed rows are stored bottom-up with a positive height, as bitmaps are.
    AVDictionary* options = nullptr;
    // An AVI muxer option that makes bottom-up raw RGB be stored with a positive height.
    if (!w.choice) av_dict_set(&options, "flipped_raw_rgb", "1", 0);
    status = avformat_write_header(w.format, &options);
    av_dict_free(&options);
    if (status < 0) w.fail("Failed to set AVI stream format", status);
}

VideoWriter::~VideoWriter() {
    // A writer that was never closed removes its ".part" file; after close() the context is null,
    // so nothing is removed.
    if (impl_) impl_->abandon();
}

int VideoWriter::frames() const { return impl_->frames; }

void VideoWriter::abandon() { impl_->abandon(); }

void VideoWriter::add(const Bitmap24& frame) {
    Impl& w = *impl_;
    // After close() or abandon() there is nothing to release, so this throws without going through
    // fail().
    if (!w.format) throw Failure("AVI error", "Failed to add frame to AVI: the video is closed");
    if (frame.width() != w.width || frame.height() != w.height)
        w.fail("Failed to add frame to AVI", "a frame of " + std::to_string(frame.width()) + "x" +
                                                 std::to_string(frame.height()) + " in a video of " +
                                                 std::to_string(w.width) + "x" + std::to_string(w.height));
    if (!w.choice) {
        // Frame row y lands in stored row height-1-y, so the file holds the bottom row first.
        for (int y = 0; y < w.height; ++y)
            std::memcpy(w.rows.data() + static_cast<size_t>(w.height - 1 - y) * w.stride, frame.row(y), frame.stride());
        av_packet_unref(w.packet);
        // The packet points at rows without owning it; the unref below clears that pointer again
        // after writing.
        w.packet->data = w.rows.data();
        w.packet->size = static_cast<int>(w.rows.size());
        // Timestamps in 1/rate units are the frame's index, and every raw frame is marked as a
        // keyframe.
        w.packet->pts = w.packet->dts = w.frames;
        w.packet->duration = 1;
        w.packet->flags |= AV_PKT_FLAG_KEY;
        w.write(w.packet);
        av_packet_unref(w.packet);
    } else {
        // The encoder may still hold the previous frame's buffer, in which case a fresh one is
        // needed before overwriting.
        int status = av_frame_make_writable(w.picture);
        if (status < 0) w.fail("Failed to add frame to AVI", status);
        const uint8_t* src[1] = {frame.data()};
        const int srcStride[1] = {static_cast<int>(frame.stride())};
        sws_scale(w.convert, src, srcStride, 0, w.height, w.picture->data, w.picture->linesize);
        // Every fourth byte of each converted row is set to 255 so that the frames are opaque.
        if (w.choice->format == AV_PIX_FMT_BGRA)  // an opaque alpha channel
            for (int y = 0; y < w.height; ++y) {
                uint8_t* row = w.picture->data[0] + static_cast<ptrdiff_t>(y) * w.picture->linesize[0];
                for (int x = 0; x < w.width; ++x) row[4 * x + 3] = 255;
            }
        w.picture->pts = w.frames;
        w.picture->pict_type = AV_PICTURE_TYPE_I;
        w.encode(w.picture);
    }
    // Counted only after the frame was written without a throw.
    ++w.frames;
}

void VideoWriter::close() {
    Impl& w = *impl_;
    // A second close, or a close after abandon, does nothing.
    if (!w.format) return;
    // A null frame flushes the encoder, so delayed packets reach the file before the trailer.
    if (w.codec) w.encode(nullptr);
    int status = av_write_trailer(w.format);
    if (status < 0) w.fail("Failed to add frame to AVI", status);
    // Closing explicitly lets write errors surface before the rename.
    status = avio_closep(&w.format->pb);
    if (status < 0) w.fail("Failed to add frame to AVI", status);
    w.release();
    std::error_code ec;
    // The earlier file at the target is replaced only here. If the rename fails, the ".part" file
    // is removed explicitly, because release() has already cleared the context that abandon()
    // checks.
    fs::rename(w.temp, w.target, ec);
    if (ec) {
        fs::remove(w.temp, ec);
        throw Failure("AVI error", "Failed to create AVI file: " + w.target.string() + " (" + ec.message() + ")");
    }
}

}  // namespace corvane
