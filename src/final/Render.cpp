#include "final/Render.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "final/RgbAlign.h"
#include "state/Controls.h"
#include "state/Rounding.h"

namespace corvane {

// ---- Slider arithmetic ----------------------------------------------------------------

double ContrastFromSlider(int position) { return position / 250.0; }
int ContrastLevelFromSlider(int position) { return RoundInt(ContrastFromSlider(position) * 100); }
int SliderFromContrastLevel(double level) { return RoundInt(level * 2.5); }
double BrightnessFromSlider(int position) { return position / 4.0; }
int BrightnessLevelFromSlider(int position) { return RoundInt(BrightnessFromSlider(position)); }
int SliderFromBrightnessLevel(double level) { return RoundInt(level * 4); }

Stretch StretchFromRangeSlider(int minPos, int maxPos, double rlo, double rhi) {
    Stretch s;
    s.hi = rlo + maxPos / 1024.0 * (rhi - rlo);
    s.lo = rlo + minPos / 1024.0 * (rhi - rlo);
    if (s.lo < 0) s.lo = 0;
    if (s.hi > 255) s.hi = 255;
    return s;
}

MixerResult MixerWeights(int redPos, int greenPos, int bluePos, bool redOn, bool greenOn, bool blueOn) {
    int sum = (redOn ? redPos : 0) + (greenOn ? greenPos : 0) + (blueOn ? bluePos : 0);
    if (sum == 0) sum = 1;
    MixerResult m;
    m.wR = static_cast<double>(redPos) / sum;
    m.wG = static_cast<double>(greenPos) / sum;
    m.wB = static_cast<double>(bluePos) / sum;
    auto percent = [](double w) { return std::to_string(RoundInt(w * 100)) + "%"; };
    m.redCaption = "Red   " + percent(m.wR);
    m.greenCaption = "Green " + percent(m.wG);
    m.blueCaption = "Blue  " + percent(m.wB);
    return m;
}

RenderSettings RenderSettingsFromControls(const Controls& c) {
    RenderSettings r;
    r.contrast = ContrastFromSlider(c.ContrastSlider.position);
    r.brightness = BrightnessFromSlider(c.Brightnessslider.position);
    r.lo = c.LovalSpin.value;
    r.hi = c.Hivalspin.value;
    r.oR = c.RedSlider.position;
    r.oG = c.GreenSlider.position;
    r.oB = c.blueslider.position;
    r.bR = c.Rbalance.value;
    r.bG = c.Gbalance.value;
    r.bB = c.Bbalance.value;
    r.showRed = c.Showred.checked;
    r.showGreen = c.Showgreen.checked;
    r.showBlue = c.Showblue.checked;
    const MixerResult m = MixerWeights(c.RedLRGBSlider.position, c.GreenLRGBSlider.position,
                                       c.BLueLRGBSlider.position, r.showRed, r.showGreen, r.showBlue);
    r.wR = m.wR;
    r.wG = m.wG;
    r.wB = m.wB;
    r.createBW = c.CreateBW.checked;
    r.colour = c.Colourstack.checked;
    r.lrgb = r.colour && c.LRGB2.checked;
    return r;
}

// ---- Rendering ------------------------------------------------------------------------

namespace {

// RoundEven for 0 <= v < 2^31 without library calls or branches: the fraction decides,
// ties go to the even neighbour. Every value rounded here is limited to >= 0 first.
inline int RoundPositive(double v) {
    const int i = static_cast<int>(v);
    const double d = v - static_cast<double>(i);
    return i + (d > 0.5) + ((d == 0.5) & (i & 1));
}

// v limited to lo..hi, NaN to lo.
inline double Limit(double v, double lo, double hi) { return std::min(std::max(lo, v), hi); }

// clamp(round(x), 0, 255), rounded after limiting, which gives the same for integer limits.
inline int Byte(double x) { return RoundPositive(Limit(x, 0.0, 255.0)); }
// round(clamp(x, 0, 65535))
inline int Word(double x) { return RoundPositive(Limit(x, 0.0, 65535.0)); }

#if defined(__SSE2__)
// Limit to 0..hi (NaN to 0) and RoundPositive for two values at once; the results are in
// the two low lanes. The same operations as the scalar forms, so the same results.
inline __m128i LimitRoundPair(__m128d v, __m128d hi) {
    v = _mm_min_pd(_mm_max_pd(v, _mm_setzero_pd()), hi);
    const __m128i i = _mm_cvttpd_epi32(v);
    const __m128d d = _mm_sub_pd(v, _mm_cvtepi32_pd(i));
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpgt_pd(d, half)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i tie = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpeq_pd(d, half)), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm_add_epi32(_mm_sub_epi32(i, up), _mm_and_si128(tie, _mm_and_si128(i, _mm_set1_epi32(1))));
}
inline void StorePair(int* to, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(to), v); }
#endif

enum class Mode { Mono, Colour, Lrgb };

// Rows handled together: the column-ordered planes are read in runs of this length.
constexpr int kStrip = 16;

// Columns ahead whose runs are fetched early, and the fetch of one run.
constexpr int kAhead = 6;
inline void Prefetch(const float* run, int n) {
#if defined(__GNUC__)
    __builtin_prefetch(run);
    __builtin_prefetch(run + n - 1);
#else
    (void)run;
    (void)n;
#endif
}

// The LRGB outputs of a run of pixels: 8-bit red, green, blue, then 16-bit red, green, blue.
struct LrgbRun {
    double tone[kStrip], r0[kStrip], g0[kStrip], b0[kStrip];
    int out[6][kStrip];
};

// A channel's output: the 16-bit sample in the low half, the display byte above it.
inline uint32_t Packed(int out16, int out8) { return static_cast<uint32_t>(out16) | static_cast<uint32_t>(out8) << 16; }

// What every pixel of one render shares.
struct Pass {
    const RenderInput* in;
    const RenderSettings* set;
    Bitmap24* display;
    Image48* result16;
    const float* curve;
    int tMax;
    double q, smin, br, lo, span;
    double o[3], b[3];
    int x0, x1;
    const float* res[3];  // plane data, column stride rows[c]
    int rows[3];
    const T2d_Varray* mask;
    // Without masking everything up to the channel outputs depends on the tone index
    // alone, so each render tabulates it once: outputs per channel, or for LRGB the
    // stretched luminance.
    const uint32_t* out[3];
    const double* tone;

    // The tone index of a result R.
    int Index(float r) const { return RoundPositive(Limit((r - smin) * q, 0.0, tMax)); }

    // Index() of n consecutive results, two at a time where SSE2 is at hand (the same
    // operations, so the same indices).
    void Indices(const float* r, int n, int* t) const {
        int k = 0;
#if defined(__SSE2__)
        const __m128d vmin = _mm_set1_pd(smin), vq = _mm_set1_pd(q), top = _mm_set1_pd(tMax);
        for (; k + 2 <= n; k += 2) {
            const __m128d v = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + k))));
            StorePair(t + k, LimitRoundPair(_mm_mul_pd(_mm_sub_pd(v, vmin), vq), top));
        }
#endif
        for (; k < n; ++k) t[k] = Index(r[k]);
    }

    // The stretched tone value; the LRGB luminance has no upper limit.
    template <bool Capped>
    double Stretched(double i) const {
        i = (i - lo) / span * 255.0;
        if constexpr (Capped) {
            if (i > 255.0) i = 255.0;
        }
        return i;
    }
    template <bool Capped>
    double Tone(int t) const {
        return Stretched<Capped>(curve[t] * 255.0 + br);
    }
    template <bool Capped>
    double MaskedTone(int t, int x, int y) const {
        const double m = (*mask)[x][y];
        return Stretched<Capped>(br + (curve[t] * 255.0 - t / 255.0) * m + t / 255.0);
    }

    // Outputs of channel c for a tone value. Monochrome shows round(out16 / 255), which
    // reaches 257 when offset and balance lift the sample to 65535: it is kept at 255.
    uint32_t Outputs(int c, double i, bool mono) const {
        const int out16 = Word((o[c] + i) * b[c] * 255.0);
        const int out8 = mono ? std::min(RoundPositive(out16 / 255.0), 255) : Byte((o[c] + i) * b[c]);
        return Packed(out16, out8);
    }

    // The LRGB outputs of pixel k of a run: the luminance shared out by the colour
    // fractions f, (3 f I + o) × b for the display, (2 f I + o) × b × 255 for the samples.
    void LrgbPixel(LrgbRun& run, int k) const {
        const double i = run.tone[k], r0 = run.r0[k], g0 = run.g0[k], b0 = run.b0[k];
        const double sc = 1.0 / (r0 + g0 + b0 + 0.000001);
        const double f[3] = {r0 * sc, g0 * sc, b0 * sc};
        for (int c = 0; c < 3; ++c) {
            run.out[c][k] = Byte((f[c] * 3 * i + o[c]) * b[c]);
            run.out[3 + c][k] = Word((f[c] * 2 * i + o[c]) * b[c] * 255.0);
        }
    }
    void Lrgb(LrgbRun& run, int n) const {
        int k = 0;
#if defined(__SSE2__)
        const __m128d eps = _mm_set1_pd(0.000001), one = _mm_set1_pd(1.0);
        const __m128d three = _mm_set1_pd(3.0), two = _mm_set1_pd(2.0), full = _mm_set1_pd(255.0);
        const __m128d top16 = _mm_set1_pd(65535.0);
        for (; k + 2 <= n; k += 2) {
            const __m128d i = _mm_loadu_pd(run.tone + k), r0 = _mm_loadu_pd(run.r0 + k);
            const __m128d g0 = _mm_loadu_pd(run.g0 + k), b0 = _mm_loadu_pd(run.b0 + k);
            const __m128d sc = _mm_div_pd(one, _mm_add_pd(_mm_add_pd(_mm_add_pd(r0, g0), b0), eps));
            const __m128d f[3] = {_mm_mul_pd(r0, sc), _mm_mul_pd(g0, sc), _mm_mul_pd(b0, sc)};
            for (int c = 0; c < 3; ++c) {
                const __m128d oc = _mm_set1_pd(o[c]), bc = _mm_set1_pd(b[c]);
                const __m128d v8 = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(f[c], three), i), oc), bc);
                const __m128d v16 = _mm_mul_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(f[c], two), i), oc), bc), full);
                StorePair(run.out[c] + k, LimitRoundPair(v8, full));
                StorePair(run.out[3 + c] + k, LimitRoundPair(v16, top16));
            }
        }
#endif
        for (; k < n; ++k) LrgbPixel(run, k);
    }
};

float StackAt(const T2d_Varray* plane, int x, int y, int width, int height) {
    if (!plane || x < 0 || y < 0 || x >= width || y >= height || x >= plane->columns() || y >= plane->rows())
        return 0.0f;
    return (*plane)[x][y];
}

// The stack plane at output (x, y) through a shift with a sub-pixel remainder; 0 outside.
float StackAtShifted(const T2d_Varray* plane, int x, int y, const ChannelShift& shift, int width, int height) {
    float v = 0.0f;
    if (plane) ShiftedSample(*plane, x, y, shift, width, height, v);
    return v;
}

// 0.29 k, 0.59 k and 0.11 k for the bytes k: the luminance weights of the histogram.
struct LuminanceTerms {
    double red[256], green[256], blue[256];
    LuminanceTerms() {
        for (int k = 0; k < 256; ++k) {
            red[k] = 0.29 * k;
            green[k] = 0.59 * k;
            blue[k] = 0.11 * k;
        }
    }
};
const LuminanceTerms kLuminance;

template <Mode M, bool Masked>
void RenderRows(const Pass& p, int yFirst, int yLast, RenderHistograms& h) {
    const RenderInput& in = *p.in;
    const RenderSettings& s = *p.set;
    auto& hr = h.counts[0];
    auto& hg = h.counts[1];
    auto& hb = h.counts[2];
    auto& hl = h.counts[3];
    const bool bw = M != Mode::Mono && s.createBW;
    const bool showR = s.showRed, showG = s.showGreen, showB = s.showBlue;
    const double wR = s.wR, wG = s.wG, wB = s.wB;
    const LuminanceTerms& lum = kLuminance;
    // The outputs of channel c for the tone index t at (x, y).
    auto outputs = [&](int c, int t, int x, int y) -> uint32_t {
        if constexpr (Masked) return p.Outputs(c, p.MaskedTone<true>(t, x, y), M == Mode::Mono);
        else return p.out[c][t];
    };
    int tr[kStrip], tg[kStrip], tb[kStrip];
    LrgbRun run;
    const ChannelShift red{in.dxR, in.dyR, in.fxR, in.fyR}, blue{in.dxB, in.dyB, in.fxB, in.fyB};
    for (int ys = yFirst; ys < yLast; ys += kStrip) {
        const int n = std::min(kStrip, yLast - ys);
        for (int x = p.x0; x <= p.x1; ++x) {
            // The strip's part of the column of the area-relative planes.
            const size_t column = static_cast<size_t>(x - in.left);
            const size_t first = static_cast<size_t>(ys - in.top);
            // Columns lie far apart: ask for the run a few columns on before it is needed.
            if (x + kAhead <= p.x1) {
                const size_t later = column + kAhead;
                for (int c = 0; c < 3; ++c)
                    if (M == Mode::Colour || c == 1) Prefetch(p.res[c] + later * p.rows[c] + first, n);
                if constexpr (M == Mode::Lrgb)
                    for (const T2d_Varray* plane : in.stack)
                        if (plane && x + kAhead < plane->columns() && ys < plane->rows())
                            Prefetch((*plane)[x + kAhead] + ys, n);
            }
            p.Indices(p.res[1] + column * p.rows[1] + first, n, tg);
            if constexpr (M == Mode::Colour) {
                p.Indices(p.res[0] + column * p.rows[0] + first, n, tr);
                p.Indices(p.res[2] + column * p.rows[2] + first, n, tb);
            }
            if constexpr (M == Mode::Lrgb) {
                const float* g0 = (*in.stack[1])[x];
                for (int k = 0; k < n; ++k) {
                    const int y = ys + k;
                    if constexpr (Masked) run.tone[k] = p.MaskedTone<false>(tg[k], x, y);
                    else run.tone[k] = p.tone[tg[k]];
                    run.r0[k] = red.whole() ? StackAt(in.stack[0], x + in.dxR, y + in.dyR, in.width, in.height)
                                            : StackAtShifted(in.stack[0], x, y, red, in.width, in.height);
                    run.g0[k] = g0[y];
                    run.b0[k] = blue.whole() ? StackAt(in.stack[2], x + in.dxB, y + in.dyB, in.width, in.height)
                                             : StackAtShifted(in.stack[2], x, y, blue, in.width, in.height);
                }
                p.Lrgb(run, n);
            }
            for (int k = 0; k < n; ++k) {
                const int y = ys + k;
                uint8_t* d = p.display->pixel(x, y);
                uint16_t* w = p.result16->pixel(x, y);
                if constexpr (M == Mode::Mono) {
                    const uint32_t v = outputs(1, tg[k], x, y);
                    const uint16_t v16 = static_cast<uint16_t>(v);
                    const uint8_t v8 = static_cast<uint8_t>(v >> 16);
                    w[0] = w[1] = w[2] = v16;
                    d[0] = d[1] = d[2] = v8;
                    ++hr[v8];
                    ++hg[v8];
                    ++hb[v8];
                    ++hl[v8];
                    continue;
                }
                int r8, g8, b8, r16, g16, b16;
                if constexpr (M == Mode::Colour) {
                    const uint32_t vg = outputs(1, tg[k], x, y);
                    const uint32_t vr = outputs(0, tr[k], x, y);
                    const uint32_t vb = outputs(2, tb[k], x, y);
                    r16 = vr & 0xFFFF;
                    g16 = vg & 0xFFFF;
                    b16 = vb & 0xFFFF;
                    r8 = vr >> 16;
                    g8 = vg >> 16;
                    b8 = vb >> 16;
                    if (showB) d[0] = static_cast<uint8_t>(b8);
                    if (showG) d[1] = static_cast<uint8_t>(g8);
                    if (showR) d[2] = static_cast<uint8_t>(r8);
                    ++hl[RoundPositive(lum.red[r8] + lum.green[g8] + lum.blue[b8])];
                } else {
                    r8 = run.out[0][k];
                    g8 = run.out[1][k];
                    b8 = run.out[2][k];
                    r16 = run.out[3][k];
                    g16 = run.out[4][k];
                    b16 = run.out[5][k];
                    d[0] = static_cast<uint8_t>(b8);
                    d[1] = static_cast<uint8_t>(g8);
                    d[2] = static_cast<uint8_t>(r8);
                    ++hl[RoundPositive(lum.blue[b8] + lum.green[g8] + lum.red[r8])];
                }
                ++hr[r8];
                ++hg[g8];
                ++hb[b8];
                if (bw) {
                    double yv = 0;
                    if (showG) yv += g16 / 255.0 * wG;
                    if (showR) yv += r16 / 255.0 * wR;
                    if (showB) yv += b16 / 255.0 * wB;
                    yv = Limit(yv, 0.0, 255.0);
                    d[0] = d[1] = d[2] = static_cast<uint8_t>(RoundPositive(yv));
                    r16 = g16 = b16 = RoundPositive(yv * 255.0);
                }
                w[0] = static_cast<uint16_t>(r16);
                w[1] = static_cast<uint16_t>(g16);
                w[2] = static_cast<uint16_t>(b16);
            }
        }
    }
}

using RowsFn = void (*)(const Pass&, int, int, RenderHistograms&);

RowsFn PickRows(Mode m, bool masked) {
    switch (m) {
        case Mode::Mono: return masked ? RenderRows<Mode::Mono, true> : RenderRows<Mode::Mono, false>;
        case Mode::Colour: return masked ? RenderRows<Mode::Colour, true> : RenderRows<Mode::Colour, false>;
        case Mode::Lrgb: break;
    }
    return masked ? RenderRows<Mode::Lrgb, true> : RenderRows<Mode::Lrgb, false>;
}

}  // namespace

void RenderRegion(const RenderInput& in, const RenderSettings& set, Bitmap24& display, Image48& result16,
                  RenderHistograms& histograms, ParallelColumns* parallel) {
    histograms.clear();
    if (in.toneCurve.empty() || in.region.empty()) return;
    const Mode mode = !set.colour ? Mode::Mono : set.lrgb ? Mode::Lrgb : Mode::Colour;

    // The region shrinks to what every image and plane it touches covers.
    int x0 = std::max({in.region.x0, 0, in.left});
    int y0 = std::max({in.region.y0, 0, in.top});
    int x1 = std::min({in.region.x1, in.width - 1, display.width() - 1, result16.width() - 1});
    int y1 = std::min({in.region.y1, in.height - 1, display.height() - 1, result16.height() - 1});
    auto cover = [&](const T2d_Varray* plane, int originX, int originY) {
        if (!plane) {
            x1 = x0 - 1;
            return;
        }
        x1 = std::min(x1, originX + plane->columns() - 1);
        y1 = std::min(y1, originY + plane->rows() - 1);
    };
    cover(in.result[1], in.left, in.top);
    if (mode == Mode::Colour) {
        cover(in.result[0], in.left, in.top);
        cover(in.result[2], in.left, in.top);
    }
    if (mode == Mode::Lrgb) cover(in.stack[1], 0, 0);
    const bool masked = set.toneMasking && set.mask;
    if (masked) cover(set.mask, 0, 0);
    if (x1 < x0 || y1 < y0) return;

    Pass p{};
    p.in = &in;
    p.set = &set;
    p.display = &display;
    p.result16 = &result16;
    p.curve = in.toneCurve.data();
    p.tMax = std::min<int>(64999, static_cast<int>(in.toneCurve.size()) - 1);
    p.q = 65000.0 * set.contrast / ((in.smax - in.smin) + 0.000001);
    p.smin = in.smin;
    p.br = set.brightness;
    p.lo = set.lo;
    p.span = (set.hi <= set.lo ? set.lo + 1 : set.hi) - set.lo;
    p.o[0] = set.oR;
    p.o[1] = set.oG;
    p.o[2] = set.oB;
    p.b[0] = set.bR;
    p.b[1] = set.bG;
    p.b[2] = set.bB;
    p.x0 = x0;
    p.x1 = x1;
    for (int c = 0; c < 3; ++c) {
        p.res[c] = in.result[c] ? in.result[c]->data() : nullptr;
        p.rows[c] = in.result[c] ? in.result[c]->rows() : 0;
    }
    p.mask = set.mask;

    // The tables of the unmasked render, filled in two halves like the image.
    const size_t n = static_cast<size_t>(p.tMax) + 1;
    std::vector<uint32_t> outTable;
    std::vector<double> toneTable;
    auto split = [&](const std::function<void(int, int)>& fill) {
        if (parallel) parallel->run(0, static_cast<int>(n), fill);
        else fill(0, static_cast<int>(n));
    };
    if (!masked && mode == Mode::Lrgb) {
        toneTable.resize(n);
        split([&](int first, int last) {
            for (int t = first; t < last; ++t) toneTable[t] = p.Tone<false>(t);
        });
        p.tone = toneTable.data();
    } else if (!masked) {
        const bool mono = mode == Mode::Mono;
        outTable.resize(3 * n);
        for (int c = 0; c < 3; ++c) p.out[c] = outTable.data() + c * n;
        split([&](int first, int last) {
            for (int t = first; t < last; ++t) {
                const double i = p.Tone<true>(t);
                if (mono) {
                    outTable[n + t] = p.Outputs(1, i, true);
                    continue;
                }
                for (int c = 0; c < 3; ++c) outTable[c * n + t] = p.Outputs(c, i, false);
            }
        });
    }

    const RowsFn rows = PickRows(mode, masked);
    // One histogram per half, summed afterwards: integer counts, so the split never shows.
    RenderHistograms halves[2];
    const int yEnd = y1 + 1;
    auto body = [&](int first, int last) { rows(p, first, last, halves[first == y0 ? 0 : 1]); };
    if (parallel) parallel->run(y0, yEnd, body);
    else body(y0, yEnd);
    histograms.add(halves[0]);
    histograms.add(halves[1]);
}

// ---- Automatic colour balance ---------------------------------------------------------

BalanceOffsets AutomaticBalance(const RenderHistograms& h, int oR, int oB) {
    auto mean = [&](int c) {
        double weighted = 0, count = 0;
        for (int k = 15; k <= 240; ++k) {
            weighted += static_cast<double>(k) * h.counts[c][k];
            count += h.counts[c][k];
        }
        return weighted / (count == 0 ? 1 : count);
    };
    const double meanR = mean(0), meanG = mean(1), meanB = mean(2);
    double r = meanG - meanR + oR, b = meanG - meanB + oB, g = 0;
    auto shift = [&](double d) {
        r += d;
        g += d;
        b += d;
    };
    if (r > 100) shift(100 - r);
    if (r < -100) shift(-100 - r);
    if (b > 100) shift(100 - b);
    if (b < -100) shift(-100 - b);
    return {RoundInt(r), RoundInt(g), RoundInt(b)};
}

void SetBalanceSliders(Controls& c, const BalanceOffsets& o) {
    c.RedSlider.setPosition(o.red);
    c.GreenSlider.setPosition(o.green);
    c.blueslider.setPosition(o.blue);
}

}  // namespace corvane
