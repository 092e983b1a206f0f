#include "stacking/Stacking.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "input/DecodeFrame.h"
#include "input/FrameReadAhead.h"
#include "input/FrameProgress.h"
#include "input/Calibration.h"
#include "input/Interlace.h"
#include "input/SourceReaders.h"
#include "stacking/DrizzleStack.h"
#include "stacking/FrameWarp.h"
#include "stacking/PointStack.h"
#include "stacking/SigmaStack.h"
#include "stacking/StackDiagnostics.h"
#include "stacking/StackFilter.h"
#include "stacking/SubpixelStack.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/MemoryReport.h"
#include "state/ParallelColumns.h"
#include "state/Rounding.h"

namespace corvane {

namespace {

// Where the samples of a frame come from.
enum class SampleSource { Bytes, Wide255, WideRaw, Float };

// An RGB SER file (colour codes 100, 101): its R, G, B samples are in WideFrame, as read.
bool RgbSer(const Context& ctx) {
    return ctx.state.isSer && ctx.sources && ctx.sources->ser.isOpen() && ctx.sources->ser.channels() == 3;
}

// A debayered SER source is read from its 8-bit colour bitmap (RGB files are never debayered).
bool DebayeredSer(const Context& ctx) { return ctx.state.isSer && ctx.controls.Avidebay.checked && !RgbSer(ctx); }

SampleSource SourceOf(const Context& ctx) {
    const ProcessingState& s = ctx.state;
    if (RgbSer(ctx)) return SampleSource::WideRaw;
    if (DebayeredSer(ctx)) return SampleSource::Bytes;
    if (s.sourceKind == SourceKind::Fits || s.sourceKind == SourceKind::Ser) return SampleSource::Float;
    if (s.sourceKind == SourceKind::Raw) return SampleSource::WideRaw;
    if (s.sourceKind == SourceKind::Tiff || (s.sourceKind == SourceKind::Png && s.wide16) || s.video16)
        return SampleSource::Wide255;
    return SampleSource::Bytes;
}

// Drizzling and resampling enlarge single-point stacks of frames (not masters, not sigma
// passes); resampling works on 8-bit frames only.
enum class Enlarge { None, Drizzle, Resample };

Enlarge EnlargeOf(const Context& ctx, bool atPoints) {
    const Controls& c = ctx.controls;
    if (ctx.state.masterMode || c.Statistical.checked) return Enlarge::None;
    // At alignment points frames are drizzled (not morphed, not resampled).
    if (c.Drizzle2.checked) return atPoints && c.Morph.checked ? Enlarge::None : Enlarge::Drizzle;
    if (c.Resampled.checked && !atPoints && SourceOf(ctx) == SampleSource::Bytes) return Enlarge::Resample;
    return Enlarge::None;
}

double EnlargeFactor(const Controls& c, Enlarge grow) {
    if (grow == Enlarge::Drizzle) return c.Drizzlefact.value;
    if (grow == Enlarge::Resample) return c.ResampleSpin.value;
    return 1;
}

// A frame added at the alignment points: every stack cell (tx, ty), reference position
// (tx − ox, ty − oy), takes the sample where its section's point moved in the frame, if
// that point accepts the frame; within the feather width of the border with the second
// nearest point, also the sample where that one moved, weighted down to 0 at the width.
template <typename Sample, typename Calibrate, typename Grey>
void AddAtPoints(Context& ctx, const PointFrameShifts& points, float weight, int ox, int oy, int edgeWidth,
                 const Sample& sample, const Calibrate& calibrate, const Grey& greySample, bool colour,
                 bool luminanceFrame, bool perFile, int channel) {
    ProcessingState& s = ctx.state;
    const PointStackPlan& plan = *points.plan;
    const PointSections& sections = plan.sections;
    const int W = s.FrameBitmap.width(), H = s.FrameBitmap.height();
    const int edge = s.roiActive ? 0 : std::max(edgeWidth, 0);
    const int columns = std::min(sections.width, s.stackWeight.columns() - 10 + 1);
    const int rows = std::min(sections.height, s.stackWeight.rows() - 10 + 1);
    const float feather = static_cast<float>(plan.feather);
    static constexpr int order[3] = {1, 0, 2};
    auto add = [&](int tx, int ty, int sx, int sy, float w) {
        if (sx < edge || sy < edge || sx > W - 1 - edge || sy > H - 1 - edge) return;
        if (!colour) {
            s.stackSum[1][tx][ty] += w * calibrate(1, sx, sy, greySample(sx, sy));
            s.stackWeight[tx][ty] += w;
        } else if (luminanceFrame) {
            s.stackPlane3[tx][ty] += sample(1, sx, sy);
        } else {
            for (const int ch : order) {
                if (perFile && channel != ch) continue;
                s.stackSum[ch][tx][ty] += w * calibrate(ch, sx, sy, sample(ch, sx, sy));
                if (ch == 1) s.stackWeight[tx][ty] += w;
            }
        }
    };
    // A column's cells come in runs of one section: each run reads one source column.
    auto addRun = [&](int tx, int ty0, int ty1, int sx, int offsetY) {
        if (!colour) {
            float* col = s.stackSum[1][tx];
            float* wcol = s.stackWeight[tx];
            for (int ty = ty0; ty < ty1; ++ty) {
                col[ty] += weight * calibrate(1, sx, ty + offsetY, greySample(sx, ty + offsetY));
                wcol[ty] += weight;
            }
            return;
        }
        for (int ty = ty0; ty < ty1; ++ty) add(tx, ty, sx, ty + offsetY, weight);
    };
    auto body = [&](int xa, int xb) {
        for (int tx = xa; tx < xb; ++tx) {
            const int x = tx - ox;
            const uint16_t* nearest = &sections.nearest[sections.at(tx, 0)];
            for (int ty = 0; ty < rows;) {
                const int b = nearest[ty];
                int end = ty + 1;
                while (end < rows && nearest[end] == b) ++end;
                const int sx = x + points.dx[b];
                if (points.accept[b] && sx >= edge && sx <= W - 1 - edge) {
                    // Source rows edge .. H − 1 − edge.
                    const int offsetY = points.dy[b] - oy;
                    addRun(tx, std::max(ty, edge - offsetY), std::min(end, H - edge - offsetY), sx, offsetY);
                }
                ty = end;
            }
            if (feather <= 0 || luminanceFrame) continue;
            const float* border = &sections.border[sections.at(tx, 0)];
            const uint16_t* second = &sections.second[sections.at(tx, 0)];
            for (int ty = 0; ty < rows; ++ty) {
                const float d = border[ty];
                const int a = second[ty];
                if (d <= feather && a && points.accept[a])
                    add(tx, ty, x + points.dx[a], ty - oy + points.dy[a], weight * (1 - d / feather) * 0.5f);
            }
        }
    };
    RunSplit(ctx.parallel, 0, columns, body);
}

// The largest power of two at or above v (starting at 1).
double PowerOfTwoAbove(double v) {
    double p = 1;
    while (p < v) p *= 2;
    return p;
}

}  // namespace

namespace {

// `layer`: a sigma pass's frame layer, folded in column by column on the whole-pixel path.
void AddFrameSamples(Context& ctx, int dx, int dy, float meanLevel, float fx, float fy, const PointFrameShifts* points,
                     SigmaFrameScope* layer = nullptr, Enlarge grow = Enlarge::None) {
    ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    if (c.Stackfilterset.checked) ApplyStackFilter(s.FrameBitmap, KernelFromControls(c), c.Colourstack.checked);

    float m = c.IntensBalance.checked ? meanLevel : 0.0f;
    if (c.Statistical.checked && !s.secondSigmaPass) m = 0;  // the first sigma pass measures unweighted
    if (m <= 0) m = 0;
    const float weight = 1.0f + m;

    // Sub-pixel stacking: the whole part of dx + fx goes into dx, the rest (0 ≤ fracX < 1)
    // is resampled; the ranges below are those of the whole part.
    // The lines of one field of an interlaced frame are added by whole pixels.
    const int fieldLines = points ? -1 : s.fieldLines;
    const bool fieldColumns = fieldLines >= 0 && c.Interlacehoriz.checked, fieldRows = fieldLines >= 0 && !fieldColumns;
    const bool subpixel = grow == Enlarge::None && !points && fieldLines < 0 && c.SubpixelStack.checked && (fx != 0 || fy != 0) &&
                          std::isfinite(fx) && std::isfinite(fy);
    double fracX = 0, fracY = 0;
    if (subpixel) {
        const double wholeX = std::floor(static_cast<double>(fx)), wholeY = std::floor(static_cast<double>(fy));
        dx += static_cast<int>(wholeX);
        dy += static_cast<int>(wholeY);
        fracX = fx - wholeX;
        fracY = fy - wholeY;
    }

    // Destination ranges: cell (x, y) takes the frame's pixel (x + dx, y + dy).
    const int W = s.FrameBitmap.width(), H = s.FrameBitmap.height();
    int x0, x1, y0, y1, ox = 0, oy = 0;
    if (c.Expandstack.checked && !s.roiActive) {
        x0 = 1 - dx;
        x1 = s.workWidth - dx - 2;
        y0 = 1 - dy;
        y1 = s.workHeight - dy - 2;
        ox = s.expandOffsetX;
        oy = s.expandOffsetY;
    } else {
        x0 = std::max(-dx, 0);
        x1 = std::min(W - 1, s.workWidth) - std::max(dx, 0);
        y0 = std::max(-dy, 0);
        y1 = std::min(H - 1, s.workHeight) - std::max(dy, 0);
    }
    const int e = c.Edgewidth.intValue();
    if (e > 0) {
        x0 += e;
        x1 -= e;
        y0 += e;
        y1 -= e;
    }
    if (s.roiActive) {
        x0 = s.roiLeft;
        x1 = s.roiRight - 1;
        y0 = s.roiTop;
        y1 = s.roiBottom - 1;
        ox = -s.roiLeft;
        oy = -s.roiTop;
    }
    // The source stays inside the frame and the target inside the planes.
    const int planeW = s.stackWeight.columns() - 10, planeH = s.stackWeight.rows() - 10;
    x0 = std::max({x0, -dx, -ox});
    y0 = std::max({y0, -dy, -oy});
    x1 = std::min({x1, W - 1 - dx, planeW - ox});
    y1 = std::min({y1, H - 1 - dy, planeH - oy});
    ShiftedRegion region;
    if (subpixel) {
        // Taps read the frame inside its used window: without the edge pixels that
        // "Edge width" leaves out. A cell needs both nearest pixels of its position inside.
        const int edge = s.roiActive ? 0 : std::max(e, 0);
        region.srcX0 = edge;
        region.srcX1 = W - 1 - edge;
        region.srcY0 = edge;
        region.srcY1 = H - 1 - edge;
        x0 = std::max(x0, region.srcX0 - dx);
        y0 = std::max(y0, region.srcY0 - dy);
        x1 = std::min(x1, region.srcX1 - dx - (fracX > 0 ? 1 : 0));
        y1 = std::min(y1, region.srcY1 - dy - (fracY > 0 ? 1 : 0));
    }
    // A field's rows: the first row whose frame row has the field's parity, every other row.
    if (fieldRows && ((y0 + dy) & 1) != fieldLines) ++y0;
    const int ystep = fieldRows ? 2 : 1;
    if (x1 < x0 || y1 < y0) return;

    const SampleSource source = SourceOf(ctx);
    const bool colour = c.Colourstack.checked;
    const int channel = s.currentChannel;
    const bool floatSource = source == SampleSource::Float;
    const bool perFile = colour && (floatSource || s.channelKnown);
    if (floatSource) ++s.channelCount[std::clamp(channel, 0, 3)];
    // A resampled frame was calibrated byte by byte before it was enlarged.
    const bool dark = grow != Enlarge::Resample && c.UseDarkframe.checked && s.DarkFrame[1].columns() >= W && s.DarkFrame[1].rows() >= H;
    const bool flat = grow != Enlarge::Resample && c.UseFlatfield.checked && s.FlatField[1].columns() >= W && s.FlatField[1].rows() >= H;
    const float darkFactor = static_cast<float>(c.DarkframeAdjust.value / kDarkScale);
    const float lr = c.RedLRGBSlider.position / 1000.0f, lg = c.GreenLRGBSlider.position / 1000.0f,
                lb = c.BLueLRGBSlider.position / 1000.0f;
    const Bitmap24& bmp = s.FrameBitmap;
    const Image48& wide = s.WideFrame;
    const T2d_Varray& flt = s.FloatFrame;
    const bool luminanceFrame = perFile && channel == 3;
    if (luminanceFrame) ctx.controls.LumiChannelUse.enabled = ctx.controls.LumiChannelUse.visible = true;

    // Sample of block c (0 red, 1 green, 2 blue) at source (sx, sy).
    auto sample = [&](int ch, int sx, int sy) -> float {
        switch (source) {
            case SampleSource::Bytes: return bmp.pixel(sx, sy)[2 - ch];
            case SampleSource::Wide255: return wide.pixel(sx, sy)[ch] * (1.0f / 255.0f);
            case SampleSource::WideRaw: return wide.pixel(sx, sy)[ch];
            case SampleSource::Float: return flt[sx][sy];
        }
        return 0;
    };
    auto calibrate = [&](int ch, int sx, int sy, float v) {
        if (dark) v -= darkFactor * s.DarkFrame[ch][sx][sy];
        if (flat) v *= s.FlatField[ch][sx][sy];
        return v;
    };
    // The one sample of a B/W stack: the LRGB weights over the channels, or the float value.
    auto greySample = [&](int sx, int sy) -> float {
        if (source == SampleSource::Float) return flt[sx][sy];
        if (source == SampleSource::Bytes) {
            const uint8_t* p = bmp.pixel(sx, sy);
            return lg * p[1] + lr * p[2] + lb * p[0];
        }
        const uint16_t* p = wide.pixel(sx, sy);
        return (lg * p[1] + lr * p[0] + lb * p[2]) * (source == SampleSource::Wide255 ? 1.0f / 255.0f : 1.0f);
    };

    if (points && grow != Enlarge::Drizzle)
        return AddAtPoints(ctx, *points, weight, ox, oy, e, sample, calibrate, greySample, colour, luminanceFrame,
                           perFile, channel);

    if (grow == Enlarge::Drizzle) {
        // The whole frame, less its edge border, drops onto the enlarged grid at its
        // shift and fraction, without the intensity weight.
        const int edge = s.roiActive ? 0 : std::max(e, 0);
        const double f = c.Drizzlefact.value, pixfrac = c.Pixfrac.value / 100.0;
        DrizzleTargets t;
        t.planeWidth = planeW;
        t.planeHeight = planeH;
        if (luminanceFrame) {
            t.luminance = &s.stackPlane3;
        } else {
            for (int ch = 0; ch < 3; ++ch)
                if (colour ? !perFile || channel == ch : ch == 1) t.sum[ch] = &s.stackSum[ch];
            if (t.sum[1]) t.weight = &s.stackWeight;  // the green block carries the weight
        }
        auto pixel = [&](int sx, int sy, float* v) {
            if (!colour) {
                v[1] = calibrate(1, sx, sy, greySample(sx, sy));
            } else if (luminanceFrame) {
                v[1] = sample(1, sx, sy);
            } else {
                for (int ch = 0; ch < 3; ++ch)
                    if (t.sum[ch]) v[ch] = calibrate(ch, sx, sy, sample(ch, sx, sy));
            }
        };
        if (points) {
            // Each destination takes the sample where its section's point moved: the
            // frame's shift with its fraction, plus the point's whole-pixel offset from it.
            const PointFrameShifts& at = *points;
            const PointSections& sections = at.plan->sections;
            const double mx = dx + static_cast<double>(fx), my = dy + static_cast<double>(fy);
            std::vector<int> wx(at.dx.size()), wy(at.dy.size());
            for (size_t b = 0; b < wx.size(); ++b) {
                wx[b] = dx + RoundInt(at.dx[b] - mx);
                wy[b] = dy + RoundInt(at.dy[b] - my);
            }
            const DropAxis xs = DropAxisOf(-ox, sections.width, f, pixfrac, fx, ox);
            const DropAxis ys = DropAxisOf(-oy, sections.height, f, pixfrac, fy, oy);
            DrizzleDestinations(xs, ys, t, ctx.parallel, [&](int x, int y, float* v) {
                const int b = sections.nearest[sections.at(x + ox, y + oy)];
                if (!at.accept[b]) return false;
                const int sx = x + wx[b], sy = y + wy[b];
                if (sx < edge || sy < edge || sx > W - 1 - edge || sy > H - 1 - edge) return false;
                pixel(sx, sy, v);
                return true;
            });
            return;
        }
        int sx0 = edge, sx1 = W - 1 - edge, sy0 = edge, sy1 = H - 1 - edge;
        if (s.roiActive) {
            sx0 = std::max(sx0, s.roiLeft + dx);
            sx1 = std::min(sx1, s.roiRight - 1 + dx);
            sy0 = std::max(sy0, s.roiTop + dy);
            sy1 = std::min(sy1, s.roiBottom - 1 + dy);
        }
        if (sx1 < sx0 || sy1 < sy0) return;
        const DropAxis xs = DropAxisOf(sx0 - dx, sx1 - sx0 + 1, f, pixfrac, fx, ox);
        const DropAxis ys = DropAxisOf(sy0 - dy, sy1 - sy0 + 1, f, pixfrac, fy, oy);
        DrizzleFrame(xs, ys, sx0, sx1, sy0, sy1, dx, dy, t, ctx.parallel, pixel);
        return;
    }

    if (subpixel) {
        region.x0 = x0;
        region.x1 = x1;
        region.y0 = y0;
        region.y1 = y1;
        region.ix = dx;
        region.iy = dy;
        region.tx = fracX;
        region.ty = fracY;
        region.ox = ox;
        region.oy = oy;
        // The frame's samples of one block, calibrated, as a plane; then resampled.
        T2d_Varray& plane = s.subpixelSamples;
        if (plane.columns() != W || plane.rows() != H) plane.resize(W, H);
        if (s.subpixelColumns.columns() < W || s.subpixelColumns.rows() != H) s.subpixelColumns.resize(W, H);
        const SourceSpan span = SourceSpanOf(region);
        auto fill = [&](auto&& value) {
            auto columns = [&](int xa, int xb) {
                for (int sx = xa; sx < xb; ++sx) {
                    float* col = plane[sx];
                    for (int sy = span.top; sy <= span.bottom; ++sy) col[sy] = value(sx, sy);
                }
            };
            RunSplit(ctx.parallel, span.first, span.last + 1, std::ref(columns));
        };
        auto add = [&](T2d_Varray& target, float w, T2d_Varray* weights) {
            AddInterpolated(plane, region, w, target, weights, s.subpixelColumns, ctx.parallel);
        };
        if (!colour) {
            fill([&](int sx, int sy) {
                return calibrate(1, sx, sy, greySample(sx, sy));
            });
            add(s.stackSum[1], weight, &s.stackWeight);
        } else if (luminanceFrame) {
            fill([&](int sx, int sy) { return sample(1, sx, sy); });
            add(s.stackPlane3, 1.0f, nullptr);
        } else {
            static constexpr int order[3] = {1, 0, 2};
            for (const int ch : order) {
                if (perFile && channel != ch) continue;
                fill([&](int sx, int sy) { return calibrate(ch, sx, sy, sample(ch, sx, sy)); });
                add(s.stackSum[ch], weight, ch == 1 ? &s.stackWeight : nullptr);
            }
        }
        return;
    }

    auto body = [&](int xa, int xb) {
        for (int x = xa; x < xb; ++x) {
            const int sx = x + dx, tx = x + ox;
            if (fieldColumns && (sx & 1) != fieldLines) continue;
            float* wcol = s.stackWeight[tx] + oy;
            if (!colour) {
                float* col = s.stackSum[1][tx] + oy;
                if (source == SampleSource::Bytes) {
                    // The common case, kept free of per-pixel branches: the dark's and the
                    // flat's columns are read beside the frame's.
                    const uint8_t* p = bmp.pixel(sx, y0 + dy);
                    const size_t stride = bmp.stride() * ystep;
                    const float* darkColumn = dark ? s.DarkFrame[1][sx] + dy : nullptr;
                    const float* flatColumn = flat ? s.FlatField[1][sx] + dy : nullptr;
                    auto add = [&](auto step, auto withDark, auto withFlat) {
                        for (int y = y0; y <= y1; y += step, p += stride) {
                            float v = lg * p[1] + lr * p[2] + lb * p[0];
                            if constexpr (withDark) v -= darkFactor * darkColumn[y];
                            if constexpr (withFlat) v *= flatColumn[y];
                            col[y] += weight * v;
                            wcol[y] += weight;
                        }
                    };
                    using Yes = std::true_type;
                    using No = std::false_type;
                    auto calibrated = [&](auto step) {
                        if (dark && flat) add(step, Yes(), Yes());
                        else if (dark) add(step, Yes(), No());
                        else if (flat) add(step, No(), Yes());
                        else add(step, No(), No());
                    };
                    // Every row with a step known to the compiler; one field's rows otherwise.
                    if (ystep == 1) calibrated(std::integral_constant<int, 1>());
                    else calibrated(ystep);
                    continue;
                }
                for (int y = y0; y <= y1; y += ystep) {
                    const int sy = y + dy;
                    col[y] += weight * calibrate(1, sx, sy, greySample(sx, sy));
                    wcol[y] += weight;
                }
                continue;
            }
            if (luminanceFrame) {
                float* col = s.stackPlane3[tx] + oy;
                for (int y = y0; y <= y1; y += ystep) col[y] += sample(1, sx, y + dy);
                continue;
            }
            // Colour: the green block carries the weight; red and blue follow.
            static constexpr int order[3] = {1, 0, 2};
            for (int b = 0; b < 3; ++b) {
                const int ch = order[b];
                if (perFile && channel != ch) continue;
                float* col = s.stackSum[ch][tx] + oy;
                for (int y = y0; y <= y1; y += ystep) {
                    const int sy = y + dy;
                    col[y] += weight * calibrate(ch, sx, sy, sample(ch, sx, sy));
                    if (ch == 1) wcol[y] += weight;
                }
            }
        }
    };
    if (!layer) return RunSplit(ctx.parallel, x0, x1 + 1, body);
    // Sigma passes: each column is folded in while it is still in the cache.
    layer->foldByColumns();
    RunSplit(ctx.parallel, x0, x1 + 1, [&](int xa, int xb) {
        for (int x = xa; x < xb; ++x) {
            body(x, x + 1);
            layer->mergeColumn(x + ox, y0 + oy, y1 + oy);
        }
    });
}

}  // namespace

double ResampleFactorOfFrames(const Context& ctx) {
    const Controls& c = ctx.controls;
    return c.Resampled.checked && SourceOf(ctx) == SampleSource::Bytes ? c.ResampleSpin.value : 1;
}

GridShift ShiftOnGrid(double measuredGrid, double grid, int dx, int dy, float fx, float fy) {
    if (measuredGrid <= 0 || std::abs(measuredGrid - grid) < 1e-9) return {dx, dy, fx, fy};
    const double scale = grid / measuredGrid;
    const double x = (dx + static_cast<double>(fx)) * scale, y = (dy + static_cast<double>(fy)) * scale;
    GridShift g;
    g.dx = RoundInt(x);
    g.dy = RoundInt(y);
    g.fx = static_cast<float>(x - g.dx);
    g.fy = static_cast<float>(y - g.dy);
    return g;
}

void AddFrameToStack(Context& ctx, int dx, int dy, float meanLevel, float fx, float fy, const PointFrameShifts* points) {
    const Enlarge grow = EnlargeOf(ctx, points != nullptr);
    if (grow == Enlarge::Resample) {
        ResampledFrameScope enlarged(ctx, EnlargeFactor(ctx.controls, grow));
        return AddFrameSamples(ctx, dx, dy, meanLevel, fx, fy, nullptr, nullptr, grow);
    }
    if (grow == Enlarge::Drizzle) return AddFrameSamples(ctx, dx, dy, meanLevel, fx, fy, points, nullptr, grow);
    if (!ctx.controls.Statistical.checked) return AddFrameSamples(ctx, dx, dy, meanLevel, fx, fy, points);
    // Sigma passes: the frame's samples land in a layer of their own first.
    switch (SigmaRouteOfFrame(ctx, SourceOf(ctx) == SampleSource::Float)) {
        case SigmaRoute::Skip: return;
        case SigmaRoute::Direct: return AddFrameSamples(ctx, dx, dy, meanLevel, fx, fy, points);
        case SigmaRoute::Measured: break;
    }
    SigmaFrameScope layer(ctx);
    AddFrameSamples(ctx, dx, dy, meanLevel, fx, fy, points, layer.byColumnsAllowed() ? &layer : nullptr);
    layer.merge();
}

void FinishStack(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    s.stackPreviewFrame = -1;  // the stack view shows the new stack
    const int w = s.workWidth, h = s.workHeight;
    const bool colour = c.Colourstack.checked;
    for (int& n : s.channelCount) n = std::max(n, 1);

    // B. Normalisation.
    // Frames stacked one channel each (FITS, single-channel SER) are scaled by their counts.
    const bool perChannel = colour && SourceOf(ctx) == SampleSource::Float;
    RunSplit(ctx.parallel, 0, w + 1, [&](int xa, int xb) {
        for (int x = xa; x < xb; ++x)
            for (int y = 0; y <= h; ++y) {
                float& wt = s.stackWeight[x][y];
                if (wt <= 1e-10f) wt = 1;
                const float k = 1.0f / wt;
                if (!colour) {
                    s.stackSum[1][x][y] *= k;
                } else if (!perChannel) {
                    for (int ch = 0; ch < 3; ++ch) s.stackSum[ch][x][y] *= k;
                    s.stackPlane3[x][y] *= k;
                } else {
                    for (int ch = 0; ch < 3; ++ch) s.stackSum[ch][x][y] *= k / s.channelCount[ch];
                    s.stackPlane3[x][y] *= k / s.channelCount[3];
                }
            }
    });
    if (c.Statistical.checked && !s.secondSigmaPass) {
        // The first sigma pass ends in the thresholds; its picture would be replaced by the second.
        const SampleSource source = SourceOf(ctx);
        SigmaThresholds(ctx, source == SampleSource::Bytes || source == SampleSource::Wide255);
        return;
    }

    // C. Value range.
    double mx = -2147483647.0, mn = 2147483648.0;
    for (int x = 0; x <= w; ++x)
        for (int y = 0; y <= h; ++y) {
            auto take = [&](float v) {
                mx = std::max(mx, static_cast<double>(v));
                mn = std::min(mn, static_cast<double>(v));
            };
            if (colour) {
                take(s.stackSum[0][x][y]);
                take(s.stackSum[1][x][y]);
                take(s.stackSum[2][x][y]);
                if (c.LRGB2.checked) take(s.stackPlane3[x][y]);
            } else {
                take(s.stackSum[1][x][y]);
            }
        }
    auto powerRange = [&] {
        mx = PowerOfTwoAbove(mx);
        mn = mn >= 0 ? 0 : -PowerOfTwoAbove(-mn);
    };
    if (s.masterMode && !s.isFits) {
        // A master of 8-bit or 16-bit frames is shown against its own range (a dark of a
        // few levels would be black on the full scale); its saved values are not scaled.
        powerRange();
    } else if ((s.isFits && !c.Histostretch.checked) || s.masterMode) {
        const int bitpix = s.fitsBitpix;
        if (s.stretchIntensity) {
            if (bitpix == 8) { mn = 0; mx = 255; }
            else if (bitpix == 16 || bitpix == 32 || bitpix == -32) powerRange();
        } else if (bitpix == -32) {
            powerRange();
        } else if (bitpix == 8) {
            mn = 0; mx = 255;
        } else if (bitpix == 16) {
            if (mn >= 0) { mn = 0; mx = 65535; } else { mn = -32768; mx = 32767; }
        } else if (bitpix == 32) {
            if (mn >= 0) { mn = 0; mx = 2147483647.0; } else { mn = -2147483648.0; mx = 2147483647.0; }
        }
    } else if (s.isSer && !DebayeredSer(ctx) && !c.Histostretch.checked) {
        // By the SER pixel depth.
        const int bits = ctx.sources ? ctx.sources->ser.header().bitsPerSample : 8;
        if (bits <= 8) {
            mn = 0;
            mx = 255;
        } else if (s.stretchIntensity) {
            powerRange();
        } else if (mn >= 0) {
            mn = 0;
            mx = 65535;
        } else {
            mn = -32768;
            mx = 32767;
        }
    } else if ((!s.isFits && !s.isSer && !s.isRaw && !c.Histostretch.checked) || (DebayeredSer(ctx) && !c.Histostretch.checked)) {
        mn = 0;
        mx = 255;
    } else if (s.isRaw) {
        mx = PowerOfTwoAbove(mx);
        mn = 0;
    }
    s.stackMin = static_cast<float>(mn);
    s.stackMax = static_cast<float>(mx);
    if (!s.quietStacking)
        c.Statusbartext3.caption = "Stacking Range : " + std::to_string(static_cast<long long>(RoundEven(mn))) + "-" +
                                   std::to_string(static_cast<long long>(RoundEven(mx)));
    const double scale = 255.0 / (mx - mn + 0.000001);

    // D. The 8-bit view and the two 16-bit images.
    s.StackImage.resize(w, h);
    s.stackImage16.resize(w + 1, h + 1);
    RunSplit(ctx.parallel, 0, h, [&](int ya, int yb) {
        for (int y = ya; y < yb; ++y) {
            uint8_t* view = s.StackImage.row(y);
            uint16_t* deep = s.stackImage16.row(y);
            for (int x = 0; x < w; ++x) {
                for (int ch = 0; ch < 3; ++ch) {
                    const float v = colour ? s.stackSum[ch][x][y] : s.stackSum[1][x][y];
                    const double t = (v - mn) * scale;
                    const int b = RoundInt(t);
                    view[x * 3 + (2 - ch)] = static_cast<uint8_t>(b > 254 ? 255 : (b <= 0 ? 0 : b));
                    deep[x * 3 + ch] = static_cast<uint16_t>(std::clamp(RoundInt(t * 255), 0, 65535));
                }
            }
        }
    });
    s.resultImage16 = s.stackImage16;

    // E. Kept statistics: the largest 5 × 5 local contrast.
    double best = 0;
    const int planes = colour ? 3 : 1;
    for (int p = 0; p < planes; ++p) {
        const T2d_Varray& plane = s.stackSum[colour ? p : 1];
        for (int x = 3; x + 2 < w; ++x)
            for (int y = 3; y + 2 < h; ++y) {
                const float v = plane[x][y];
                double sum = 0;
                for (int i = -2; i <= 2; ++i)
                    for (int j = -2; j <= 2; ++j) sum += std::fabs(v - plane[x + i][y + j]);
                best = std::max(best, sum);
            }
    }
    s.maxLocalContrast = static_cast<float>(best);
    s.stackChanged = true;
}

bool Stacking(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const bool quiet = s.quietStacking;
    s.cancelRequested = false;
    // The stack graph comes back after the run, drawn afresh; the live view of "Show
    // Stacking" ends with the run, however it ends.
    struct AfterRun {
        Context& ctx;
        bool graph;
        ~AfterRun() {
            ctx.controls.Showstackgraph.checked = graph;
            ctx.state.stackingLiveFrames = 0;
        }
    } afterRun{ctx, c.Showstackgraph.checked};
    c.Showstackgraph.checked = false;
    c.MultiAlign_Panel.visible = false;

    // 4. Stack size.
    int width = s.frameWidth, height = s.frameHeight;
    width = std::clamp(width, 1, MaxFrameSide);
    height = std::clamp(height, 1, MaxFrameSide);
    // Drizzling and resampling: the enlarged grid; gridW × gridH is the stack's size on the frames' grid.
    int gridW = width, gridH = height;
    const bool pointStack = PointStackApplies(ctx);
    const Enlarge grow = EnlargeOf(ctx, pointStack);
    const double factor = EnlargeFactor(c, grow);
    // Shifts count resampled pixels on a resampled stack, frame pixels otherwise.
    const double stackGrid = grow == Enlarge::Resample ? factor : 1;
    std::string resampleSuffix;
    if (grow != Enlarge::None) {
        width = EnlargedSide(s.frameWidth, factor);
        height = EnlargedSide(s.frameHeight, factor);
        if (grow == Enlarge::Resample) {
            char text[32];
            std::snprintf(text, sizeof text, " Resample %.1f", factor);
            resampleSuffix = text;
        }
    } else if ((c.Drizzle2.checked || c.Resampled.checked) && !s.masterMode && !c.Statistical.checked && !quiet) {
        ctx.host.overlay(Panel::Stack,
                         !pointStack       ? "Resampling not available for 16-bit frames: stacked at the frames' size"
                         : c.Drizzle2.checked ? "Drizzling is not available with Morph: stacked at the frames' size"
                                              : "Resampling is not available with alignment points: stacked at the frames' size",
                         10);
    }

    // 5. Difference cut-off over the stack range of the last run.
    const int last = s.lastFrameIndex;
    const int T = std::clamp(c.StackSlider.tag, 0, static_cast<int>(s.rankList.size()) - 1);
    double D = 0;
    for (int r = 0; r <= T; ++r) D = std::max(D, static_cast<double>(s.frames.point(s.rankList[r].frameIndex, 0).difference));
    if (T == 1 && s.singleImageMode) {
        D *= 2;
        s.alignBox.feature = {width / 2, height / 2};
    }
    s.differenceCutoff = static_cast<float>(c.differencecutslider.position * D / 1000);

    // 6. Expansion over the shifts of the range.
    s.expandOffsetX = s.expandOffsetY = 0;
    if (c.Expandstack.checked || s.roiActive) {
        if (s.roiActive) {
            width = gridW = std::clamp(s.roiRight - s.roiLeft, 1, MaxFrameSide);
            height = gridH = std::clamp(s.roiBottom - s.roiTop, 1, MaxFrameSide);
            if (grow == Enlarge::Drizzle) {
                width = EnlargedSide(width, factor);
                height = EnlargedSide(height, factor);
            }
        } else {
            int minDx = 4000, maxDx = 0, minDy = 4000, maxDy = 0;
            for (int r = 0; r <= T; ++r) {
                const int f = s.rankList[r].frameIndex;
                if (s.frames[f].excluded) continue;
                const PointResult& p = s.frames.point(f, 0);
                const GridShift g = ShiftOnGrid(s.shiftGrid, stackGrid, p.dx, p.dy, s.frames[f].shiftX, s.frames[f].shiftY);
                minDx = std::min(minDx, g.dx);
                maxDx = std::max(maxDx, g.dx);
                minDy = std::min(minDy, g.dy);
                maxDy = std::max(maxDy, g.dy);
            }
            if (minDx > maxDx) minDx = maxDx;
            if (minDy > maxDy) minDy = maxDy;
            width = std::min(width + maxDx - minDx, MaxFrameSide);
            height = std::min(height + maxDy - minDy, MaxFrameSide);
            gridW = std::min(gridW + maxDx - minDx, MaxFrameSide);
            gridH = std::min(gridH + maxDy - minDy, MaxFrameSide);
            // Drizzled frames are shifted in frame pixels: the expanded frame is enlarged.
            if (grow == Enlarge::Drizzle) {
                width = EnlargedSide(s.frameWidth + maxDx - minDx, factor);
                height = EnlargedSide(s.frameHeight + maxDy - minDy, factor);
            }
            s.expandOffsetX = maxDx;
            s.expandOffsetY = maxDy;
        }
    }
    const int frameW = s.frameWidth, frameH = s.frameHeight;
    // A dark or flat that does not cover the frames would be left out without a word.
    CheckCalibrationSize(ctx, frameW, frameH);

    // 7. Image space.
    if (!s.secondSigmaPass) {
        if (!quiet) c.Statusbartext3.caption = "Creating Imagespace";
        SetupImageData(s, c, width, height);
    }
    s.workWidth = width;
    s.workHeight = height;
    for (auto& p : s.stackSum) p.fill(0);
    s.stackWeight.fill(0);
    if (!s.secondSigmaPass) {
        s.stackSigma.fill(0);
        for (auto& p : s.stackAux) p.fill(0);
    }
    s.channelCount = {};

    // 8–9. The frames: ranks 0 .. V within the cut-off, in file order. With alignment
    // points, every kept rank (each point chooses its own frames).
    const bool atPoints = pointStack;
    PointStackPlan pointPlan;
    PointFrameShifts frameShifts;
    if (atPoints) {
        const int ox = s.roiActive ? -s.roiLeft : s.expandOffsetX, oy = s.roiActive ? -s.roiTop : s.expandOffsetY;
        // Sections lie on the frames' grid, also under a drizzled stack.
        const bool grid = grow == Enlarge::Drizzle;
        PreparePointStack(ctx, T, grid ? gridW : width, grid ? gridH : height, ox, oy, pointPlan);
    }
    const int V = atPoints ? T : std::clamp(c.StackSlider.position, 0, static_cast<int>(s.rankList.size()) - 1);
    c.StackSlider.tag = V;
    s.StackFrameList.clear();
    for (int r = 0; r <= V; ++r) {
        const int f = s.rankList[r].frameIndex;
        if (f < 0 || f > last || s.frames[f].excluded) continue;
        if (!atPoints && s.frames.point(f, 0).difference > s.differenceCutoff) continue;
        if (atPoints && !PointShiftsOfFrame(ctx, pointPlan, f, frameShifts)) continue;  // no point takes it
        if (std::find(s.StackFrameList.begin(), s.StackFrameList.end(), f) == s.StackFrameList.end())
            s.StackFrameList.push_back(f);
    }
    std::sort(s.StackFrameList.begin(), s.StackFrameList.end());
    const int N = static_cast<int>(s.StackFrameList.size());
    const std::string size = std::to_string(width) + "x" + std::to_string(height) + resampleSuffix;
    if (N == 0) {
        if (!quiet) {
            ctx.host.message("Stacking", "No frames to stack, please change slider(s)");
            return false;
        }
    } else if (!quiet) {
        c.Statusbartext3.caption = "Final Stack size (n=" + std::to_string(N) + ") - (" + size + ")";
        if (c.Statistical.checked)
            c.Statusbartext3.caption = s.secondSigmaPass ? "Sigma clipping :Stacking Image : " + size + "(n = " +
                                                                 std::to_string(N) + ")"
                                                           : "Sigma clipping :Estimating statistical parameters";
    }

    // 11. One frame only.
    if (N == 1 && !quiet && !s.singleImageMode && !s.secondSigmaPass &&
        ctx.Ask({"Stacking", " Only one frame to stack, continue ??? ", kYes | kNo, {}, false, kYes}).button != kYes)
        return false;

    // 12. The frame loop. The next frame's file is read on another thread while the
    // current one is added. SER frames fill FloatFrame for this run only.
    const bool samplesWantedBefore = s.samplesWanted;
    s.samplesWanted = true;
    struct RestoreFlag {
        bool& flag;
        bool value;
        ~RestoreFlag() { flag = value; }
    } restoreSamples{s.samplesWanted, samplesWantedBefore};
    // Whatever ends the loop, later additions take every line.
    struct AllLinesAfter {
        int& lines;
        ~AllLinesAfter() { lines = -1; }
    } allLinesAfter{s.fieldLines};
    FrameProgress progress(ctx, std::max(N - 1, 0));
    // Interlaced frames are stacked field by field; FITS and TIFF frames are not.
    const bool interlaced = c.interlaced.checked && !s.isFits && s.sourceKind != SourceKind::Tiff;
    Bitmap24 fieldOriginal;  // an interlaced frame as read, for its second field
    MorphRun morph;  // the buffers of "Morphing", kept from frame to frame
    // The warp moves the 8-bit picture; frames stacked from their 16-bit or float samples
    // are stacked at the points' shifts instead.
    const bool morphing = atPoints && c.Morph.checked && SourceOf(ctx) == SampleSource::Bytes;
    if (atPoints && c.Morph.checked && !morphing && !quiet)
        ctx.host.overlay(Panel::Stack, "Morphing works on 8-bit frames: stacked at the points' shifts", 5);
    FrameReadAhead reader(ctx, CanReadAhead(s) && N > 1);
    if (N > 0) reader.start(s.StackFrameList[0]);
    BeginStackSlice(ctx, N);
    for (int i = 0; i < N; ++i) {
        if (!quiet && !progress.step(i)) return false;
        const int f = s.StackFrameList[i];
        s.currentFrame = f;
        if (!quiet) c.StatusBartext2.caption = "Processing bitmap: " + std::to_string(f);
        const bool loaded = TryDecodeFrame(ctx, f, reader.take(), quiet);
        if (i + 1 < N) reader.start(s.StackFrameList[i + 1]);
        if (!loaded || s.frameDropped) continue;
        StackingFrameAdded(ctx, i, N);  // "Show Stacking": the window shows the frame at the next line
        ctx.host.pumpEvents();
        if (s.cancelRequested) return false;
        const PointResult& p = s.frames.point(f, 0);
        if (s.FrameBitmap.width() != frameW || s.FrameBitmap.height() != frameH) continue;
        // The stack slice keeps the frame's samples around its centre (at point 1's shift
        // with points).
        if (c.CalculateStackSlice.checked) {
            if (!atPoints) {
                const GridShift g = ShiftOnGrid(s.shiftGrid, stackGrid, p.dx, p.dy, 0, 0);
                RecordStackSliceFrame(ctx, g.dx, g.dy);
            } else if (PointShiftsOfFrame(ctx, pointPlan, f, frameShifts)) {
                RecordStackSliceFrame(ctx, frameShifts.dx[1], frameShifts.dy[1]);
            }
        }
        if (atPoints) {
            if (!PointShiftsOfFrame(ctx, pointPlan, f, frameShifts)) continue;
            // Morphing: the frame is warped along the points and added whole at its own place.
            if (morphing)
                AddMorphedFrame(ctx, pointPlan, f, p.meanLevel, morph);
            else
                AddFrameToStack(ctx, p.dx, p.dy, p.meanLevel, s.frames[f].shiftX, s.frames[f].shiftY, &frameShifts);
            continue;
        }
        if (interlaced) {
            // Field pass 0 (its own lines are the even ones), then pass 1 (the odd ones),
            // each at its own shift; the line choice says which lines of each are added.
            // "none" adds only each field's recorded lines, so the lines in between need
            // no filling unless the stack filter mixes them in; the second pass starts
            // from the frame as read, kept rather than decoded again.
            const int choice = c.interlaceinterpolation.itemIndex;
            const bool fill = choice != 0 || c.Stackfilterset.checked;
            if (choice != 2) {
                const bool keep = choice != 3 && (fill || c.Stackfilterset.checked);
                if (keep) fieldOriginal = s.FrameBitmap;
                if (fill) ReplaceFieldLines(s.FrameBitmap, c.Interlacehoriz.checked, 1);
                s.fieldLines = choice == 0 ? 0 : -1;
                const PointResult& second = s.frames[f].secondField;
                const GridShift g = ShiftOnGrid(s.shiftGrid, stackGrid, second.dx, second.dy, 0, 0);
                AddFrameToStack(ctx, g.dx, g.dy, p.meanLevel);
                if (choice == 3) continue;
                if (keep) std::swap(s.FrameBitmap, fieldOriginal);
            }
            if (fill) ReplaceFieldLines(s.FrameBitmap, c.Interlacehoriz.checked, 0);
            s.fieldLines = choice == 0 ? 1 : -1;
            const GridShift g = ShiftOnGrid(s.shiftGrid, stackGrid, p.dx, p.dy, 0, 0);
            AddFrameToStack(ctx, g.dx, g.dy, p.meanLevel);
            s.fieldLines = -1;
            continue;
        }
        const GridShift g = ShiftOnGrid(s.shiftGrid, stackGrid, p.dx, p.dy, s.frames[f].shiftX, s.frames[f].shiftY);
        AddFrameToStack(ctx, g.dx, g.dy, p.meanLevel, g.fx, g.fy);
    }
    // The read-ahead frames go back to the system before the stack is finished.
    reader.release();
    ReleaseFreeMemory();
    s.frameWidth = frameW;
    s.frameHeight = frameH;

    // 13–15.
    if (!quiet) {
        c.StatusBar_ProgressBar.position = c.StatusBar_ProgressBar.maxValue;
        ctx.host.progress(std::max(N - 1, 0), std::max(N - 1, 0));
    }
    StackingFramesDone(ctx);
    FinishStack(ctx);
    // 14. The second sigma pass follows a first one.
    if (s.secondSigmaPass)
        s.secondSigmaPass = false;
    else if (c.Statistical.checked)
        s.secondSigmaPass = true;
    s.stackedFrames = N;
    ReportMemory(ctx);
    s.stackSaved = false;
    if (!quiet) {
        c.Statusbartext3.caption = "Stack size (n=" + std::to_string(N) + ") - (" + size + ")";
        // The frame loop's last "Processing bitmap" would otherwise stay as if it were still running.
        c.StatusBartext2.caption = "Stacking done: " + std::to_string(N) + " frames";
    }
    c.SaveButton.enabled = true;
    return true;
}

bool Start_Stacking(Context& ctx) {
    if (!ctx.state.creatingReference) ctx.state.batchRecording.push_back("STACK");
    ctx.controls.Showstackcount.checked = false;
    ctx.controls.SaveButton.enabled = true;
    return ctx.controls.ActiveSigmastack.checked ? StackStatistical(ctx) : Stacking(ctx);
}

}  // namespace corvane
