#include "stacking/RegisteredVideo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "input/BmpFile.h"
#include "input/DecodeFrame.h"
#include "input/FrameProgress.h"
#include "input/ImageExport.h"
#include "input/VideoWriter.h"
#include "stacking/Stacking.h"
#include "state/Context.h"
#include "state/Failure.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr int kRegisteredRate = 300;
constexpr int kIntegratedRate = 30;

// The frame of rank r, or −1 when the rank list holds none there.
int FrameAtRank(const ProcessingState& s, int r) {
    if (r < 0 || r >= static_cast<int>(s.rankList.size())) return -1;
    const int f = s.rankList[static_cast<size_t>(r)].frameIndex;
    return s.ValidFrame(f) ? f : -1;
}

// A frame's shift in frame pixels (the optimiser may have measured it on resampled frames).
GridShift FrameShift(const ProcessingState& s, int f) {
    const PointResult& p = s.frames.point(static_cast<size_t>(f), 0);
    return ShiftOnGrid(s.shiftGrid, 1, p.dx, p.dy, s.frames[f].shiftX, s.frames[f].shiftY);
}

// Copies the rectangle of `out`'s size at (left, top) of `frame` into `out`; what lies
// outside the frame is black.
void CutOut(const Bitmap24& frame, int left, int top, Bitmap24& out) {
    std::fill(out.data(), out.data() + out.byteSize(), uint8_t{0});
    const int x0 = std::max(0, -left), x1 = std::min(out.width(), frame.width() - left);
    if (x1 <= x0) return;
    for (int y = std::max(0, -top); y < out.height() && y + top < frame.height(); ++y)
        std::memcpy(out.pixel(x0, y), frame.pixel(x0 + left, y + top), static_cast<size_t>(x1 - x0) * 3);
}

// The codec chosen in the list; the list is filled first when it still holds only its
// first item.
std::string ChosenCodec(Controls& c) {
    if (c.FourCCCombo.items.size() <= 1) c.FourCCCombo.items = VideoCodecItems();
    return VideoCodecCode(c.FourCCCombo.items, c.FourCCCombo.itemIndex);
}

// Where a registered frame is cut out: its top-left corner is the reference position
// (refLeft, refTop) moved by the frame's shift.
struct Cutting {
    int refLeft = 0, refTop = 0;
    int width = 0, height = 0;
};

Cutting CuttingOf(const Context& ctx, const std::vector<int>& frames) {
    const ProcessingState& s = ctx.state;
    Cutting cut;
    if (ctx.controls.Registeravichoice.itemIndex == 1) {
        // The area every chosen frame covers.
        int minDx = 0, maxDx = 0, minDy = 0, maxDy = 0;
        bool first = true;
        for (int f : frames) {
            const GridShift g = FrameShift(s, f);
            minDx = first ? g.dx : std::min(minDx, g.dx);
            maxDx = first ? g.dx : std::max(maxDx, g.dx);
            minDy = first ? g.dy : std::min(minDy, g.dy);
            maxDy = first ? g.dy : std::max(maxDy, g.dy);
            first = false;
        }
        // Measured on the frames' own size: a drizzled or expanded stack is larger.
        cut.width = std::max(2, s.frameWidth + minDx - maxDx);
        cut.height = std::max(2, s.frameHeight + minDy - maxDy);
        cut.refLeft = -minDx;
        cut.refTop = -minDy;
    } else {
        const int side = s.alignBox.boxSize;
        cut.width = cut.height = side;
        cut.refLeft = s.alignBox.feature.x - side / 2;
        cut.refTop = s.alignBox.feature.y - side / 2;
    }
    // Odd sides lose their last column or row (the middle stays within half a pixel).
    cut.width -= cut.width % 2;
    cut.height -= cut.height % 2;
    return cut;
}

// The n-th name of a bitmap sequence: the prefix and the last five digits of n.
fs::path SequenceName(const fs::path& prefix, int n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", n % 100000);
    return prefix.string() + digits + ".bmp";
}

}  // namespace

std::vector<int> RegisteredFrames(const Context& ctx) {
    const ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    const int lastRank = std::min(c.StackSlider.maxValue, static_cast<int>(s.rankList.size()) - 1);
    double D = 0;
    for (int r = 0; r <= lastRank; ++r) {
        const int f = FrameAtRank(s, r);
        if (f >= 0 && !s.frames[f].excluded) D = std::max(D, static_cast<double>(s.frames.point(f, 0).difference));
    }
    // "Limit like the stack": the difference cut-off and the frames at least as good as the
    // one at the stack slider (larger quality is better).
    const bool limit = c.LimitOnDifference.checked;
    float worstQuality = 0;
    if (limit) {
        D = D * c.differencecutslider.position / 1000;
        const int f = FrameAtRank(s, std::clamp(c.StackSlider.position, 0, std::max(0, lastRank)));
        if (f >= 0) worstQuality = s.frames.point(f, 0).quality;
    }
    std::vector<int> frames;
    for (int r = 0; r <= lastRank; ++r) {
        const int f = FrameAtRank(s, r);
        if (f < 0 || s.frames[f].excluded) continue;
        const PointResult& p = s.frames.point(f, 0);
        if (p.difference > D || (limit && p.quality < worstQuality)) continue;
        if (std::find(frames.begin(), frames.end(), f) == frames.end()) frames.push_back(f);
    }
    if (!c.SortOnQuality.checked) std::sort(frames.begin(), frames.end());
    return frames;
}

VideoOutput SaveRegisteredAVI(Context& ctx, const std::string& chosenName) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    VideoOutput result;
    try {
        const std::vector<int> frames = RegisteredFrames(ctx);
        if (frames.empty()) {
            ctx.host.message("Empty file", "No data written, zero frames to stack");
            return result;
        }
        const Cutting cut = CuttingOf(ctx, frames);
        const bool asBmp = c.SaveasBMP.checked;
        const fs::path avi = SavePath(ctx, chosenName, ".avi");  // remembers the folder as "SaveDir"
        const fs::path prefix = avi.parent_path() / avi.stem();
        if (!MayWrite(ctx, asBmp ? SequenceName(prefix, 0) : avi, " overwrite existing file ?")) return result;

        const std::string label = asBmp ? "Writing BMP" : "Writing AVI";
        c.StatusBartext2.caption = label;
        std::optional<VideoWriter> writer;
        if (!asBmp) writer.emplace(avi, cut.width, cut.height, kRegisteredRate, ChosenCodec(c), c.CompressQual.intValue());
        s.cancelRequested = false;
        const int n = static_cast<int>(frames.size());
        FrameProgress progress(ctx, n - 1, label + " ");
        Bitmap24 picture(cut.width, cut.height);
        bool decodeFailed = false;
        bool cancelled = false;
        for (int i = 0; i < n && !cancelled; ++i) {
            if (!progress.step(i)) {
                cancelled = true;
                break;
            }
            const int f = frames[static_cast<size_t>(i)];
            // A frame that cannot be read is told once and left out.
            if (!TryDecodeFrame(ctx, f, nullptr, decodeFailed)) {
                decodeFailed = true;
                continue;
            }
            if (s.frameDropped) continue;
            const GridShift g = FrameShift(s, f);
            CutOut(s.FrameBitmap, cut.refLeft + g.dx, cut.refTop + g.dy, picture);
            if (asBmp) {
                const fs::path name = SequenceName(prefix, result.frames);
                WriteBmp24(name, picture);
                result.files.push_back(name);
            } else {
                writer->add(picture);
            }
            ++result.frames;
            cancelled = !progress.stillRunning();
        }
        s.cancelRequested = false;
        c.StatusBar_ProgressBar.position = 0;
        ctx.host.progress(0, 0);
        result.width = cut.width;
        result.height = cut.height;
        if (writer) {
            if (cancelled || result.frames == 0) {
                writer->abandon();
                result.frames = 0;
                return result;
            }
            writer->close();
            result.files.push_back(avi);
        }
        return result;
    } catch (const Failure& f) {
        s.cancelRequested = false;
        ctx.host.message(f.title(), f.text());
        result.files.clear();
        result.frames = 0;
        return result;
    }
}

namespace {

// A run of chosen frames stacked into one video frame, written `repeat` times.
struct Window {
    int first = 0, last = 0;
    int repeat = 1;
};

std::vector<Window> IntegrationWindows(int n, int step, bool movingAverage) {
    std::vector<Window> windows;
    if (n <= 0) return windows;
    const int h = step / 2;
    if (!movingAverage) {
        for (int v = 0; v * step < n; ++v) windows.push_back({v * step, std::min((v + 1) * step - 1, n - 1), 1});
        return windows;
    }
    // Full windows only; the first and the last stack also stand for the h frames before
    // and after them, so the video keeps one frame per chosen frame.
    if (n <= 2 * h) return {{0, n - 1, n}};
    for (int j = h; j <= n - h - 1; ++j) windows.push_back({j - h, j + h, 1});
    windows.front().repeat += h;
    windows.back().repeat += h;
    return windows;
}

}  // namespace

VideoOutput IntegratedClick(Context& ctx, const std::string& chosenName) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    VideoOutput result;
    if (c.StackSlider.tag < s.lastFrameIndex)
        ctx.host.message("Saving AVI warning",
                         "Not all frames are available in the stacklist, this option can only frames from the stacklist");
    const int T = std::clamp(c.StackSlider.tag, 0, static_cast<int>(s.rankList.size()) - 1);
    const int step = std::max(1, c.Integratestep.intValue());
    const bool movingAverage = c.MethodIntegratedAVI.itemIndex != 1;

    // Everything the run changes on the way is put back however it ends.
    struct Restore {
        ProcessingState& s;
        Controls& c;
        std::vector<uint8_t> excluded;
        int position, tag;
        ~Restore() {
            for (size_t f = 0; f < excluded.size() && f < s.frames.size(); ++f) s.frames[f].excluded = excluded[f];
            c.StackSlider.position = position;
            c.StackSlider.tag = tag;
            s.quietStacking = false;
            s.cancelRequested = false;
        }
    } restore{s, c, {}, c.StackSlider.position, c.StackSlider.tag};
    restore.excluded.reserve(s.frames.size());
    for (size_t f = 0; f < s.frames.size(); ++f) restore.excluded.push_back(s.frames[f].excluded);

    try {
        double D = 0;
        for (int r = 0; r <= T; ++r) {
            const int f = FrameAtRank(s, r);
            if (f < 0) continue;
            s.frames[f].excluded = 0;
            D = std::max(D, static_cast<double>(s.frames.point(f, 0).difference));
        }
        std::vector<int> chosen;
        for (int r = 0; r <= T; ++r) {
            const int f = FrameAtRank(s, r);
            if (f >= 0 && s.frames.point(f, 0).difference <= D && std::find(chosen.begin(), chosen.end(), f) == chosen.end())
                chosen.push_back(f);
        }
        if (chosen.empty()) {
            ctx.host.message("Empty Avi File", "No avi written, zero frames to stack");
            return result;
        }
        // Neighbours in time: the windows run over the frames in file order.
        std::sort(chosen.begin(), chosen.end());
        const int n = static_cast<int>(chosen.size());
        const std::vector<Window> windows = IntegrationWindows(n, step, movingAverage);

        const fs::path avi = SavePath(ctx, chosenName, ".avi");
        if (!MayWrite(ctx, avi, " overwrite existing file ?")) return result;
        const std::string code = ChosenCodec(c);
        s.quietStacking = true;
        s.cancelRequested = false;
        c.StackSlider.position = c.StackSlider.tag = T;

        std::optional<VideoWriter> writer;
        Bitmap24 picture;
        int originX = 0, originY = 0;
        const int count = static_cast<int>(windows.size());
        for (int k = 0; k < count; ++k) {
            const Window& w = windows[static_cast<size_t>(k)];
            c.StatusBartext2.caption = "Writing frame " + std::to_string(k + 1) + " of " + std::to_string(count);
            c.Statusbartext3.caption = "Stacking frames " + std::to_string(w.first) + " - " + std::to_string(w.last);
            c.StatusBar_ProgressBar.maxValue = std::max(1, count - 1);
            c.StatusBar_ProgressBar.position = k;
            ctx.host.progress(k, std::max(1, count - 1));
            ctx.host.pumpEvents();
            if (s.cancelRequested) break;
            for (int i = 0; i < n; ++i) s.frames[chosen[static_cast<size_t>(i)]].excluded = i < w.first || i > w.last;
            const bool stacked = Stacking(ctx);
            if (s.cancelRequested) break;
            if (!stacked) continue;
            if (!writer) {
                picture.resize(s.StackImage.width(), s.StackImage.height());
                originX = s.expandOffsetX;
                originY = s.expandOffsetY;
                writer.emplace(avi, picture.width(), picture.height(), kIntegratedRate, code, c.CompressQual.intValue());
            }
            // Every stack is placed by the reference frame's origin, which an expanded stack
            // moves; what a stack does not cover stays black.
            CutOut(s.StackImage, s.expandOffsetX - originX, s.expandOffsetY - originY, picture);
            for (int r = 0; r < w.repeat; ++r) writer->add(picture);
            result.frames += w.repeat;
        }
        c.StatusBar_ProgressBar.position = 0;
        ctx.host.progress(0, 0);
        if (!writer) return result;
        if (s.cancelRequested) {
            writer->abandon();
            result.frames = 0;
            return result;
        }
        writer->close();
        result.files.push_back(avi);
        result.width = picture.width();
        result.height = picture.height();
        c.StatusBartext2.caption = "Avi written";
        ctx.host.overlay(Panel::Stack, "Avi written", 3);
        return result;
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        return {};
    }
}

}  // namespace corvane
