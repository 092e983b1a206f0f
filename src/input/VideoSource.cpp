// Video files through FFmpeg. libavformat demuxes, libavcodec decodes and libswscale
// converts to the 24-bit bitmap. The AVI headers are also read directly, for what
// FFmpeg does not keep: the stream's handler code and the first sample number.
//
// Frame numbers. For AVI a packet's timestamp is its chunk number in the stream (the
// time base is the stream's scale / rate), so frame i is the packet with timestamp i.
// An empty chunk (a frame the capture program dropped) produces no packet: the AVI
// demuxer skips it and the timestamps jump over it, and its index keeps no entry for it.
// The frames present are therefore taken from the index when the file is opened, and a
// frame without an entry is reported Dropped. Other containers (MPEG) are numbered by
// presentation time: frame i is shown at start + i / fps.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "input/VideoSource.h"
#include "input/ImageLimits.h"
#include "state/Failure.h"

namespace corvane {
namespace {

// Messages about AVI files carry the AVI reader's title; other containers (MPEG) get a
// title of their own, with the same texts.
constexpr const char* kAviTitle = "AVI error";
constexpr const char* kVideoTitle = "Video error";

uint32_t Le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
constexpr uint32_t FourCC(const char (&s)[5]) {
    return static_cast<uint8_t>(s[0]) | static_cast<uint8_t>(s[1]) << 8 | static_cast<uint8_t>(s[2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// Four characters of a code; bytes that cannot be shown become blanks.
std::string CodeText(uint32_t code) {
    std::string s(4, ' ');
    for (int k = 0; k < 4; ++k) {
        const char c = static_cast<char>((code >> (8 * k)) & 0xFF);
        if (c >= 0x20 && c < 0x7F) s[k] = c;
    }
    return s;
}

// What the AVI headers say about the first video stream.
struct AviStreamHeader {
    bool found = false;       // a "vids" stream header was seen
    uint32_t handler = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    bool haveFormat = false;  // its BITMAPINFOHEADER was seen
    int32_t width = 0;
    int32_t height = 0;       // > 0: rows stored bottom-up
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    bool indexed = false;     // an idx1 chunk follows "movi", or the stream has an OpenDML index
    bool cutShort = false;    // the file ends before the size its RIFF header gives
    uint64_t fileSize = 0;
};

// Walks the chunks in front of "movi". The children of the hdrl and strl lists follow
// their list headers, so a flat walk that steps into those two lists sees every header.
AviStreamHeader ReadAviStreamHeader(const std::filesystem::path& path) {
    AviStreamHeader h;
    std::ifstream in(path, std::ios::binary);
    uint8_t riff[12];
    if (!in.read(reinterpret_cast<char*>(riff), 12)) return h;
    if (Le32(riff) != FourCC("RIFF")) return h;
    const uint64_t end = 8 + static_cast<uint64_t>(Le32(riff + 4));
    std::error_code ec;
    const uintmax_t fileSize = std::filesystem::file_size(path, ec);
    h.cutShort = !ec && fileSize < end;
    if (!ec) h.fileSize = fileSize;
    uint64_t pos = 12;
    bool inVideo = false;  // inside the strl list of the first video stream
    for (int guard = 0; guard < 100000 && pos + 8 <= end; ++guard) {
        uint8_t chunk[12];
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(reinterpret_cast<char*>(chunk), 8)) break;
        const uint32_t id = Le32(chunk);
        const uint32_t size = Le32(chunk + 4);
        if (id == FourCC("LIST")) {
            if (!in.read(reinterpret_cast<char*>(chunk + 8), 4)) break;
            const uint32_t type = Le32(chunk + 8);
            if (type == FourCC("movi")) {
                // The index chunk, when there is one, follows the movi list.
                uint8_t next[4];
                in.seekg(static_cast<std::streamoff>(pos + 8 + size + (size & 1)));
                if (in.read(reinterpret_cast<char*>(next), 4) && Le32(next) == FourCC("idx1")) h.indexed = true;
                break;
            }
            if (type == FourCC("hdrl") || type == FourCC("strl")) {
                if (type == FourCC("strl")) {
                    if (h.found) break;  // the first video stream is complete
                    inVideo = false;
                }
                pos += 12;
                continue;
            }
        } else if (id == FourCC("strh") && !h.found && size >= 36) {
            uint8_t s[36];
            if (!in.read(reinterpret_cast<char*>(s), 36)) break;
            if (Le32(s) == FourCC("vids")) {
                inVideo = h.found = true;
                h.handler = Le32(s + 4);
                h.scale = Le32(s + 20);
                h.rate = Le32(s + 24);
                h.start = Le32(s + 28);
                h.length = Le32(s + 32);
            }
        } else if (id == FourCC("indx") && inVideo) {
            h.indexed = true;
        } else if (id == FourCC("strf") && inVideo && !h.haveFormat && size >= 20) {
            uint8_t s[20];
            if (!in.read(reinterpret_cast<char*>(s), 20)) break;
            h.haveFormat = true;
            h.width = static_cast<int32_t>(Le32(s + 4));
            h.height = static_cast<int32_t>(Le32(s + 8));
            h.bitCount = Le16(s + 14);
            h.compression = Le32(s + 16);
        }
        pos += 8 + static_cast<uint64_t>(size) + (size & 1);
    }
    return h;
}

// The code names of the AVI library's errors, chosen for what FFmpeg reports.
const char* OpenErrorName(int err) {
    switch (err) {
    case AVERROR(ENOENT):
    case AVERROR(EACCES):
    case AVERROR(EPERM):
    case AVERROR(EISDIR):
    case AVERROR(ENOTDIR):
    case AVERROR(ENAMETOOLONG):
        return "FILEOPEN";
    case AVERROR_INVALIDDATA:
    case AVERROR_DEMUXER_NOT_FOUND:
        return "BADFORMAT";
    case AVERROR_PATCHWELCOME:
        return "UNSUPPORTED";
    case AVERROR(ENOMEM):
        return "MEMORY";
    case AVERROR(EIO):
        return "FILEREAD";
    case AVERROR_EOF:
        return "NODATA";
    case AVERROR(EINVAL):
        return "BADPARM";
    case AVERROR_BUG:
    case AVERROR_BUG2:
        return "INTERNAL";
    default:
        return "ERROR";
    }
}

bool HasExtension(const std::filesystem::path& path, const char* ext) {
    std::string e = path.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e == ext;
}

// Full-range YUV formats are named apart in FFmpeg; swscale wants the plain format
// and the range as a colour-space detail.
AVPixelFormat PlainFormat(AVPixelFormat f, bool& fullRange) {
    fullRange = true;
    switch (f) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: fullRange = false; return f;
    }
}

// Formats whose samples fill 16 bits and go to the wide frame unchanged: grey (with or
// without alpha) and RGB, packed or planar, either byte order.
bool IsWideFormat(int format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (!d || d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                          AV_PIX_FMT_FLAG_FLOAT))
        return false;
    if (d->log2_chroma_w || d->log2_chroma_h) return false;
    const bool grey = d->nb_components <= 2 && !(d->flags & AV_PIX_FMT_FLAG_RGB);
    const bool rgb = d->nb_components >= 3 && (d->flags & AV_PIX_FMT_FLAG_RGB);
    if (!grey && !rgb) return false;
    for (int c = 0; c < d->nb_components; ++c)
        if (d->comp[c].depth != 16 || d->comp[c].shift != 0) return false;
    return true;
}

// The fewest bytes a raw frame takes: its rows without padding.
uint64_t RawFrameBytes(int width, int height, int bitCount) {
    return (static_cast<uint64_t>(width) * static_cast<uint64_t>(bitCount) + 7) / 8 * static_cast<uint64_t>(height);
}

void EnsureSize(Bitmap24& b, int w, int h) {
    if (b.width() != w || b.height() != h) b.resize(w, h);
}
void EnsureSize(Image48& b, int w, int h) {
    if (b.width() != w || b.height() != h) b.resize(w, h);
}

}  // namespace

void Unpack12(const uint8_t* packed, int samples, uint16_t* out) {
    int i = 0;
    for (; i + 1 < samples; i += 2, packed += 3) {
        out[i] = static_cast<uint16_t>(packed[0] << 8 | (packed[1] & 0xF0));
        out[i + 1] = static_cast<uint16_t>(packed[2] << 8 | (packed[1] & 0x0F) << 4);
    }
    if (i < samples) out[i] = static_cast<uint16_t>((packed[0] | packed[1] << 8) & 0xFFF0);
}

struct VideoSource::Impl {
    std::filesystem::path path;
    VideoInfo info;
    const char* title = kAviTitle;       // of the messages: what the container is

    [[noreturn]] void fail(const std::string& text) const { throw Failure(title, text); }
    [[noreturn]] void failOpen(const char* name) const {
        fail(std::string("Failed to open AVI file: ") + name + " ERROR");
    }

    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;

    // Frame numbering.
    bool chunkNumbered = false;          // AVI: a timestamp is the frame number
    AVRational timeBase{1, 1};
    int64_t startTs = 0;                 // timestamp of frame 0 (other containers)
    int first = 0;                       // the stream's first frame (AVI start)
    bool frameTable = false;             // AVI: which frames hold data is known
    bool cutShort = false;               // AVI: the file ends before its header's size
    std::vector<int> present;            // those frames, ascending (a header may claim
                                         // any count, so no table by frame number)
    struct Key {
        int frame;
        int64_t seekTs;                  // where to seek for it (MPEG: its decoding time)
    };
    std::vector<Key> keyFrames;          // frames a decode can start at, ascending

    // Decoding position: the last frame delivered and whether the decoder can go on.
    int last = -1;
    int held = -1;                       // the frame whose picture `frame` still holds, −1 none:
                                         // asked for again, it is converted without a seek
    int seekFrame = 0;                   // the frame the last seek went to
    bool positioned = false;
    bool demuxEnded = false;
    bool drained = false;

    // The raw path (K3CC, Y800): the stored bitmap as the stream's header describes it.
    bool raw = false;
    bool packetMode = false;             // the last read took packets without decoding
    bool flip = false;                   // stored row r becomes bitmap row h - 1 - r
    int bitCount = 0;
    std::vector<uint16_t> unpacked;      // one unpacked 12-bit row

    // Conversion to BGR24.
    SwsContext* sws = nullptr;
    std::vector<uint8_t> padded;         // swscale's output for widths that are no multiple of 16
    int swsWidth = 0, swsHeight = 0, swsFormat = -1;

    ~Impl() { release(); }

    void release() {
        sws_freeContext(sws);
        sws = nullptr;
        swsFormat = -1;
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        av_packet_free(&packet);
        av_frame_free(&frame);
        stream = -1;
        present.clear();
        frameTable = false;
        cutShort = false;
        keyFrames.clear();
        last = held = -1;
        positioned = false;
    }

    int frameOfTs(int64_t ts) const {
        if (chunkNumbered) return static_cast<int>(std::clamp<int64_t>(ts, INT32_MIN, INT32_MAX));
        const double t = static_cast<double>(ts - startTs) * av_q2d(timeBase) * info.framesPerSecond;
        return static_cast<int>(std::clamp(std::llround(t), static_cast<long long>(INT32_MIN),
                                           static_cast<long long>(INT32_MAX)));
    }
    int64_t tsOfFrame(int i) const {
        if (chunkNumbered) return i;
        return startTs + std::llround(i / info.framesPerSecond / av_q2d(timeBase));
    }
    static int64_t PacketTs(const AVPacket* p) { return p->dts != AV_NOPTS_VALUE ? p->dts : p->pts; }

    void openFormat() {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) failOpen("FILEOPEN");
        format = avformat_alloc_context();
        if (!format) failOpen("MEMORY");
        const int err = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
        if (err < 0) failOpen(OpenErrorName(err));  // the context is freed on failure
        // Only AVI files are taken for ".avi"; anything else there is not the AVI it claims.
        const bool avi = std::strcmp(format->iformat->name, "avi") == 0;
        if (HasExtension(path, ".avi") && !avi) failOpen("BADFORMAT");
        chunkNumbered = avi;
    }

    void open(const std::filesystem::path& p) {
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

        path = p;
        info = VideoInfo{};
        // Until the container is known, the name tells what the file should be.
        title = HasExtension(path, ".avi") ? kAviTitle : kVideoTitle;
        openFormat();
        title = chunkNumbered || HasExtension(path, ".avi") ? kAviTitle : kVideoTitle;
        if (avformat_find_stream_info(format, nullptr) < 0) fail("Failed to get AVI stream info");
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0) fail("Failed to open AVI stream");
        for (unsigned s = 0; s < format->nb_streams; ++s)
            if (static_cast<int>(s) != stream) format->streams[s]->discard = AVDISCARD_ALL;
        AVStream* st = format->streams[stream];
        const AVCodecParameters* par = st->codecpar;
        timeBase = st->time_base;

        AviStreamHeader avi;
        if (chunkNumbered) avi = ReadAviStreamHeader(path);
        if (avi.found) {
            info.codecText = CodeText(avi.handler) + "vids";
            raw = avi.handler == FourCC("K3CC") || avi.handler == FourCC("Y800");
            if (avi.rate && avi.scale) info.framesPerSecond = static_cast<double>(avi.rate) / avi.scale;
            // FFmpeg numbers the chunks from the start sample, except that it takes a
            // start beyond an hour for garbage and counts from 0; the numbers must agree.
            if (avi.start <= 3600.0 * info.framesPerSecond) first = static_cast<int>(avi.start);
        } else {
            const uint32_t tag = par->codec_tag ? par->codec_tag : 0;
            std::string handler = tag ? CodeText(tag) : std::string(avcodec_get_name(par->codec_id)).substr(0, 4);
            handler.resize(4, ' ');
            std::transform(handler.begin(), handler.end(), handler.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            info.codecText = handler + "vids";
        }
        if (info.framesPerSecond <= 0) {
            AVRational r = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
            info.framesPerSecond = r.num > 0 && r.den > 0 ? av_q2d(r) : 25.0;
        }
        startTs = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;

        info.width = par->width;
        info.height = par->height;
        if (raw) {
            if (!avi.haveFormat) fail("Failed to get AVI stream info");
            info.width = avi.width;
            info.height = avi.height == INT32_MIN ? 0 : std::abs(avi.height);
            bitCount = avi.bitCount;
            switch (bitCount) {
            case 8: case 24: case 32: break;
            case 12: case 16: case 36: case 48: info.sixteenBit = true; break;
            default: fail("Failed to start AVI decompression, codec:" + info.codecText);
            }
            // Rows are stored bottom-up for a positive height; Y800 frames are copied
            // upside down on top of that.
            flip = (avi.height > 0) != (avi.handler == FourCC("Y800"));
            info.rawRead = true;
        }
        // Every path (decoded, raw, stored) keeps to the size the still readers accept,
        // so that no frame buffer is ever sized from an absurd header.
        if (info.width <= 0 || info.height <= 0) fail("Failed to get AVI stream info");
        if (!ImageSizeAllowed(info.width, info.height))
            fail("Failed to get AVI stream info: unsupported frame size " + std::to_string(info.width) + "x" +
                 std::to_string(info.height));
        // A raw frame is one uncompressed chunk of the file: a header whose frame needs
        // more bytes than the whole file holds describes frames that are not there.
        if (raw && RawFrameBytes(info.width, info.height, bitCount) > avi.fileSize)
            fail("Failed to get AVI stream info: a frame of " + std::to_string(info.width) + "x" +
                 std::to_string(info.height) + " needs more bytes than the file holds");

        if (!raw) {
            const AVCodec* codec = avcodec_find_decoder(par->codec_id);
            decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
            if (!decoder || avcodec_parameters_to_context(decoder, par) < 0)
                fail("Failed to start AVI decompression, codec:" + info.codecText);
            decoder->thread_count = 0;
            decoder->pkt_timebase = st->time_base;
            decoder->max_pixels = kMaxImagePixels;  // a picture that grows mid-stream, too
            if (avcodec_open2(decoder, codec, nullptr) < 0)
                fail("Failed to start AVI decompression, codec:" + info.codecText);
            info.sixteenBit = IsWideFormat(par->format);
            const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
            info.lossy = descriptor && (descriptor->props & AV_CODEC_PROP_LOSSY);
        }
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame) failOpen("MEMORY");

        countFrames(st, avi);
    }

    // The frame count, the frames present and the key frames: from the index when the
    // container has one (AVI), else by reading every packet of the stream once. That scan
    // reads the whole file (an MPEG program stream carries no count), so opening such a
    // file costs about one pass over it at disk speed.
    void countFrames(AVStream* st, const AviStreamHeader& avi) {
        const int entries = avformat_index_get_entries_count(st);
        // What the header claims, to be extended by frames found beyond it. The last
        // frame is never before the first, so an AVI claims at least one frame.
        const int64_t claimed = avi.found ? first + std::max<int64_t>(avi.length, 1) : std::max<int64_t>(st->nb_frames, 0);
        // Without an index in the file, FFmpeg's index holds only the packets read so far.
        if (chunkNumbered && avi.indexed && entries > 0) {
            int64_t count = claimed;
            for (int k = 0; k < entries; ++k) {
                const AVIndexEntry* e = avformat_index_get_entry(st, k);
                if (e && e->size > 0) count = std::max<int64_t>(count, std::min<int64_t>(e->timestamp, INT32_MAX - 1) + 1);
            }
            count = std::min<int64_t>(count, INT32_MAX);
            frameTable = true;
            for (int k = 0; k < entries; ++k) {
                const AVIndexEntry* e = avformat_index_get_entry(st, k);
                if (!e || e->size <= 0 || e->timestamp < 0 || e->timestamp >= count) continue;
                present.push_back(static_cast<int>(e->timestamp));
                if (e->flags & AVINDEX_KEYFRAME) keyFrames.push_back({static_cast<int>(e->timestamp), e->timestamp});
            }
            info.frameCount = static_cast<int>(count);
        } else {
            cutShort = avi.cutShort;
            scanPackets(claimed);
        }
        std::sort(present.begin(), present.end());
        present.erase(std::unique(present.begin(), present.end()), present.end());
        std::stable_sort(keyFrames.begin(), keyFrames.end(), [](const Key& a, const Key& b) { return a.frame < b.frame; });
        keyFrames.erase(std::unique(keyFrames.begin(), keyFrames.end(),
                                    [](const Key& a, const Key& b) { return a.frame == b.frame; }),
                        keyFrames.end());
    }

    void scanPackets(int64_t claimed) {
        std::vector<int64_t> stamps;
        std::vector<std::pair<int64_t, int64_t>> keys;  // presentation and decoding time
        int64_t packets = 0;
        int64_t firstTs = AV_NOPTS_VALUE;
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) {
                ++packets;
                const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (ts != AV_NOPTS_VALUE) {
                    if (firstTs == AV_NOPTS_VALUE || ts < firstTs) firstTs = ts;
                    // The last chunk of a file cut short comes as a short, corrupt packet.
                    const bool partial = cutShort && (packet->flags & AV_PKT_FLAG_CORRUPT);
                    if (chunkNumbered && !partial) stamps.push_back(PacketTs(packet));
                    // A key frame is only of use with its presentation time: without it,
                    // its frame number is not known.
                    const bool timed = chunkNumbered || packet->pts != AV_NOPTS_VALUE;
                    if (packet->flags & AV_PKT_FLAG_KEY && timed) keys.emplace_back(ts, PacketTs(packet));
                }
            }
            av_packet_unref(packet);
        }
        if (!chunkNumbered && firstTs != AV_NOPTS_VALUE && format->streams[stream]->start_time == AV_NOPTS_VALUE)
            startTs = firstTs;
        // MPEG seeks by decoding time, and a key frame's is before its presentation time.
        for (const auto& [pts, dts] : keys) keyFrames.push_back({frameOfTs(pts), dts});
        if (chunkNumbered) {
            // An AVI without a usable index: the chunks read give the frames present. A
            // file cut short (a copy or a capture broken off) has no frames after the
            // last chunk read, whatever its header claims.
            int64_t count = cutShort ? 0 : claimed;
            for (int64_t t : stamps) count = std::max<int64_t>(count, std::min<int64_t>(t, INT32_MAX - 1) + 1);
            if (cutShort && count < claimed) info.claimedFrames = static_cast<int>(std::min<int64_t>(claimed, INT32_MAX));
            count = std::clamp<int64_t>(count, 0, INT32_MAX);
            frameTable = true;
            for (int64_t t : stamps)
                if (t >= 0 && t < count) present.push_back(static_cast<int>(t));
            info.frameCount = static_cast<int>(count);
        } else {
            info.frameCount = static_cast<int>(std::min<int64_t>(packets, INT32_MAX));
        }
        rewind();
    }

    const Key* keyAtOrBefore(int i) const {
        auto it = std::upper_bound(keyFrames.begin(), keyFrames.end(), i,
                                   [](int frame, const Key& k) { return frame < k.frame; });
        return it == keyFrames.begin() ? nullptr : &*(it - 1);
    }

    // Positions the demuxer so that the next frame delivered is at or before frame i.
    void seekTo(int i) {
        const Key* key = keyAtOrBefore(i);
        int err = -1;
        if (key) {
            err = av_seek_frame(format, stream, key->seekTs, AVSEEK_FLAG_BACKWARD);
            if (err < 0) err = av_seek_frame(format, stream, key->seekTs, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        }
        if (err < 0) {
            rewind();
            key = nullptr;
        }
        if (decoder) avcodec_flush_buffers(decoder);
        seekFrame = key ? key->frame : first;
        last = seekFrame - 1;
        positioned = true;
        demuxEnded = drained = false;
    }

    // Back to the start of the file. Reopening is the one way back that every demuxer
    // supports.
    void rewind() {
        avformat_close_input(&format);
        openFormat();
        if (avformat_find_stream_info(format, nullptr) < 0 || stream >= static_cast<int>(format->nb_streams))
            fail("Failed to get AVI stream info");
        for (unsigned s = 0; s < format->nb_streams; ++s)
            if (static_cast<int>(s) != stream) format->streams[s]->discard = AVDISCARD_ALL;
    }

    // Reads on to the next packet of the stream; false at the end of the file.
    bool nextPacket() {
        for (;;) {
            av_packet_unref(packet);
            const int err = av_read_frame(format, packet);
            if (err == AVERROR_EOF || err == AVERROR(EIO) || err == AVERROR_INVALIDDATA) return false;
            if (err < 0) fail("Failed to decompress AVI frame");
            if (packet->stream_index == stream) return true;
        }
    }

    // Decodes on to the next picture; its frame number in `number`. False when the
    // stream has no more pictures.
    bool nextPicture(int& number) {
        for (int errors = 0;;) {
            held = -1;  // receiving starts by letting go of the picture held
            const int got = avcodec_receive_frame(decoder, frame);
            if (got == 0) {
                int64_t ts = frame->best_effort_timestamp;
                if (ts == AV_NOPTS_VALUE) ts = frame->pts;
                number = ts == AV_NOPTS_VALUE ? last + 1 : frameOfTs(ts);
                held = number;
                return true;
            }
            if (got == AVERROR_EOF) {
                drained = true;
                return false;
            }
            if (got != AVERROR(EAGAIN)) {
                // A picture that could not be decoded: go on with the next one.
                if (got == AVERROR(ENOMEM) || ++errors > 1000) fail("Failed to decompress AVI frame");
                continue;
            }
            if (demuxEnded) {
                if (avcodec_send_packet(decoder, nullptr) < 0) {
                    drained = true;
                    return false;
                }
                continue;
            }
            if (!nextPacket()) {
                demuxEnded = true;
                continue;
            }
            // A damaged picture is passed over; when it is the wanted frame, the frame
            // numbers that come out show the gap.
            const int sent = avcodec_send_packet(decoder, packet);
            if (sent == AVERROR(ENOMEM)) fail("Failed to decompress AVI frame");
        }
    }

    VideoFrame read(int i, Bitmap24& bitmap, Image48* wide, bool stored) {
        if (!format) fail("Failed to open AVI stream");
        if (i < first) i = first;
        if (i >= info.frameCount) return VideoFrame::End;
        if (frameTable && !std::binary_search(present.begin(), present.end(), i)) return VideoFrame::Dropped;
        // Packets read past the decoder leave it behind: changing between the two
        // starts with a seek.
        const bool packets = raw || stored;
        if (packets != packetMode) {
            positioned = false;
            packetMode = packets;
        }
        try {
            if (!packets) return readDecoded(i, bitmap, wide);
            readPacket(i);
            const size_t size = static_cast<size_t>(packet->size);
            if (stored) convertStored(packet->data, size, bitmap);
            else convertRaw(packet->data, size, bitmap, wide);
            last = i;
            return VideoFrame::Read;
        } catch (...) {
            positioned = false;  // start the next read with a seek
            throw;
        }
    }

    // Whether reading on from the current position reaches frame i sooner than a seek.
    bool readOn(int i) const {
        if (!positioned || i <= last) return false;
        const Key* key = keyAtOrBefore(i);
        return i - last <= 8 || !key || key->frame <= last;
    }

    VideoFrame readDecoded(int i, Bitmap24& bitmap, Image48* wide) {
        if (i == held) {
            // The same frame again (the feature search, a stage that starts where the
            // last one ended): its picture is still there, a seek would decode it anew.
            convert(bitmap, wide);
            return VideoFrame::Read;
        }
        bool retried = false;
        if (!readOn(i)) seekTo(i);
        for (;;) {
            int number = 0;
            if (drained || !nextPicture(number)) {
                if (!frameTable) return VideoFrame::End;  // counted frames that never come
                fail("Failed to decompress AVI frame");
            }
            if (number < i) {
                last = number;
                continue;
            }
            if (number > i) {
                // Frame i did not come (the seek went too far, or it could not be decoded).
                if (!retried) {
                    retried = true;
                    seekTo(std::min(i, seekFrame) - 1);  // one key frame further back
                    continue;
                }
                // Without a frame table the nearest later picture stands in for it.
                if (frameTable) fail("Failed to decompress AVI frame");
            }
            convert(bitmap, wide);
            last = number;
            return VideoFrame::Read;
        }
    }

    // Reads on to the packet of frame i.
    void readPacket(int i) {
        if (!readOn(i)) seekTo(i);
        for (;;) {
            if (demuxEnded || !nextPacket()) {
                demuxEnded = true;
                fail("Failed to read AVI frame");
            }
            const int64_t ts = PacketTs(packet);
            const int number = ts == AV_NOPTS_VALUE ? last + 1 : frameOfTs(ts);
            if (number < i) {
                last = number;
                continue;
            }
            if (number > i) fail("Failed to read AVI frame");
            return;
        }
    }

    // The stored bytes as 8-bit grey values, width per row from the top row; a short
    // sample leaves the rest black.
    void convertStored(const uint8_t* data, size_t size, Bitmap24& bitmap) {
        const int w = info.width, h = info.height;
        EnsureSize(bitmap, w, h);
        for (int y = 0; y < h; ++y) {
            const size_t at = static_cast<size_t>(y) * w;
            const size_t n = at < size ? std::min<size_t>(w, size - at) : 0;
            uint8_t* out = bitmap.row(y);
            for (size_t x = 0; x < n; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = data[at + x];
            std::memset(out + 3 * n, 0, 3 * (w - n));
        }
    }

    // The decoded picture into the bitmap, and into the wide frame for 16-bit formats.
    void convert(Bitmap24& bitmap, Image48* wide) {
        const int w = frame->width, h = frame->height;
        if (!ImageSizeAllowed(w, h)) fail("Failed to decompress AVI frame");
        if (IsWideFormat(frame->format)) {
            convertWide(bitmap, wide);
            return;
        }
        bool fullRange = false;
        const AVPixelFormat source = PlainFormat(static_cast<AVPixelFormat>(frame->format), fullRange);
        if (!sws || swsWidth != w || swsHeight != h || swsFormat != frame->format) {
            sws_freeContext(sws);
            sws = sws_getContext(w, h, source, w, h, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
            swsFormat = -1;
            if (!sws) fail("Failed to decompress AVI frame");
            if (fullRange) {
                const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
                sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
            }
            swsWidth = w;
            swsHeight = h;
            swsFormat = frame->format;
        }
        EnsureSize(bitmap, w, h);
        // swscale writes rows in blocks of 16 pixels: a width that is no multiple of 16
        // would have it write past the end of the bitmap's last row. Such frames go
        // through a padded buffer with room for the whole last block.
        const bool direct = w % 16 == 0;
        const size_t paddedStride = (static_cast<size_t>(w + 15) / 16) * 16 * 3;
        if (!direct && padded.size() < paddedStride * (static_cast<size_t>(h) + 1))
            padded.assign(paddedStride * (static_cast<size_t>(h) + 1), 0);
        uint8_t* dst[4] = {direct ? bitmap.data() : padded.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {static_cast<int>(direct ? bitmap.stride() : paddedStride), 0, 0, 0};
        if (sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride) != h)
            fail("Failed to decompress AVI frame");
        if (!direct)
            for (int y = 0; y < h; ++y)
                std::memcpy(bitmap.row(y), padded.data() + paddedStride * static_cast<size_t>(y), static_cast<size_t>(w) * 3);
    }

    void convertWide(Bitmap24& bitmap, Image48* wide) {
        const int w = frame->width, h = frame->height;
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
        const bool big = d->flags & AV_PIX_FMT_FLAG_BE;
        const bool grey = d->nb_components <= 2;
        EnsureSize(bitmap, w, h);
        if (wide) EnsureSize(*wide, w, h);
        const int channels = grey ? 1 : 3;
        for (int y = 0; y < h; ++y) {
            const uint8_t* src[3];
            int step[3];
            for (int c = 0; c < channels; ++c) {
                const AVComponentDescriptor& cd = d->comp[c];
                src[c] = frame->data[cd.plane] + static_cast<ptrdiff_t>(y) * frame->linesize[cd.plane] + cd.offset;
                step[c] = cd.step;
            }
            uint8_t* out = bitmap.row(y);
            uint16_t* wideRow = wide ? wide->row(y) : nullptr;
            for (int x = 0; x < w; ++x) {
                uint16_t v[3];
                for (int c = 0; c < channels; ++c) {
                    const uint8_t* p = src[c] + static_cast<ptrdiff_t>(x) * step[c];
                    v[c] = big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[0] | p[1] << 8);
                }
                if (grey) {
                    const uint8_t high = static_cast<uint8_t>(v[0] >> 8);
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = high;
                    if (wideRow) {
                        wideRow[3 * x] = 0;
                        wideRow[3 * x + 1] = v[0];
                        wideRow[3 * x + 2] = 0;
                    }
                } else {
                    out[3 * x] = static_cast<uint8_t>(v[2] >> 8);
                    out[3 * x + 1] = static_cast<uint8_t>(v[1] >> 8);
                    out[3 * x + 2] = static_cast<uint8_t>(v[0] >> 8);
                    if (wideRow) std::copy(v, v + 3, wideRow + 3 * x);
                }
            }
        }
    }

    // A stored frame of the raw path, laid out as the stream's bitmap header says.
    void convertRaw(const uint8_t* data, size_t size, Bitmap24& bitmap, Image48* wide) {
        const int w = info.width, h = info.height;
        const size_t tight = (static_cast<size_t>(w) * bitCount + 7) / 8;
        const size_t padded = (static_cast<size_t>(w) * bitCount + 31) / 32 * 4;
        // Rows are padded to four bytes as in a bitmap; writers that leave the padding out
        // are recognised by the size of the sample.
        size_t stride = padded;
        if (size < padded * h) stride = tight;
        if (size < stride * (h - 1) + tight) fail("Failed to read AVI frame");
        EnsureSize(bitmap, w, h);
        if (wide && info.sixteenBit) EnsureSize(*wide, w, h);
        const bool twelve = bitCount == 12 || bitCount == 36;
        const int channels = bitCount == 36 || bitCount == 48 ? 3 : 1;
        if (twelve) unpacked.resize(static_cast<size_t>(w) * channels);
        for (int r = 0; r < h; ++r) {
            const uint8_t* src = data + static_cast<size_t>(r) * stride;
            const int y = flip ? h - 1 - r : r;
            uint8_t* out = bitmap.row(y);
            switch (bitCount) {
            case 8:
                for (int x = 0; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = src[x];
                break;
            case 24:
                std::memcpy(out, src, static_cast<size_t>(w) * 3);
                break;
            case 32:
                for (int x = 0; x < w; ++x) std::memcpy(out + 3 * x, src + 4 * x, 3);
                break;
            default: {
                // 16 and 48 bits: little-endian words; 12 and 36 bits: packed pairs.
                const uint16_t* words = nullptr;
                if (twelve) {
                    Unpack12(src, w * channels, unpacked.data());
                    words = unpacked.data();
                }
                uint16_t* wideRow = wide ? wide->row(y) : nullptr;
                for (int x = 0; x < w; ++x) {
                    for (int c = 0; c < channels; ++c) {
                        const size_t k = static_cast<size_t>(x) * channels + c;
                        const uint16_t v = words ? words[k] : Le16(src + 2 * k);
                        // Grey: the same high byte three times, the sample at the green
                        // position; RGB: the words in their stored order.
                        if (channels == 1) {
                            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = static_cast<uint8_t>(v >> 8);
                            if (wideRow) {
                                wideRow[3 * x] = wideRow[3 * x + 2] = 0;
                                wideRow[3 * x + 1] = v;
                            }
                        } else {
                            out[3 * x + c] = static_cast<uint8_t>(v >> 8);
                            if (wideRow) wideRow[3 * x + c] = v;
                        }
                    }
                }
            }
            }
        }
    }
};

VideoSource::VideoSource() : impl_(std::make_unique<Impl>()) {}
VideoSource::~VideoSource() = default;

void VideoSource::open(const std::filesystem::path& path) {
    close();
    try {
        impl_->open(path);
    } catch (...) {
        close();
        throw;
    }
}

// A fresh state for every file: nothing of the previous one carries over.
void VideoSource::close() { impl_ = std::make_unique<Impl>(); }

bool VideoSource::isOpen() const { return impl_->format != nullptr; }
const std::filesystem::path& VideoSource::path() const { return impl_->path; }
const VideoInfo& VideoSource::info() const { return impl_->info; }

VideoFrame VideoSource::read(int i, Bitmap24& bitmap, Image48* wide) { return impl_->read(i, bitmap, wide, false); }

VideoFrame VideoSource::readStored(int i, Bitmap24& bitmap) { return impl_->read(i, bitmap, nullptr, true); }

}  // namespace corvane
