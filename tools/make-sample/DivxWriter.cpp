/*
 * Writes float RGB frames to an AVI file as MPEG-4 Part 2 video tagged DIVX, using FFmpeg's
 * libavcodec and libavformat. The constructor checks the frame size and quantiser, sets up the
 * encoder and muxer, opens a temporary ".part" file and writes the AVI header. Each add converts a
 * frame to BT.601 limited-range YUV 4:2:0 and encodes it. close flushes the encoder, writes the
 * trailer and renames the temporary file to the target. On any failure the FFmpeg objects are
 * freed and the temporary file is deleted before a Failure is thrown; the destructor does the same
 * if close never finished.
 */
#include "DivxWriter.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include "state/Failure.h"

namespace corvane::sample {

namespace {

// Text for an FFmpeg status code, put into every failure message.
std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// A null format means the writer is closed or abandoned; add and close test for this.
struct DivxWriter::Impl {
    std::filesystem::path target;
    std::filesystem::path temp;
    int width = 0;
    int height = 0;
    bool grey = false;
    int quantiser = 0;
    int64_t frames = 0;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;

    // Abandons first, so no partial file is left behind, then throws.
    [[noreturn]] void fail(const std::string& why) {
        abandon();
        throw Failure("File error", "Cannot write " + target.string() + ": " + why);
    }

    // Frees everything and removes the temporary file.
    void abandon() {
        release();
        std::error_code ec;
        std::filesystem::remove(temp, ec);
    }

    // The output I/O context is closed explicitly before avformat_free_context. Nulling format
    // marks the writer as closed, and the other free calls null their own pointers, so release can
    // be called more than once.
    void release() {
        if (format && format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
        format = nullptr;
        avcodec_free_context(&codec);
        av_frame_free(&picture);
        av_packet_free(&packet);
    }

    // Sends one picture (or nullptr to flush) and writes whatever packets come out.
    void encode(AVFrame* frame) {
        // Packets are drained until the encoder asks for more input (EAGAIN) or has finished after
        // a flush (EOF). Timestamps are rescaled from the codec's time base to the stream's,
        // because writing the header may change the stream's time base.
        int status = avcodec_send_frame(codec, frame);
        if (status < 0) fail("encoding failed (" + AvError(status) + ")");
        for (;;) {
            status = avcodec_receive_packet(codec, packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            if (status < 0) fail("encoding failed (" + AvError(status) + ")");
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            status = av_interleaved_write_frame(format, packet);
            if (status < 0) fail("write error (" + AvError(status) + ")");
        }
    }
};

DivxWriter::DivxWriter(const std::filesystem::path& path, int width, int height, double fps, int quantiser,
                       bool grey)
    : impl_(std::make_unique<Impl>()) {
    Impl& w = *impl_;
    w.target = path;
    w.temp = path;
    w.temp += ".part";
    w.width = width;
    w.height = height;
    w.grey = grey;
    w.quantiser = quantiser;
    // MPEG-4 Part 2 codes 4:2:0 macroblocks: even sizes, and at most 4095 (13-bit fields).
    if (width < 16 || height < 16 || width > 4095 || height > 4095 || width % 2 || height % 2)
        throw Failure("File error", "Cannot write " + path.string() + ": MPEG-4 needs an even frame size from 16 to 4094, not " +
                                        std::to_string(width) + "x" + std::to_string(height));
    // The quantiser must lie within kMinQuantiser..kMaxQuantiser; values outside the range are
    // rejected before anything is allocated.
    if (quantiser < kMinQuantiser || quantiser > kMaxQuantiser)
        throw Failure("File error", "Cannot write " + path.string() + ": quantiser " + std::to_string(quantiser) +
                                        " is outside " + std::to_string(kMinQuantiser) + ".." +
                                        std::to_string(kMaxQuantiser));

    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder) w.fail("this FFmpeg has no MPEG-4 encoder");
    // The temporary name has no .avi extension, so the muxer is named.
    if (avformat_alloc_output_context2(&w.format, nullptr, "avi", w.temp.c_str()) < 0 || !w.format)
        w.fail("no AVI muxer");
    w.stream = avformat_new_stream(w.format, nullptr);
    w.codec = avcodec_alloc_context3(encoder);
    w.picture = av_frame_alloc();
    w.packet = av_packet_alloc();
    if (!w.stream || !w.codec || !w.picture || !w.packet) w.fail("out of memory");

    // An fps of zero or less falls back to 25. For example, 29.97 becomes 2997/100, so one
    // time-base tick is 100/2997 s and each frame advances pts by 1.
    const AVRational rate = av_d2q(fps > 0 ? fps : 25.0, 100000);
    AVCodecContext& c = *w.codec;
    c.width = width;
    c.height = height;
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    c.time_base = av_inv_q(rate);
    c.framerate = rate;
    c.gop_size = kKeyInterval;
    // With no B-frames the encoder does not reorder frames.
    c.max_b_frames = 0;
    c.codec_tag = MKTAG('D', 'I', 'V', 'X');
    // A fixed quantiser: every macroblock of every frame at the same step size.
    c.flags |= AV_CODEC_FLAG_QSCALE;
    // The quantiser is converted to lambda units, and qmin and qmax are both pinned to it.
    c.global_quality = FF_QP2LAMBDA * quantiser;
    c.qmin = c.qmax = quantiser;
    // Some muxers want codec extradata in the container header instead of in the stream.
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int status = avcodec_open2(w.codec, encoder, nullptr);
    if (status < 0) w.fail("cannot start the MPEG-4 encoder (" + AvError(status) + ")");
    status = avcodec_parameters_from_context(w.stream->codecpar, w.codec);
    if (status < 0) w.fail("bad encoder parameters (" + AvError(status) + ")");
    w.stream->codecpar->codec_tag = c.codec_tag;
    w.stream->time_base = c.time_base;

    w.picture->format = AV_PIX_FMT_YUV420P;
    w.picture->width = width;
    w.picture->height = height;
    status = av_frame_get_buffer(w.picture, 0);
    if (status < 0) w.fail("out of memory");

    // The file is opened only after setup succeeds. A failure after this point makes abandon close
    // the I/O context and delete the temporary file.
    status = avio_open(&w.format->pb, w.temp.c_str(), AVIO_FLAG_WRITE);
    if (status < 0) w.fail("cannot create the file (" + AvError(status) + ")");
    status = avformat_write_header(w.format, nullptr);
    if (status < 0) w.fail("cannot write the AVI header (" + AvError(status) + ")");
    w.headerWritten = true;
}

DivxWriter::~DivxWriter() {
    // After a successful close, release has nulled format, so the finished file is kept.
    if (impl_ && impl_->format) impl_->abandon();
}

void DivxWriter::add(const RgbImage& frame) {
    Impl& w = *impl_;
    // Thrown directly rather than through fail, because nothing is left to free.
    if (!w.format) throw Failure("File error", "The video " + w.target.string() + " is already closed");
    if (frame.width() != w.width || frame.height() != w.height)
        w.fail("a frame of " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) +
               " in a video of " + std::to_string(w.width) + "x" + std::to_string(w.height));
    // The encoder may still hold a reference to the buffer of the previous frame.
    const int status = av_frame_make_writable(w.picture);
    if (status < 0) w.fail("out of memory");
    AVFrame& p = *w.picture;

    // ITU-R BT.601 in the limited range, which is how the decoder's output is read back.
    for (int y = 0; y < w.height; ++y) {
        const float* in = frame.row(y);
        uint8_t* luma = p.data[0] + static_cast<ptrdiff_t>(y) * p.linesize[0];
        for (int x = 0; x < w.width; ++x) {
            const float* s = in + 3 * x;
            // In grey mode, green is taken as the luma. Input 0..255 maps to 16..235.
            const double v = w.grey ? s[1] : 0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2];
            luma[x] = Byte(16.0 + v * (219.0 / 255.0));
        }
    }
    // Each chroma sample averages a 2×2 block of pixels. A block with equal R, G and B gives 128
    // for both Cb and Cr, which is the value grey mode fills.
    for (int y = 0; y < w.height / 2; ++y) {
        uint8_t* cb = p.data[1] + static_cast<ptrdiff_t>(y) * p.linesize[1];
        uint8_t* cr = p.data[2] + static_cast<ptrdiff_t>(y) * p.linesize[2];
        if (w.grey) {
            std::fill(cb, cb + w.width / 2, uint8_t{128});
            std::fill(cr, cr + w.width / 2, uint8_t{128});
            continue;
        }
        const float* top = frame.row(2 * y);
        const float* bottom = frame.row(2 * y + 1);
        for (int x = 0; x < w.width / 2; ++x) {
            double rgb[3];
            for (int k = 0; k < 3; ++k)
                rgb[k] = 0.25 * (top[6 * x + k] + top[6 * x + 3 + k] + bottom[6 * x + k] + bottom[6 * x + 3 + k]);
            const double luma = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
            cb[x] = Byte(128.0 + (rgb[2] - luma) * (224.0 / 255.0 / 1.772));
            cr[x] = Byte(128.0 + (rgb[0] - luma) * (224.0 / 255.0 / 1.402));
        }
    }
    // pts counts frames, one tick per frame in the codec's time base.
    p.pts = w.frames++;
    p.quality = w.codec->global_quality;
    // NONE lets the encoder choose the frame type; gop_size places a keyframe every kKeyInterval
    // frames.
    p.pict_type = AV_PICTURE_TYPE_NONE;
    w.encode(&p);
}

void DivxWriter::close() {
    Impl& w = *impl_;
    if (!w.format) return;
    // A null frame flushes any packets the encoder is still holding, so they are written before
    // the trailer.
    w.encode(nullptr);
    const int status = av_write_trailer(w.format);
    if (status < 0) w.fail("write error (" + AvError(status) + ")");
    // Closing the file here reports write errors before the rename.
    if (avio_closep(&w.format->pb) < 0) w.fail("write error");
    w.release();
    std::error_code ec;
    // The rename runs only when the file is complete. If it fails, fail removes the temporary
    // file.
    std::filesystem::rename(w.temp, w.target, ec);
    if (ec) w.fail(ec.message());
}

}  // namespace corvane::sample
