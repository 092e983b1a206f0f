// Aligning one frame on the feature: correlation, tracking, the misalignment question,
// the shift, the difference against the reference and the quality.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "registration/Alignment.h"
#include "registration/FrameMeasure.h"
#include "registration/Correlation.h"
#include "registration/FftWorkspace.h"
#include "registration/Quality.h"
#include "state/Context.h"
#include "state/CpuFeatures.h"
#include "state/Rounding.h"

namespace corvane {

namespace {

inline float Luminance(const ProcessingState& s, bool weighted, const uint8_t* p) {
    return weighted ? s.luminance.a * p[2] + s.luminance.b * p[1] + s.luminance.c * p[0] : static_cast<float>(p[1]);
}

}  // namespace

// Green sum of the 100 × 100 centre: the same sum twice in a row is a repeated frame.
int32_t CentreGreenSum(const Bitmap24& b) {
    int32_t sum = 0;
    const int x0 = std::max(0, b.width() / 2 - 50), x1 = std::min(b.width(), b.width() / 2 + 50);
    const int y0 = std::max(0, b.height() / 2 - 50), y1 = std::min(b.height(), b.height() / 2 + 50);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += b.pixel(x, y)[1];
    return sum;
}

namespace {

// Σc, Σc² and Σr of a row of green bytes (every third byte from c and r).
inline void GreenRowSumsPlain(const uint8_t* c, const uint8_t* r, int count, int64_t& sc, int64_t& sc2, int64_t& sr) {
    int32_t rowC = 0, rowC2 = 0, rowR = 0;
    for (int k = 0; k < count; ++k) {
        const int32_t a = c[3 * k], b = r[3 * k];
        rowC += a;
        rowC2 += a * a;
        rowR += b;
    }
    sc += rowC;
    sc2 += rowC2;
    sr += rowR;
}

#if defined(CORVANE_WIDE_VECTORS)
CORVANE_WIDE __attribute__((flatten)) void GreenRowSumsWide(const uint8_t* c, const uint8_t* r, int count,
                                                               int64_t& sc, int64_t& sc2, int64_t& sr) {
    GreenRowSumsPlain(c, r, count, sc, sc2, sr);
}
#endif

void GreenRowSums(const uint8_t* c, const uint8_t* r, int count, int64_t& sc, int64_t& sc2, int64_t& sr) {
#if defined(CORVANE_WIDE_VECTORS)
    if (HasWideVectors()) return GreenRowSumsWide(c, r, count, sc, sc2, sr);
#endif
    GreenRowSumsPlain(c, r, count, sc, sc2, sr);
}

// The difference of the frame's box at its shift against the reference box, and the
// luminance sums the image-domain quality methods use (left in w.differenceSums).
double BoxDifference(const Context& ctx, const FrameView& v, int dx, int dy) {
    const ProcessingState& s = ctx.state;
    FftWorkspace& w = v.w;
    const Bitmap24& frame = v.frame;
    const Bitmap24& ref = w.referenceImage;
    const bool weighted = v.weighted;
    const AlignBox& box = v.box ? *v.box : s.alignBox;
    const int N = w.N, h = w.halfN - v.margin, fx = box.feature.x, fy = box.feature.y;
    // Cells whose reference pixel and frame pixel both lie inside their images.
    const int uMin = std::max({-h, -fx, -(fx + dx)});
    const int uMax = std::min({h - 1, ref.width() - 1 - fx, frame.width() - 1 - (fx + dx)});
    const int vMin = std::max({-h, -fy, -(fy + dy)});
    const int vMax = std::min({h - 1, ref.height() - 1 - fy, frame.height() - 1 - (fy + dy)});
    DifferenceSums& d = w.differenceSums;
    d = {};
    double sumR = 0;
    if (!weighted) {
        // Green bytes: whole numbers, whose sums are exact in any order (a row's fit in
        // 32 bits: 512 × 255² < 2³¹).
        int64_t sc = 0, sc2 = 0, sr = 0;
        for (int v = vMin; v <= vMax; ++v) {
            const uint8_t* c = frame.pixel(fx + dx + uMin, fy + dy + v) + 1;
            const uint8_t* r = ref.pixel(fx + uMin, fy + v) + 1;
            GreenRowSums(c, r, uMax - uMin + 1, sc, sc2, sr);
        }
        d.count = uMax >= uMin && vMax >= vMin ? static_cast<int64_t>(uMax - uMin + 1) * (vMax - vMin + 1) : 0;
        d.sumC = static_cast<double>(sc);
        d.sumC2 = static_cast<double>(sc2);
        sumR = static_cast<double>(sr);
    } else {
        for (int v = vMin; v <= vMax; ++v)
            for (int u = uMin; u <= uMax; ++u) {
                const double c = Luminance(s, weighted, frame.pixel(fx + dx + u, fy + dy + v));
                sumR += Luminance(s, weighted, ref.pixel(fx + u, fy + v));
                d.sumC += c;
                d.sumC2 += c * c;
                ++d.count;
            }
    }
    const double n = static_cast<double>(std::max<int64_t>(d.count, 1));
    d.meanC = d.sumC / n;
    d.meanR = sumR / n;
    double sq = 0;
    if (!weighted) {
        // Each byte's distance from its mean, as the expression below makes it.
        double fromMeanC[256], fromMeanR[256];
        for (int k = 0; k < 256; ++k) {
            fromMeanC[k] = static_cast<double>(static_cast<float>(k)) - d.meanC;
            fromMeanR[k] = static_cast<double>(static_cast<float>(k)) - d.meanR;
        }
        for (int v = vMin; v <= vMax; ++v) {
            const uint8_t* c = frame.pixel(fx + dx + uMin, fy + dy + v) + 1;
            const uint8_t* r = ref.pixel(fx + uMin, fy + v) + 1;
            for (int u = uMin; u <= uMax; ++u, c += 3, r += 3) {
                const double e = fromMeanC[*c] - fromMeanR[*r];
                sq += e * e;
            }
        }
        return sq / (static_cast<double>(N) * N);
    }
    for (int v = vMin; v <= vMax; ++v) {
        const uint8_t* c = frame.pixel(fx + dx + uMin, fy + dy + v);
        const uint8_t* r = ref.pixel(fx + uMin, fy + v);
        for (int u = uMin; u <= uMax; ++u, c += 3, r += 3) {
            const double e = (Luminance(s, weighted, c) - d.meanC) - (Luminance(s, weighted, r) - d.meanR);
            sq += e * e;
        }
    }
    return sq / (static_cast<double>(N) * N);
}

enum class Lost { No, Deselect, Click, Stop };

// The feature was lost: ask what to do (or deselect silently with "Ignore misaligned
// frames"). Returns how the frame continues.
Lost HandleMisalignment(Context& ctx, int frame, double peak) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    s.previousPeak = peak;
    std::string text =
        " Cannot lock onto initial alignment feature. \n\r Press OK and realign manual on feature,\n\r or Press "
        "Ignore to deselect frame, \n\r  or Press All to deselect frames with warnings";
    if (s.newSequence) {
        text = " Next AVI sequence, please point-click at alignment feature";
        s.trackX = s.trackY = s.trackVelX = s.trackVelY = 0;
    } else if (s.userInterrupt) {
        text = "User interruption, please realign";
        s.userInterrupt = false;
    }
    std::string title = "Alignment ";
    if (const int k = s.alignPointInProgress; k > 0) {
        // An alignment point lost its feature: the question names the point.
        ++s.pointMisalignCount;
        text = " Frame " + std::to_string(frame + 1) + " with misaligned A-point #" + std::to_string(k) + text;
        title = "Misalign(#" + std::to_string(s.pointMisalignCount) + ") Pt " + std::to_string(k) + "@Frame " +
                std::to_string(frame + 1);
    }
    Lost result = Lost::Deselect;
    if (!(c.Ignoredefault.checked && !s.newSequence)) {
        // Without a person to click, the frame is deselected.
        const Answer a = ctx.Ask({title, text, kOk | kIgnore | kAll, {}, false, kIgnore});
        if (a.button == kOk) {
            int x = 0, y = 0;
            if (!ctx.host.waitForClick(x, y)) {
                result = Lost::Stop;
            } else {
                s.clickX = x;
                s.clickY = y;
                s.trackX = s.trackY = 0;
                result = Lost::Click;
            }
        } else if (a.button == kAll) {
            c.Ignoredefault.checked = true;
            result = Lost::No;
        }
    }
    s.newSequence = false;
    return result;
}

// The sub-pixel fraction measured again with the box read at the whole shift found
// (dx, dy). Two boxes whose contents are moved against each other share their edges,
// which pulls the correlation peak towards zero offset, the more the further it lies
// (a tenth of a pixel at 2.6 pixels, most of a pixel at 6.5 on generated frames); with
// the box at the shift the content sits within a pixel. The fraction is left as it was
// when the second surface has no top within a pixel of the whole shift. A peak within a
// pixel of the box's own place is kept as it is: measuring again there would cost a
// transform per frame for a few hundredths of a pixel (align_bench: 0.047 px rms
// against 0.033, at +1 % of the run instead of +4 %).
constexpr int kRefineFrom = 2;

void RefineAtShift(const Context& ctx, const FrameView& v, int dx, int dy, float& fractionX, float& fractionY) {
    const PeakOffset top = CorrelationTopNearZero(ctx, v.w, v.frame, v.weighted, dx, dy, v.box);
    if (!top.found) return;
    fractionX = static_cast<float>(-top.x);
    fractionY = static_cast<float>(-top.y);
}

void Deselect(Context& ctx, int i) {
    ctx.state.frames[i].excluded = 1;
    auto& lines = ctx.controls.Selected_FramesChecklist.lines;
    if (i >= 0 && static_cast<size_t>(i) < lines.size()) lines[i].checked = false;
}

}  // namespace

bool AlignCurrentFrame(Context& ctx, int field) {
    // Multi-feature alignment joins here with the alignment points.
    return AlignFrameSingle(ctx, field);
}

void MeasureCorrelation(const Context& ctx, const FrameView& v, int ox, int oy, int field, FrameMeasurement& m) {
    const ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    const int N = v.w.N;
    const bool subpixel = c.SubpixelAlign.checked && v.fractionWanted;
    m.centroid = c.GravityCentre.checked && v.centroidAllowed;
    if (m.centroid) {
        // Centre of gravity: the shift is the centroid's movement.
        const Centroid exact = ImageCentroid(ctx, v.frame);
        const Point centre{RoundInt(exact.x), RoundInt(exact.y)};
        if (subpixel && field < 0) {
            m.fractionX = static_cast<float>(exact.x - centre.x);
            m.fractionY = static_cast<float>(exact.y - centre.y);
        }
        const AlignBox& box = v.box ? *v.box : s.alignBox;
        m.px = box.feature.x - centre.x;
        m.py = box.feature.y - centre.y;
        return;
    }
    // Phase correlation. The fit only counts for progressive frames: a field has half
    // the rows.
    const bool fit = subpixel && field < 0;
    const CorrelationPeak found =
        CorrelateBox(ctx, v.w, v.frame, v.weighted, ox, oy, fit ? PeakFit::BandLimited : PeakFit::None, v.box);
    m.px = WrapPeak(found.px, N);
    m.py = WrapPeak(found.py, N);
    m.peak = found.peak;
    // The feature moved by minus the peak offset.
    m.fractionX = -found.fx;
    m.fractionY = -found.fy;
    // The fraction is measured again with the difference and quality: nothing decided in
    // frame order needs it.
    m.refine = fit && (std::abs(m.px) >= kRefineFrom || std::abs(m.py) >= kRefineFrom);
    m.refineX = ox - m.px;
    m.refineY = oy - m.py;
}

void MeasureAtShift(const Context& ctx, const FrameView& v, int dx, int dy, bool storesResult, FrameMeasurement& m) {
    const ProcessingState& s = ctx.state;
    if (m.refine) RefineAtShift(ctx, v, m.refineX, m.refineY, m.fractionX, m.fractionY);
    if (storesResult) {
        m.difference = BoxDifference(ctx, v, dx, dy);
        m.sums = v.w.differenceSums;
    }
    const AlignBox& box = v.box ? *v.box : s.alignBox;
    m.quality = MeasureQuality(ctx, v.w, v.frame, v.weighted, box.feature.x + dx, box.feature.y + dy, v.margin);
}

Point TrackedOffset(const Context& ctx) {
    const ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    Point o{0, 0};
    if (c.Trackobject.checked) {
        o = {s.trackX, s.trackY};
        if (c.predicttrack.checked) {
            o.x += s.trackVelX;
            o.y += s.trackVelY;
        }
    }
    return o;
}

bool AlignFrameSingle(Context& ctx, int field) {
    ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    const Point offset = TrackedOffset(ctx);
    const FrameView v{s.FrameBitmap, *ctx.fft, c.Colourstack.checked};
    FrameMeasurement m;
    if (c.DropFrameChecking.checked && s.alignRunActive) m.centreSum = CentreGreenSum(v.frame);
    MeasureCorrelation(ctx, v, offset.x, offset.y, field, m);
    if (!DecideShift(ctx, s.currentFrame, field, v, offset.x, offset.y, m)) return false;
    MeasureAtShift(ctx, v, m.dx, m.dy, m.storesResult, m);
    RecordAtShift(ctx, s.currentFrame, field, v, m);
    return true;
}

bool DecideShift(Context& ctx, int i, int field, const FrameView& v, int ox, int oy, FrameMeasurement& m) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    FftWorkspace& w = v.w;
    if (m.failure) std::rethrow_exception(m.failure);
    const int N = w.N;
    const int frameWidth = v.frame.width(), frameHeight = v.frame.height();
    FrameRecord& rec = s.frames[i];
    PointResult& p0 = s.frames.point(i, 0);
    const bool storesResult = field != 0;  // progressive or second pass

    // 1. The box was read at the tracked offset; was it partly outside the frame?
    const AlignBox& box = v.box ? *v.box : s.alignBox;
    const int bx = box.boxLeft + ox, by = box.boxTop + oy;
    const bool readOffScreen = bx < 0 || by < 0 || bx + N - 1 >= frameWidth || by + N - 1 >= frameHeight;

    // 2. Repeated frames (full runs only).
    if (c.DropFrameChecking.checked && s.alignRunActive && m.checkRepeat) {
        if (m.centreSum == s.dropCheckSum) {
            rec.excluded = rec.dropped = 1;
            s.hasDroppedFrames = true;
        }
        s.dropCheckSum = m.centreSum;
    }

    const int px = m.px, py = m.py;  // peak offset, wrapped
    Lost lost = Lost::No;
    // Sub-pixel alignment: the true shift is (dx + fraction, dy + fraction).
    const bool subpixel = c.SubpixelAlign.checked && v.fractionWanted;
    if (m.centroid) {
        // 3. The centroid is found in the whole frame, not in a box moved by tracking:
        // the shift is the centroid's movement alone.
        ox = oy = 0;
        s.trackX = s.trackY = s.trackVelX = s.trackVelY = 0;
        s.previousPeak = 1;
    } else {
        // 4. The correlation surface is still in the workspace.
        if (c.ShowFFTBox.checked) SpectrumBitmap(w, c.Contour.checked, 1);

        // 5. Manual alignment: the click decides.
        if (c.Manualalignbox.checked) {
            int x = 0, y = 0;
            s.awaitClick = true;
            if (!ctx.host.waitForClick(x, y)) {
                s.awaitClick = false;
                c.Manualalignbox.checked = false;
                return false;
            }
            s.awaitClick = false;
            s.clickX = x;
            s.clickY = y;
            lost = Lost::Click;
        }

        // 6. Peak.
        double peak = m.peak;
        if (s.qualityMethodRecalc) peak = s.previousPeak;
        rec.peak = p0.peak = static_cast<float>(peak);
        if (s.userInterrupt) s.previousPeak *= 2;

        // 7. Misalignment.
        // A detect level of 0 turns the test off, also for peaks at or below zero.
        const bool weak = c.TrackDetect.value > 0 && s.previousPeak * c.TrackDetect.value > peak;
        if (lost == Lost::No && ((weak && c.Misalignwarning.checked) || s.userInterrupt)) {
            lost = HandleMisalignment(ctx, i, peak);
            if (lost == Lost::Stop) return false;
        }
        // 8.
        s.previousPeak = peak;
    }

    // 9. Shift.
    int dx = ox - px, dy = oy - py;
    if (lost == Lost::Click) {
        dx = s.clickX - box.feature.x;
        dy = s.clickY - box.feature.y;
        m.fractionX = m.fractionY = 0;  // a click has whole pixels
        m.refine = false;
    }
    const bool deselected = lost == Lost::Deselect;
    if (deselected) Deselect(ctx, i);
    if (!deselected && storesResult) {
        p0.dx = p0.alignedDx = dx;
        p0.dy = p0.alignedDy = dy;
        if (field == 1) {
            rec.secondField.dx = dx;
            rec.secondField.dy = dy;
        }
    }
    m.storeFraction = !deselected && storesResult && subpixel;

    // 11. Tracking.
    if (c.Trackobject.checked) {
        if (i < 1 || s.newSequence) {
            s.trackX = s.trackY = s.trackVelX = s.trackVelY = 0;
        } else {
            s.trackVelX = (s.frames.point(i - 1, m.trackPoint).dx - dx) / 2;
            s.trackVelY = (s.frames.point(i - 1, m.trackPoint).dy - dy) / 2;
            if (readOffScreen) {
                s.trackVelX = s.trackVelY = 0;
            } else {
                s.trackX = dx;
                s.trackY = dy;
            }
        }
    }

    m.dx = dx;
    m.dy = dy;
    m.storesResult = storesResult;
    return true;
}

void RecordAtShift(Context& ctx, int i, int field, const FrameView& v, FrameMeasurement& m) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    if (m.failure) std::rethrow_exception(m.failure);
    const int N = v.w.N;
    const int frameWidth = v.frame.width(), frameHeight = v.frame.height();
    FrameRecord& rec = s.frames[i];
    PointResult& p0 = s.frames.point(i, 0);
    const bool storesResult = m.storesResult;
    const int dx = m.dx, dy = m.dy;

    if (m.storeFraction) {
        // + 0 turns a negated zero into 0.
        rec.shiftX = rec.alignedShiftX = m.fractionX + 0.0f;
        rec.shiftY = rec.alignedShiftY = m.fractionY + 0.0f;
    }

    // 12. Difference against the reference.
    ShowPowerSpectrum(ctx, v.w);
    if (storesResult) {
        rec.meanLevel = p0.meanLevel = static_cast<float>(m.sums.meanC);
        p0.pixelCount = static_cast<int32_t>(m.sums.count);
        p0.difference = static_cast<float>(m.difference);
        if (field == 1) rec.secondField.difference = p0.difference;
        rec.alignDifference = p0.difference;
    }

    // 13. Is the box partly outside the frame at the found position?
    const AlignBox& box = v.box ? *v.box : s.alignBox;
    const int cx = box.feature.x + dx, cy = box.feature.y + dy;
    const bool offScreen = cx - N / 2 < 0 || cy - N / 2 < 0 || cx + N / 2 >= frameWidth || cy + N / 2 >= frameHeight;

    // 14. Quality.
    float quality = m.quality;
    if (rec.dropped) quality = 0;
    // The first pass of an interlaced frame keeps its quality in the second-field
    // record; after the second pass both carry the frame's quality.
    float& target = field == 0 ? rec.secondField.quality : p0.quality;
    target = quality;
    if (offScreen) {
        if (!s.offScreenWarned && c.Misalignwarning.checked && !c.Ignoredefault.checked) {
            s.offScreenWarned = true;
            ctx.host.overlay(Panel::Align,
                             "Warning: Alignmentbox is partly off screen, image-quality estimation is disabled \r\n "
                             "for such images.\r\n This message will appear only once during processing",
                             10);
        }
        target *= 0.01f;
    }
    if (field == 1) rec.secondField.quality = p0.quality;
    s.lastQuality = target;
    char title[96];
    std::snprintf(title, sizeof title, "Frame %d Quality =%.5f", i, static_cast<double>(target));
    c.RegistrationGraph.title.assign(title);  // reuses the string's room: no allocation per frame
    if (s.lastQuality > s.bestQuality) {
        s.bestQuality = s.lastQuality;
        s.bestFrame = i;
    }
}

}  // namespace corvane
