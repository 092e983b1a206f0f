// The align run over all frames and what it leaves for ranking.
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "input/DecodeFrame.h"
#include "input/FrameProgress.h"
#include "input/Calibration.h"
#include "input/Interlace.h"
#include "input/SelectFrames.h"
#include "multipoint/PointAlignment.h"
#include "multipoint/PointEditing.h"
#include "registration/Alignment.h"
#include "registration/FftWorkspace.h"
#include "registration/FrameMeasure.h"
#include "registration/Ranking.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/MemoryReport.h"
#include "state/ParallelColumns.h"

namespace corvane {

namespace {

// Step 7 of the run: relative brightness, rank list, the optimiser's reference
// difference and the preview of the last good frame.
void FinishRun(Context& ctx, int point) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const int count = s.lastFrameIndex + 1;
    double meanSum = 0;
    for (int i = 0; i < count; ++i) meanSum += s.frames[i].meanLevel;
    double m = count ? meanSum / count : 0;
    if (m <= 0) m = 1e-20;
    double differenceSum = 0;
    for (int i = 0; i < count; ++i) {
        PointResult& p = s.frames.point(i, point);
        p.meanLevel = static_cast<float>(s.frames[i].meanLevel / m);
        s.rankList[i] = {i, p.quality, 0, 0, 0};
        differenceSum += p.difference;
    }
    if (c.Resampled.checked) differenceSum = 1;
    if (differenceSum == 0) differenceSum = 1e-10;
    s.optimizerReferenceDifference = differenceSum * 0.001;
    RankAfterAlignment(ctx, point);

    // The preview moves to the last rank still above the lowest quality, stopping before
    // the first dropped frame.
    if (count > 0) {
        const double best = s.frames.point(s.rankList[0].frameIndex, point).quality;
        const double lowest = c.OptimizeQualitySpin.value / 100.0 * best;
        int r = 0;
        while (r + 1 < count && !s.frames[s.rankList[r + 1].frameIndex].dropped &&
               s.frames.point(s.rankList[r + 1].frameIndex, point).quality > lowest)
            ++r;
        if (count > 1) ChangePreviewSlider(ctx, r);
        else ShowPreviewFrame(ctx, s.rankList[0].frameIndex);
    }
}

}  // namespace

void PrepareAlignFrame(Context& ctx, int i, int width, int height) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    if (s.FrameBitmap.width() != width || s.FrameBitmap.height() != height) {
        s.frames[i].excluded = s.frames[i].dropped = 1;
        s.frames.point(i, 0).quality = 0;
        ctx.host.message("Filesize warning", s.FrameNameTable[i] + "." + "\r\n" +
                                                 "File has different dimensions, excluded from processing !!");
    }
    if (s.sourceKind == SourceKind::Video) {
        // A video's frames have no names: the caption names the file the frame is in
        // (of several, the one whose range holds it) and its frame there.
        int k = 0;
        while (k + 1 < s.videoCount && i > s.videoList[k].lastIndex) ++k;
        const bool listed = s.videoCount > 0;
        const std::string file = std::filesystem::path(listed ? s.videoList[k].name : s.videoName).filename().string();
        c.WindowCaption.caption =
            "Corvane processing " + file + " frame " + std::to_string(listed ? i - s.videoList[k].firstIndex : i);
    } else {
        const std::string& name = s.FrameNameTable[i];
        c.WindowCaption.caption.assign(ProcessingCaption(s.sourceKind));
        c.WindowCaption.caption.append(name, name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    }
    s.currentFrame = i;
}

namespace {

// Whether the frames can go through the two-core pipeline: each frame is aligned once
// (not interlaced) and the quality method may run on the other core (not the user's
// library, which may not expect threads).
bool CanPipeline(const Context& ctx) {
    const Controls& c = ctx.controls;
    return ctx.parallel && ctx.parallel->hasHelper() && !c.interlaced.checked && c.QualityMethodCombo.itemIndex != 8;
}

// A decoded frame in the pipeline and what was measured on it.
struct PipelineFrame {
    Bitmap24 bitmap;
    int frame = -1;
    bool weighted = false;
    bool dropped = false;  // a dropped video frame: no picture to align
    FrameMeasurement m;
};

// Takes the frame just decoded into FrameBitmap out of the way of the next decode.
void Hold(Context& ctx, int i, PipelineFrame& f) {
    ProcessingState& s = ctx.state;
    std::swap(s.FrameBitmap, f.bitmap);
    f.frame = i;
    f.weighted = ctx.controls.Colourstack.checked;
    f.dropped = s.frameDropped;
    f.m = {};
}

}  // namespace

// A frame that cannot be read (a truncated or damaged picture) is left out, as a frame of
// another size is; the first is told at once, the others counted and told at the end.
void LeaveOutUnreadable(Context& ctx, int i, const Failure& f, int& unreadable) {
    ctx.state.frames[i].excluded = 1;
    ctx.state.frames.point(i, 0).quality = 0;
    if (unreadable++ == 0) ctx.host.message("File warning", f.text() + "\nThe frame is left out.");
}

namespace {

int NextFrame(const ProcessingState& s, int from, int last) {
    while (from <= last && s.frames[from].excluded) ++from;
    return from;
}

// The align run on two cores. Frame i's correlation needs the shift of frame i − 1 (for
// tracking), but its difference and quality need only its own shift; so while this core
// decodes and correlates frame j, the helper measures the difference and quality of the
// frame before it (and reads the picture file after it). Every step of a frame is done by one core in the order one core
// would do it, and everything that depends on the frames before (the peak test, the
// question, tracking, the stores) is done here in frame order: the results are those
// of one core.
bool AlignPipelined(Context& ctx, FrameProgress& progress, int last, int width, int height, int& unreadable) {
    ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    FftWorkspace second;
    second.copyAlignmentSetup(*ctx.fft);
    PipelineFrame slots[2];
    PipelineFrame* pending = nullptr;  // shift decided, difference and quality to come
    int next = 0;                      // the slot the next frame is decoded into

    // Picture files are read and decoded on the helper one frame ahead. A SER frame is
    // read there only while the helper has been the less busy core (the busy times of
    // recent frames, smoothed), else here: the reads even out the two cores' loads.
    const bool readAhead = CanReadAhead(s);
    const bool balanceReads = s.sourceKind == SourceKind::Ser;
    double hereBusy = 0, thereBusy = 0;  // seconds per frame, smoothed
    ReadAhead ahead[2];
    int aheadSlot = 0;  // where the frame to decode next may wait
    auto readNextAhead = [&](int j) {
        ahead[1 - aheadSlot].frame = ahead[1 - aheadSlot].ser.frame = -1;
        if (!readAhead || j > last || (balanceReads && thereBusy > hereBusy)) return;
        try {
            ReadFrameAhead(ctx, j, ahead[1 - aheadSlot]);
        } catch (const Failure&) {
            ahead[1 - aheadSlot].frame = -1;  // read again here, which tells the user
        }
    };

    // Decodes frame j, correlates it at the tracked offset; the shift is decided later.
    auto decodeAndCorrelate = [&](int j, PipelineFrame& f, Point offset) {
        DecodeFrame(ctx, j, readAhead ? &ahead[aheadSlot] : nullptr);
        Hold(ctx, j, f);
        if (f.dropped) return;
        if (c.DropFrameChecking.checked) f.m.centreSum = CentreGreenSum(f.bitmap);
        MeasureCorrelation(ctx, {f.bitmap, *ctx.fft, f.weighted}, offset.x, offset.y, -1, f.m);
    };
    // Frame f shown as the current frame while the shift is decided in frame order.
    auto decide = [&](PipelineFrame& f, Point offset) {
        std::swap(s.FrameBitmap, f.bitmap);
        PrepareAlignFrame(ctx, f.frame, width, height);
        bool go = false;
        try {
            go = DecideShift(ctx, f.frame, -1, {s.FrameBitmap, *ctx.fft, f.weighted}, offset.x, offset.y, f.m);
        } catch (...) {
            std::swap(s.FrameBitmap, f.bitmap);
            throw;
        }
        std::swap(s.FrameBitmap, f.bitmap);
        return go;
    };
    // The difference and quality of the pending frame on the helper's workspace.
    auto measurePending = [&] {
        if (!pending) return;
        try {
            MeasureAtShift(ctx, {pending->bitmap, second, pending->weighted}, pending->m.dx, pending->m.dy, true,
                           pending->m);
        } catch (...) {
            pending->m.failure = std::current_exception();
        }
    };
    // The pending frame's results stored; it stays in FrameBitmap, shown between frames.
    auto record = [&] {
        if (!pending) return true;
        PipelineFrame& f = *pending;
        pending = nullptr;
        std::swap(s.FrameBitmap, f.bitmap);
        RecordAtShift(ctx, f.frame, -1, {s.FrameBitmap, second, f.weighted}, f.m);
        return progress.stillRunning();
    };

    for (int j = NextFrame(s, 0, last); j <= last; j = NextFrame(s, j + 1, last)) {
        if (!progress.step(j)) {
            measurePending();
            record();
            return false;
        }
        PipelineFrame& f = slots[next];
        next = 1 - next;
        const Point offset = TrackedOffset(ctx);
        const int following = NextFrame(s, j + 1, last);
        std::exception_ptr failure;
        double here = 0, there = 0;
        ctx.parallel->runBoth(
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                try {
                    decodeAndCorrelate(j, f, offset);
                } catch (...) {
                    failure = std::current_exception();
                }
                here = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            },
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                measurePending();
                readNextAhead(following);
                there = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            });
        hereBusy = 0.8 * hereBusy + 0.2 * here;
        thereBusy = 0.8 * thereBusy + 0.2 * there;
        aheadSlot = 1 - aheadSlot;
        if (!record()) return false;
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const Failure& e) {
                if (f.frame == j) throw;  // decoded: a failure of the measurement
                LeaveOutUnreadable(ctx, j, e, unreadable);
                continue;
            }
        }
        if (f.dropped) {
            s.frames.point(j, 0).quality = 0;
            continue;
        }
        if (!decide(f, offset)) return false;
        pending = &f;
    }
    measurePending();
    return record();
}

}  // namespace

bool Alignallframes(Context& ctx, bool scan) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const bool multipoint = MultipointRun(ctx);
    if (s.WorkflowStage < 4 && !multipoint) {
        ctx.host.message("Alignment", s.alignMethod == 1 ? "Place at least two alignment points first"
                                                          : "Choose the alignment feature first");
        return false;
    }
    if (multipoint) {
        // Every point gets its reference from the reference frame.
        if (!PreparePointReferences(ctx)) return false;
        s.WorkflowStage = std::max(s.WorkflowStage, 4);
    } else {
        s.alignPoints.locked = false;
        s.alignPointCount = 1;
        s.frames.setPointsPerFrame(2);
    }
    // 1. Reset.
    s.driftLimited = false;
    s.cancelRequested = false;
    s.userInterrupt = false;
    s.offScreenWarned = false;
    s.hasDroppedFrames = false;
    s.dropCheckSum = -1;
    s.bestQuality = 0;
    s.bestFrame = 0;
    c.StatusBartext2.caption = "Alignment processing";
    if (c.Manualalignbox.checked)
        ctx.host.overlay(Panel::Align, "Alignment\r\n Point at the alignmentfeature and left-click ", 10);

    // 2. Fresh results, in frame pixels.
    const int last = s.lastFrameIndex;
    s.shiftGrid = 1;
    ResizeFrameTable(s, last + 2);
    const int lastPoint = multipoint ? s.alignPointCount : 0;
    for (int i = 0; i <= last + 1; ++i) {
        for (int n = 0; n <= lastPoint; ++n) {
            PointResult& p = s.frames.point(i, n);
            p.dx = p.dy = p.alignedDx = p.alignedDy = 0;
            p.quality = p.difference = 0;
        }
        FrameRecord& r = s.frames[i];
        r.rotation = r.shiftX = r.shiftY = r.alignedShiftX = r.alignedShiftY = 0;
        r.improvement = 100;
        s.rankList[i] = {};
    }

    // 3. Calibration frames of another size are switched off.
    CheckCalibrationSize(ctx, s.frameWidth, s.frameHeight);

    // 4.
    s.previousPeak = 0;
    s.trackX = s.trackY = s.trackVelX = s.trackVelY = 0;
    s.alignBox.boxLeft = s.alignBox.feature.x - ctx.fft->N / 2;
    s.alignBox.boxTop = s.alignBox.feature.y - ctx.fft->N / 2;
    s.newSequence = false;

    // 5. The frames.
    const int width = s.workWidth, height = s.workHeight;
    FrameProgress progress(ctx, last);
    s.alignRunActive = true;
    bool completed = true;
    int unreadable = 0;  // frames left out because they could not be read
    s.alignRunQuality = true;
    try {
        if (multipoint) {
            completed = AlignPointsRun(ctx, progress, last, width, height, unreadable);
            ReleaseFreeMemory();
        } else if (CanPipeline(ctx)) {
            completed = AlignPipelined(ctx, progress, last, width, height, unreadable);
            ReleaseFreeMemory();
        } else {
            Bitmap24 fieldOriginal;  // an interlaced frame as read, for its second field
            for (int i = 0; i <= last && completed; ++i) {
                if (s.frames[i].excluded) continue;
                if (!progress.step(i)) {
                    completed = false;
                    break;
                }
                try {
                    DecodeFrame(ctx, i);
                } catch (const Failure& f) {
                    LeaveOutUnreadable(ctx, i, f, unreadable);
                    continue;
                }
                if (s.frameDropped) {
                    // A dropped video frame: no picture to align; it stays out with quality 0.
                    s.frames.point(i, 0).quality = 0;
                    continue;
                }
                PrepareAlignFrame(ctx, i, width, height);
                if (c.interlaced.checked) {
                    // The second field starts from the frame as read, kept rather than decoded again.
                    fieldOriginal = s.FrameBitmap;
                    ReplaceFieldLines(s.FrameBitmap, c.Interlacehoriz.checked, 1);
                    if (!AlignCurrentFrame(ctx, 0)) {
                        completed = false;
                        break;
                    }
                    std::swap(s.FrameBitmap, fieldOriginal);
                    ReplaceFieldLines(s.FrameBitmap, c.Interlacehoriz.checked, 0);
                    completed = AlignCurrentFrame(ctx, 1);
                } else {
                    completed = AlignCurrentFrame(ctx, -1);
                }
                if (completed && !progress.stillRunning()) completed = false;
            }
        }
    } catch (const Failure& f) {
        // A method that cannot work (no estimator library) stops the run.
        ctx.host.message(f.title(), f.text());
        completed = false;
    }
    ctx.fft->estimator.close();
    if (unreadable > 1)
        ctx.host.message("File warning", std::to_string(unreadable) + " frames could not be read and were left out");
    s.alignRunActive = false;
    // Width and height of the selection again, whatever the last frame had.
    s.frameWidth = width;
    s.frameHeight = height;
    if (!completed) {
        s.alignRunQuality = false;
        s.trackX = s.trackY = s.trackVelX = s.trackVelY = 0;
        c.StatusBartext2.caption = "Alignment cancelled";
        return false;
    }

    // 7. After the loop.
    if (multipoint) FinishPointsRun(ctx);
    FinishRun(ctx, multipoint ? 1 : 0);
    if (c.Manualalignbox.checked) ctx.host.message("Alignment", "Manual alignment finished");
    if (scan) {
        ProcessingState::ShiftBounds b;
        for (int i = 0; i <= last; ++i) {
            const PointResult& p = s.frames.point(i, 0);
            b.minDx = std::min(b.minDx, p.dx);
            b.maxDx = std::max(b.maxDx, p.dx);
            b.minDy = std::min(b.minDy, p.dy);
            b.maxDy = std::max(b.maxDy, p.dy);
        }
        b.valid = true;
        s.scanBounds = b;
    }
    c.StatusBartext2.caption = "Alignment done: " + std::to_string(last + 1) + " frames";
    c.LimitButton.enabled = true;
    if (!scan && c.AutoProcess.checked) Setlimit(ctx);
    return true;
}

bool AlignAll(Context& ctx, bool scan) {
    ctx.state.batchRecording.push_back("ALIGN");
    if (ctx.state.alignMethod == 2) return true;  // "None": nothing to align
    return Alignallframes(ctx, scan);
}

bool Scan_Frames(Context& ctx) {
    ProcessingState& s = ctx.state;
    // The survey aligns the first two alignment points only; the others leave the set.
    if (s.alignMethod == 1 && s.alignPoints.count >= 3) {
        s.alignPoints.count = 2;
        ShowPointTable(ctx);
    }
    if (!AlignAll(ctx, true)) return false;
    s.scanBestFrame = s.rankList[0].frameIndex;
    ShowPreviewFrame(ctx, 0);
    return true;
}

}  // namespace corvane
