#include "input/VideoSelection.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "input/Calibration.h"
#include "input/Debayer.h"
#include "input/DecodeFrame.h"
#include "input/SelectFrames.h"
#include "input/SourceReaders.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

double FileDate(const std::string& path) {
    std::error_code ec;
    const auto t = fs::last_write_time(path, ec);
    return ec ? 0 : std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Opens entry k of the video list in the reader (once).
void UseEntry(Context& ctx, int k) {
    SourceReaders& r = *ctx.sources;
    if (r.videoEntry == k && r.video.isOpen()) return;
    r.video.open(ctx.state.videoList[k].name);
    r.videoEntry = k;
}

// The title of a reading failure names the container ("AVI error" for AVI files).
const char* VideoErrorTitle(const ProcessingState& s, int k) {
    return s.videoCount > 0 && !EndsWithNoCase(s.videoList[k].name, ".avi") ? "Video error" : "AVI error";
}

void AssignRanges(ProcessingState& s) {
    int next = 0;
    for (int k = 0; k < s.videoCount; ++k) {
        VideoFileEntry& e = s.videoList[k];
        e.firstIndex = next;
        e.lastIndex = next + std::min(e.frameCount, MaxFrames) - 1;
        next = e.lastIndex + 1;
    }
}

}  // namespace

void SortVideoList(Context& ctx) {
    ProcessingState& s = ctx.state;
    const bool byDate = ctx.controls.MultipleAVIsortontime.checked;
    // The repeated adjacent swaps of the list give the stable order.
    std::stable_sort(s.videoList.begin(), s.videoList.begin() + s.videoCount, [&](const VideoFileEntry& a, const VideoFileEntry& b) {
        return byDate ? a.fileDate < b.fileDate : a.name < b.name;
    });
    AssignRanges(s);
    ctx.sources->videoEntry = -1;
}

int OpenVideoSelection(Context& ctx, const std::vector<std::string>& files) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    ctx.registry.write("Files", "Lasttype", "AVI");
    for (Button* b : {&c.SaveFramelistbutton, &c.SortFramelist, &c.Addframelistbutton, &c.Emptyframelistbutton}) b->visible = false;
    s.SetSourceKind(SourceKind::Video);

    // The reading mode by the size rule (MPEG always "New"); both read through the same
    // decoder here, the mode only decides what the window shows.
    std::error_code ec;
    const auto size = fs::file_size(files[0], ec);
    const int rule = c.AviSizeMode.itemIndex;
    const bool mpeg = EndsWithNoCase(files[0], ".mpg") || EndsWithNoCase(files[0], ".mpeg");
    const bool newMode = mpeg || rule == 3 || (rule < 2 && !ec && size >= 2147483647ull / (rule + 1));
    c.Avi_processing_mode.itemIndex = newMode ? 1 : 0;
    c.AviModeIndicator.caption = newMode ? "Extended AVI-MODE:On" : "Extended AVI-Mode:Off";
    s.stillSequence = newMode;

    s.videoCount = 0;
    for (const std::string& f : files) {
        if (s.videoCount >= kVideoListSize) break;
        if (s.videoCount > 0 && !EndsWithNoCase(f, ".avi")) continue;  // several files: AVIs only
        VideoFileEntry& e = s.videoList[s.videoCount];
        e = {f, FileDate(f), 0, 0, 0};
        try {
            ctx.sources->video.open(f);
        } catch (const Failure& fail) {
            // Which file: several may have been chosen.
            ctx.host.message(fail.title(), fail.text() + "\n" + f);
            continue;
        }
        const VideoInfo& info = ctx.sources->video.info();
        e.frameCount = info.frameCount;
        if (info.claimedFrames > info.frameCount)
            ctx.host.message("AVI file", f + " ends early: " + std::to_string(info.frameCount) + " of " +
                                             std::to_string(info.claimedFrames) + " frames can be read");
        if (e.frameCount > 0) ++s.videoCount;
    }
    ctx.sources->videoEntry = -1;
    if (s.videoCount == 0) return -1;
    SortVideoList(ctx);
    // The reader still holds the last file counted: when that is the first entry, frame 0
    // is read without opening it again (opening an MPEG file reads it through to count
    // its frames).
    if (ctx.sources->video.isOpen() && fs::path(s.videoList[0].name) == ctx.sources->video.path())
        ctx.sources->videoEntry = 0;
    const int last = s.videoList[s.videoCount - 1].lastIndex;
    if (!TryDecodeFrame(ctx, 0)) return -1;
    const VideoInfo& info = ctx.sources->video.info();
    s.codecText = info.codecText;
    s.lossyVideo = info.lossy;
    s.videoName = s.videoList[0].name;
    s.sourceWidth = s.FrameBitmap.width();
    s.sourceHeight = s.FrameBitmap.height();
    c.WindowCaption.caption = std::string(s.video16 ? "Corvane processing HI-AVI: " : "Corvane processing AVI: ") +
                              s.videoList[0].name + " (" + s.codecText + ")";
    c.Objectnameedit.text = fs::path(s.videoList[0].name).stem().string();
    c.Datetimeedit.text = FileDateText(s.videoList[0].name);
    s.saveDefaultName = c.Objectnameedit.text;
    if (s.videoCount > 1 && ctx.state.alignRunActive) c.Expandstack.checked = true;
    return last;
}

void ReadVideoFrame(Context& ctx, int i) {
    ProcessingState& s = ctx.state;
    SourceReaders& r = *ctx.sources;
    int k = 0;
    while (k + 1 < s.videoCount && i > s.videoList[k].lastIndex) ++k;
    if (s.videoCount == 0 || i < 0 || i > s.videoList[k].lastIndex)
        throw Failure(VideoErrorTitle(s, k), " Frame number wrong. ");
    const bool switching = r.videoEntry != -1 && r.videoEntry != k;
    UseEntry(ctx, k);
    if (switching && s.alignRunActive) {
        // The first frame of a further file asks for the feature again.
        s.previousPeak *= 2;
        s.newSequence = true;
        ctx.controls.Expandstack.checked = true;
    }
    s.videoOffset = s.videoList[k].firstIndex;
    const int local = i - s.videoOffset;
    VideoFrame result;
    if (ctx.controls.Avidebay.checked) {
        result = r.video.readStored(local, s.FrameBitmap);
        RawDark dark;
        if (result == VideoFrame::Read)
            Debayer(s.FrameBitmap, static_cast<BayerPattern>(ctx.controls.debayergroup.itemIndex), s.alignRunActive,
                    r.debayerWork, RawDarkInUse(ctx, dark));
    } else {
        result = r.video.read(local, s.FrameBitmap, &s.WideFrame);
    }
    s.video16 = r.video.info().sixteenBit;
    if (result == VideoFrame::End) throw Failure(VideoErrorTitle(s, k), " Frame number wrong. ");
    if (result == VideoFrame::Dropped) {
        s.frameDropped = true;
        if (static_cast<size_t>(i) < s.frames.size()) s.frames[i].excluded = s.frames[i].dropped = 1;
    }
}

}  // namespace corvane
