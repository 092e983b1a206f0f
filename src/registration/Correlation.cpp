#include "registration/Correlation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "registration/Alignment.h"
#include "registration/FftWorkspace.h"
#include "state/Context.h"
#include "state/CpuFeatures.h"
#include "state/Rounding.h"

#if defined(CORVANE_WIDE_VECTORS)
#include <immintrin.h>
#endif

namespace corvane {

FftWorkspace::FftWorkspace()
    : workRe(kCapacity, kCapacity), workIm(kCapacity, kCapacity), refRe(kCapacity, kCapacity),
      refIm(kCapacity, kCapacity), boxLuminance(kCapacity, kCapacity), radius(kCapacity, kCapacity),
      filterMask(static_cast<size_t>(kCapacity) * kCapacity, 0), maskColumns(kCapacity, 0) {
    InitFFT(*this, 32);
    BuildFilterMask(*this, 10);
}

void FftWorkspace::copyAlignmentSetup(const FftWorkspace& from) {
    if (N != from.N) InitFFT(*this, from.N);
    filterMask = from.filterMask;
    maskColumns = from.maskColumns;
    for (int x = 0; x < N; ++x) {
        std::copy_n(from.refRe[x], N, refRe[x]);
        std::copy_n(from.refIm[x], N, refIm[x]);
    }
    refBoxMax = from.refBoxMax;
    refBoxMean = from.refBoxMean;
    referenceImage = from.referenceImage;
    edgeTaper = from.edgeTaper;
    edgeTaperWeight = from.edgeTaperWeight;
}

void InitFFT(FftWorkspace& w, int n) {
    w.kernel.Init(std::min(n, 512));
    w.N = w.kernel.size();
    w.halfN = w.N / 2;
    w.log2N = w.kernel.log2Size();
    const int N = w.N, h = w.halfN;
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y) {
            // The centred map with its quadrants swapped: distance from cell (0, 0) with wrap.
            const int cx = (x + h) % N - h, cy = (y + h) % N - h;
            w.radius[x][y] = static_cast<float>(std::sqrt(static_cast<double>(cx) * cx + static_cast<double>(cy) * cy));
        }
    const double a = 4.5;
    double g = 0.45;
    if (g == 1) g = 0.999999;
    const double t = std::pow(a, 1 / (g - 1));
    for (int i = 0; i <= 1000; ++i) {
        const double f = i / 1000.0;
        w.displayGamma[i] = f < t ? a * f : std::pow(f + 0.000001, g);
    }
}

void BuildFilterMask(FftWorkspace& w, double filterValue) {
    for (int x = 0; x < w.N; ++x) {
        uint8_t any = 0;
        for (int y = 0; y < w.N; ++y) {
            const uint8_t m = filterValue > w.radius[x][y] ? 1 : 0;
            w.filterMask[static_cast<size_t>(x) * FftWorkspace::kCapacity + y] = m;
            any |= m;
        }
        w.maskColumns[x] = any;
    }
}

void RadialSpectrum(FftWorkspace& w, int mode, int c) {
    const int N = w.N;
    float fmax = 0;
    for (int x = 0; x < N; ++x) {
        const float* re = w.workRe[x];
        const float* im = w.workIm[x];
        for (int y = 0; y < N; ++y) fmax = std::max(fmax, std::sqrt(re[y] * re[y] + im[y] * im[y]));
    }
    std::array<double, 256> sum{};
    std::array<int, 256> count{};
    const float scale = 1.0f / (fmax + 0.00001f);
    for (int x = 0; x < N; ++x) {
        const float* re = w.workRe[x];
        const float* im = w.workIm[x];
        const float* r = w.radius[x];
        for (int y = 0; y < N; ++y) {
            const int b = RoundInt(r[y] - 1.0);
            if (b < 0 || b >= 255) continue;
            sum[b] += std::min(1.0f, std::sqrt(re[y] * re[y] + im[y] * im[y]) * scale);
            ++count[b];
        }
    }
    w.profileMax = 0;
    for (int k = 0; k < 256; ++k) {
        w.profile[k] = count[k] ? static_cast<float>(sum[k] / count[k]) : 0.0f;
        w.profileMax = std::max(w.profileMax, w.profile[k]);
    }
    if (mode != 1) return;
    if (c == 0) c = 1;
    w.profile[0] = 0.000001f;
    w.profileMax = 0;
    for (int k = 1; k < 256; ++k) {
        const double u = (static_cast<double>(k) / N) * 64.0 / c;
        w.profile[k] = static_cast<float>(std::pow(std::exp(-u), 1.3) * (u + 0.0192) * 2.6 * w.profile[k]);
        w.profileMax = std::max(w.profileMax, w.profile[k]);
    }
}

namespace {

// The green bytes of the box's cells inside the frame, columns [xs, xe) and rows
// [ys, ye) of the box, into the box plane: 16 rows at a time, so that the rows read and
// the columns written both stay in the cache. Returns the whole-number sum and maximum.
void CopyGreenCells(const Bitmap24& frame, FftWorkspace& w, int x0, int y0, int xs, int xe, int ys, int ye,
                    int64_t& sum, int& max) {
    constexpr int kRows = 16;
    for (int yb = ys; yb < ye; yb += kRows) {
        const int rows = std::min(kRows, ye - yb);
        const uint8_t* in[kRows];
        for (int k = 0; k < rows; ++k) in[k] = frame.pixel(x0 + xs, y0 + yb + k) + 1;
        int64_t blockSum = 0;
        int blockMax = 0;
        for (int x = xs; x < xe; ++x) {
            float* col = w.boxLuminance[x] + yb;
            const size_t at = static_cast<size_t>(x - xs) * 3;
            for (int k = 0; k < rows; ++k) {
                const int v = in[k][at];
                col[k] = static_cast<float>(v);
                blockSum += v;
                blockMax = std::max(blockMax, v);
            }
        }
        sum += blockSum;
        max = std::max(max, blockMax);
    }
}

#if defined(CORVANE_WIDE_VECTORS)
// The same copy with byte shuffles where the processor has them: per 16 × 16 cells, the
// green bytes of each row's 16 pixels are gathered into one vector, widened to floats and
// turned into columns four rows at a time. Whole numbers: the same values, sum and maximum.
CORVANE_WIDE void CopyGreenCellsWide(const Bitmap24& frame, FftWorkspace& w, int x0, int y0,
                                                        int xs, int xe, int ys, int ye, int64_t& sum, int& max) {
    const int xFull = xs + (xe - xs) / 16 * 16, yFull = ys + (ye - ys) / 16 * 16;
    const __m128i pick0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i pick1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i pick2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    __m128i sums = _mm_setzero_si128(), maxima = _mm_setzero_si128();
    for (int yb = ys; yb < yFull; yb += 16) {
        for (int x = xs; x < xFull; x += 16) {
            for (int rg = 0; rg < 16; rg += 4) {
                __m128 f[4][4];  // [row][quarter]: four pixels' greens of a row as floats
                for (int r = 0; r < 4; ++r) {
                    const auto* p = reinterpret_cast<const __m128i*>(frame.pixel(x0 + x, y0 + yb + rg + r));
                    const __m128i g = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(p), pick0),
                                                                _mm_shuffle_epi8(_mm_loadu_si128(p + 1), pick1)),
                                                   _mm_shuffle_epi8(_mm_loadu_si128(p + 2), pick2));
                    sums = _mm_add_epi64(sums, _mm_sad_epu8(g, _mm_setzero_si128()));
                    maxima = _mm_max_epu8(maxima, g);
                    f[r][0] = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(g));
                    f[r][1] = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_srli_si128(g, 4)));
                    f[r][2] = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_srli_si128(g, 8)));
                    f[r][3] = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_srli_si128(g, 12)));
                }
                for (int q = 0; q < 4; ++q) {
                    __m128 a = f[0][q], b = f[1][q], c = f[2][q], d = f[3][q];
                    _MM_TRANSPOSE4_PS(a, b, c, d);
                    const int column = x + 4 * q;
                    _mm_storeu_ps(w.boxLuminance[column] + yb + rg, a);
                    _mm_storeu_ps(w.boxLuminance[column + 1] + yb + rg, b);
                    _mm_storeu_ps(w.boxLuminance[column + 2] + yb + rg, c);
                    _mm_storeu_ps(w.boxLuminance[column + 3] + yb + rg, d);
                }
            }
        }
    }
    sum += _mm_cvtsi128_si64(sums) + _mm_extract_epi64(sums, 1);
    alignas(16) uint8_t m[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(m), maxima);
    for (uint8_t v : m) max = std::max<int>(max, v);
    // The cells the 16 × 16 blocks leave: the last columns, then the last rows.
    if (xFull < xe && ys < yFull) CopyGreenCells(frame, w, x0, y0, xFull, xe, ys, yFull, sum, max);
    if (yFull < ye) CopyGreenCells(frame, w, x0, y0, xs, xe, yFull, ye, sum, max);
}
#endif

}  // namespace

BoxStatistics ExtractBoxLuminance(const Context& ctx, FftWorkspace& w, const Bitmap24& frame, int x0, int y0,
                                  bool weighted) {
    const ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    const int N = w.N, width = frame.width(), height = frame.height();
    const float wr = s.luminance.a, wg = s.luminance.b, wb = s.luminance.c;
    const bool bias = c.Blurbox.checked;
    const float biasValue = static_cast<float>(RoundEven(c.Bias.value));
    const bool dark = c.UseDarkframe.checked && !s.rawDark && !s.darkLuminance.empty();
    BoxStatistics st;
    // The cells inside the frame; the others are 0 and do not count.
    const int xs = std::clamp(-x0, 0, N), xe = std::clamp(width - x0, xs, N);
    const int ys = std::clamp(-y0, 0, N), ye = std::clamp(height - y0, ys, N);
    for (int x = 0; x < N; ++x) {
        float* col = w.boxLuminance[x];
        if (x < xs || x >= xe || ye <= ys) {
            std::fill(col, col + N, 0.0f);
            continue;
        }
        std::fill(col, col + ys, 0.0f);
        std::fill(col + ye, col + N, 0.0f);
    }
    if (xe <= xs || ye <= ys) return st;

    if (!weighted && !bias && !dark) {
        // Whole numbers: their sum is exact, in any order.
        int64_t sum = 0;
        int max = 0;
#if defined(CORVANE_WIDE_VECTORS)
        if (HasWideVectors())
            CopyGreenCellsWide(frame, w, x0, y0, xs, xe, ys, ye, sum, max);
        else
#endif
            CopyGreenCells(frame, w, x0, y0, xs, xe, ys, ye, sum, max);
        st.count = (xe - xs) * (ye - ys);
        st.max = max;
        st.mean = static_cast<double>(sum) / std::max(st.count, 1);
        return st;
    }
    double sum = 0;
    for (int x = xs; x < xe; ++x) {
        float* col = w.boxLuminance[x];
        const int fx = x0 + x;
        for (int y = ys; y < ye; ++y) {
            const uint8_t* p = frame.pixel(fx, y0 + y);
            float L = weighted ? wg * p[1] + wb * p[0] + wr * p[2] : static_cast<float>(p[1]);
            if (bias) L = std::max(0.0f, L - biasValue);
            if (dark && fx < s.darkLuminance.columns() && y0 + y < s.darkLuminance.rows())
                L -= s.darkScale * s.darkLuminance[fx][y0 + y];
            col[y] = L;
            ++st.count;
            sum += L;
            st.max = std::max(st.max, static_cast<double>(L));
        }
    }
    st.mean = sum / std::max(st.count, 1);
    return st;
}

BoxStatistics ExtractBoxLuminance(Context& ctx, const Bitmap24& frame, int x0, int y0, bool weighted) {
    return ExtractBoxLuminance(ctx, *ctx.fft, frame, x0, y0, weighted);
}

namespace {

// The taper of the box edges: a cosine over the outer quarter of each side, flat
// inside. Without it the box's borders, which cut through the object and stay put while
// the object moves, correlate with themselves and pull the peak toward the box offset.
const std::vector<float>& EdgeTaper(FftWorkspace& w) {
    if (static_cast<int>(w.edgeTaper.size()) != w.N) {
        w.edgeTaper.assign(w.N, 1.0f);
        const int ramp = w.N / 4;
        for (int i = 0; i < ramp; ++i) {
            const float t = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * (i + 0.5) / ramp));
            w.edgeTaper[i] = w.edgeTaper[w.N - 1 - i] = t;
        }
        // The sum of the weights, added in the order the weighted mean adds its terms.
        double weight = 0;
        for (int x = 0; x < w.N; ++x)
            for (int y = 0; y < w.N; ++y) weight += static_cast<double>(w.edgeTaper[x]) * w.edgeTaper[y];
        w.edgeTaperWeight = weight;
    }
    return w.edgeTaper;
}

// FftWork = box − mean (imaginary 0). With `taper` the mean is weighted by the taper and
// the result is tapered toward the box edges.
void LoadBoxMinusMean(FftWorkspace& w, float mean, bool taper) {
    const float* t = taper ? EdgeTaper(w).data() : nullptr;
    if (t) {
        double sum = 0;
        for (int x = 0; x < w.N; ++x) {
            const float* box = w.boxLuminance[x];
            const double tx = t[x];
            for (int y = 0; y < w.N; ++y) sum += tx * t[y] * box[y];
        }
        mean = static_cast<float>(sum / w.edgeTaperWeight);
        for (int x = 0; x < w.N; ++x) {
            const float* box = w.boxLuminance[x];
            float* re = w.workRe[x];
            const float tx = t[x];
            for (int y = 0; y < w.N; ++y) re[y] = (box[y] - mean) * tx * t[y];
            std::fill_n(w.workIm[x], w.N, 0.0f);
        }
        return;
    }
    for (int x = 0; x < w.N; ++x) {
        const float* box = w.boxLuminance[x];
        float* re = w.workRe[x];
        for (int y = 0; y < w.N; ++y) re[y] = box[y] - mean;
        std::fill_n(w.workIm[x], w.N, 0.0f);
    }
}

// Number of leading bins 0 .. last whose running sum first reaches `target`.
int LeadingBins(const std::array<float, 256>& p, double target, int last) {
    double sum = 0;
    int k = 0;
    while (k <= last && target > sum) sum += p[k++];
    return k;
}

// Averages every other line with its neighbours for display (channels separately).
void DeinterlaceForDisplay(Bitmap24& b, bool horizontal) {
    if (!horizontal) {
        for (int r = 1; r <= b.height() - 2; r += 2) {
            uint8_t* row = b.row(r);
            const uint8_t* up = b.row(r - 1);
            const uint8_t* down = b.row(r + 1);
            for (size_t i = 0; i < b.stride(); ++i) row[i] = static_cast<uint8_t>((up[i] + down[i]) / 2);
        }
    } else {
        for (int y = 0; y < b.height(); ++y)
            for (int x = 1; x <= b.width() - 2; x += 2)
                for (int ch = 0; ch < 3; ++ch)
                    b.pixel(x, y)[ch] = static_cast<uint8_t>((b.pixel(x - 1, y)[ch] + b.pixel(x + 1, y)[ch]) / 2);
    }
}

}  // namespace

namespace {

// The cross-power cells inside the filter mask, reference × conj(current) before the
// phase normalisation, with their signed frequencies (Nyquist rows and columns left out:
// they have no sign). Unnormalised, each frequency counts by the signal it carries, so
// the noisy ones weigh little: on generated frames of median seeing this places the peak
// about twice as well as the phase-normalised surface. The list only grows with the mask.
int KeepCrossPower(FftWorkspace& w) {
    const int N = w.N, h = w.halfN;
    w.crossPower.clear();  // keeps its room: nothing is allocated once it has grown
    for (int x = 0; x < N; ++x) {
        if (x == h || !w.maskColumns[x]) continue;
        const uint8_t* m = &w.filterMask[static_cast<size_t>(x) * FftWorkspace::kCapacity];
        for (int y = 0; y < N; ++y) {
            if (!m[y] || y == h) continue;
            const float cr = w.workRe[x][y], ci = w.workIm[x][y], rr = w.refRe[x][y], ri = w.refIm[x][y];
            w.crossPower.push_back({static_cast<int16_t>(x > h ? x - N : x), static_cast<int16_t>(y > h ? y - N : y),
                                    rr * cr + ri * ci, ri * cr - rr * ci});
        }
    }
    return static_cast<int>(w.crossPower.size());
}

// One column of the cross-power spectrum: inside the mask the current spectrum divided by
// its magnitude, times the reference, reference × conj(current); outside 0.
inline void CrossPowerPlain(float* re, float* im, const float* rr, const float* ri, const uint8_t* m, int from, int n) {
    for (int y = from; y < n; ++y) {
        if (!m[y]) {
            re[y] = im[y] = 0;
            continue;
        }
        const float scale = 1.0f / std::sqrt(re[y] * re[y] + im[y] * im[y] + 0.000001f);
        const float cr = re[y] * scale, ci = im[y] * scale;
        re[y] = rr[y] * cr + ri[y] * ci;
        im[y] = ri[y] * cr - rr[y] * ci;
    }
}

#if defined(CORVANE_WIDE_VECTORS)
// Eight cells at a time: square root and division are exact in every lane, and no
// multiply-add is fused, so each cell gets the value the loop above gives it.
CORVANE_WIDE void CrossPowerWide(float* re, float* im, const float* rr, const float* ri,
                                                    const uint8_t* m, int n) {
    const __m256 tiny = _mm256_set1_ps(0.000001f), one = _mm256_set1_ps(1.0f);
    int y = 0;
    for (; y + 8 <= n; y += 8) {
        const __m256i inside = _mm256_cmpgt_epi32(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + y))), _mm256_setzero_si256());
        const __m256 r = _mm256_loadu_ps(re + y), i = _mm256_loadu_ps(im + y);
        const __m256 power = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(r, r), _mm256_mul_ps(i, i)), tiny);
        const __m256 scale = _mm256_div_ps(one, _mm256_sqrt_ps(power));
        const __m256 cr = _mm256_mul_ps(r, scale), ci = _mm256_mul_ps(i, scale);
        const __m256 a = _mm256_loadu_ps(rr + y), b = _mm256_loadu_ps(ri + y);
        const __m256 outRe = _mm256_add_ps(_mm256_mul_ps(a, cr), _mm256_mul_ps(b, ci));
        const __m256 outIm = _mm256_sub_ps(_mm256_mul_ps(b, cr), _mm256_mul_ps(a, ci));
        const __m256 keep = _mm256_castsi256_ps(inside);
        _mm256_storeu_ps(re + y, _mm256_and_ps(outRe, keep));
        _mm256_storeu_ps(im + y, _mm256_and_ps(outIm, keep));
    }
    CrossPowerPlain(re, im, rr, ri, m, y, n);
}
#endif

void CrossPowerColumn(float* re, float* im, const float* rr, const float* ri, const uint8_t* m, int n) {
#if defined(CORVANE_WIDE_VECTORS)
    if (HasWideVectors()) return CrossPowerWide(re, im, rr, ri, m, n);
#endif
    CrossPowerPlain(re, im, rr, ri, m, 0, n);
}

// The spectrum of the frame's box at box origin + (offsetX, offsetY), its mean removed
// (and tapered with "Taper the box edges"), in FftWork: only the columns the filter mask
// reaches are transformed to the end, since nothing reads the others.
void TransformBox(const Context& ctx, FftWorkspace& w, const Bitmap24& frame, bool weighted, int offsetX,
                  int offsetY, const AlignBox* box) {
    const AlignBox& b = box ? *box : ctx.state.alignBox;
    const BoxStatistics st = ExtractBoxLuminance(ctx, w, frame, b.boxLeft + offsetX, b.boxTop + offsetY, weighted);
    LoadBoxMinusMean(w, st.mean == 0 ? 0.000001f : static_cast<float>(st.mean), ctx.controls.TaperAlignbox.checked);
    w.kernel.Forward2D(w.workRe, w.workIm, w.maskColumns.data());
}

}  // namespace

int ProfileModeOf(const Context& ctx) { return ctx.controls.QualityMethodCombo.itemIndex == 1 ? 1 : 0; }

void CalculateReferenceFFT(Context& ctx) {
    FftWorkspace& w = *ctx.fft;
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    w.referenceImage = s.FrameBitmap;
    const BoxStatistics st = ExtractBoxLuminance(ctx, s.FrameBitmap, s.alignBox.boxLeft, s.alignBox.boxTop, true);
    w.refBoxMax = RoundInt(st.max);
    w.refBoxMean = RoundInt(st.mean);
    LoadBoxMinusMean(w, static_cast<float>(st.mean), c.TaperAlignbox.checked);
    w.kernel.Forward2D(w.workRe, w.workIm);
    RadialSpectrum(w, 0, 0);

    if (s.WorkflowStage < 5 && (s.qualityMethodRecalc || !s.manualFilterLatch))
        FFTFilterspinChange(ctx, AutomaticFftFilter(w.profile, w.N), false);

    // Automatic quality band of the spectral methods.
    const int method = c.QualityMethodCombo.itemIndex;
    if (method == 0 || method == 1) {
        RadialSpectrum(w, method == 1 ? 1 : 0, c.CentralHVS.intValue());
        const int lastBin = std::min(w.halfN, 255);
        double h = 0;
        for (int i = 0; i <= lastBin; ++i) h += w.profile[i];
        if (method == 0) {
            const int start = LeadingBins(w.profile, 0.65 * h, 255);
            if (c.Autofilter.checked || s.qualityMethodRecalc) c.QualityFilter.setValue(start);
            int j = start;
            double sum = 0;
            while (j <= lastBin && 0.2 * h > sum) sum += w.profile[j++];
            if (c.Autofilter.checked) c.QualFilterDX.setValue(j - c.QualityFilter.value);
        } else if (c.Autofilter.checked) {
            c.QualityFilter.setValue(LeadingBins(w.profile, 0.5 * h, lastBin));
        }
    }

    for (int x = 0; x < w.N; ++x) {
        std::copy_n(w.workRe[x], w.N, w.refRe[x]);
        std::copy_n(w.workIm[x], w.N, w.refIm[x]);
    }
    if (c.interlaced.checked) DeinterlaceForDisplay(w.referenceImage, c.Interlacehoriz.checked);
}

int BoxReferenceSpectrum(const Context& ctx, FftWorkspace& w, const Bitmap24& frame, const AlignBox& box) {
    const BoxStatistics st = ExtractBoxLuminance(ctx, w, frame, box.boxLeft, box.boxTop, true);
    LoadBoxMinusMean(w, static_cast<float>(st.mean), ctx.controls.TaperAlignbox.checked);
    w.kernel.Forward2D(w.workRe, w.workIm);
    RadialSpectrum(w, 0, 0);
    return AutomaticFftFilter(w.profile, w.N);
}

CorrelationPeak CorrelateBox(const Context& ctx, FftWorkspace& w, const Bitmap24& frame, bool weighted, int offsetX,
                             int offsetY, PeakFit fit, const AlignBox* box) {
    const int N = w.N;
    TransformBox(ctx, w, frame, weighted, offsetX, offsetY, box);

    // The band-limited fit evaluates a surface from these cells, so they are kept.
    const int cells = fit == PeakFit::BandLimited ? KeepCrossPower(w) : 0;

    // Phase normalisation inside the filter mask and the cross-power spectrum
    // reference × conj(normalised current); columns outside the mask are left to the
    // inverse transform, which takes them as zero.
    for (int x = 0; x < N; ++x) {
        if (!w.maskColumns[x]) continue;
        const uint8_t* m = &w.filterMask[static_cast<size_t>(x) * FftWorkspace::kCapacity];
        CrossPowerColumn(w.workRe[x], w.workIm[x], w.refRe[x], w.refIm[x], m, N);
    }
    w.kernel.Inverse2D(w.workRe, w.workIm, w.maskColumns.data());

    CorrelationPeak found = FindPeak(w.workRe, N);
    if (fit != PeakFit::None) {
        PeakOffset o;
        if (fit == PeakFit::BandLimited) o = RefineBandLimitedPeak(w.crossPower, cells, N, found.px, found.py);
        if (!o.found) o = ParabolicPeakOffset(w.workRe, N, found.px, found.py);
        found.fx = static_cast<float>(o.x);
        found.fy = static_cast<float>(o.y);
    }
    return found;
}

CorrelationPeak CorrelateCurrentBox(Context& ctx, int offsetX, int offsetY, PeakFit fit) {
    return CorrelateBox(ctx, *ctx.fft, ctx.state.FrameBitmap, ctx.controls.Colourstack.checked, offsetX, offsetY, fit);
}

PeakOffset CorrelationTopNearZero(const Context& ctx, FftWorkspace& w, const Bitmap24& frame, bool weighted,
                                  int offsetX, int offsetY, const AlignBox* box) {
    TransformBox(ctx, w, frame, weighted, offsetX, offsetY, box);
    return RefineBandLimitedPeak(w.crossPower, KeepCrossPower(w), w.N, 0, 0);
}

void TaperAlignboxChange(Context& ctx) {
    if (ctx.state.WorkflowStage >= 4) Recalc_FFT(ctx);
}

CorrelationPeak FindPeak(const T2d_Varray& surface, int n) {
    CorrelationPeak best{-1e11f, 0, 0};
    for (int x = 0; x < n; ++x) {
        const float* col = surface[x];
        for (int y = 0; y < n; ++y)
            if (col[y] > best.peak) best = {col[y], x, y};
    }
    return best;
}

int AutomaticFftFilter(const std::array<float, 256>& profile, int n) {
    double total = 0;
    for (float v : profile) total += v;
    return std::min(LeadingBins(profile, 0.75 * total, 255), RoundInt(0.71 * n));
}

void WavelengthColour(double lambda, uint8_t bgr[3]) {
    double r = 0, g = 0, b = 0;
    if (lambda >= 380 && lambda < 440) { r = (440 - lambda) / 60; b = 1; }
    else if (lambda >= 440 && lambda < 490) { g = (lambda - 440) / 50; b = 1; }
    else if (lambda >= 490 && lambda < 510) { g = 1; b = (510 - lambda) / 20; }
    else if (lambda >= 510 && lambda < 580) { r = (lambda - 510) / 70; g = 1; }
    else if (lambda >= 580 && lambda < 645) { r = 1; g = std::max(0.0, (645 - lambda) / 65); }
    else if (lambda >= 645 && lambda <= 780) { r = 1; }
    auto level = [](double v) { return static_cast<uint8_t>(v <= 0 ? 0 : RoundInt(255 * std::pow(v, 0.8))); };
    bgr[0] = level(b);
    bgr[1] = level(g);
    bgr[2] = level(r);
}

void SpectrumBitmap(FftWorkspace& w, bool contour, double threshold) {
    const int N = w.N, h = w.halfN;
    float fmax = 0;
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y)
            fmax = std::max(fmax, std::sqrt(w.workRe[x][y] * w.workRe[x][y] + w.workIm[x][y] * w.workIm[x][y]));
    const double scale = 1.0 / (fmax + 0.00001);
    w.spectrumImage.resize(N, N);
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            const int cx = (i + h) % N, cy = (j + h) % N;
            const double mag = std::sqrt(static_cast<double>(w.workRe[cx][cy]) * w.workRe[cx][cy] +
                                         static_cast<double>(w.workIm[cx][cy]) * w.workIm[cx][cy]);
            const double u = std::min(1.0, mag * scale);
            const int C = RoundInt(255 * w.displayGamma[RoundInt(1000 * u)]);
            uint8_t* px = w.spectrumImage.pixel(i, j);
            if (u >= threshold) {
                // The peak in a pure colour.
                px[0] = 0; px[1] = 0; px[2] = static_cast<uint8_t>(C);
            } else if (contour && ((C - 5) % 50 + 50) % 50 < 15) {
                WavelengthColour(350, px);
            } else if (C < 151) {
                px[0] = px[1] = px[2] = static_cast<uint8_t>(C);
            } else {
                WavelengthColour(C + 380, px);
            }
        }
}

void FFTFilterspinChange(Context& ctx, double value, bool fromUser) {
    Controls& c = ctx.controls;
    if (value < 0) value = 2;
    c.FFTFilterspin.setValue(value);
    ctx.registry.write("Settings", "FFTFilter", std::to_string(static_cast<int>(c.FFTFilterspin.value)));
    if (fromUser) ctx.state.manualFilterLatch = c.ManualFFT.checked = true;
    BuildFilterMask(*ctx.fft, c.FFTFilterspin.value);
    c.RecalcFFTbutton.enabled = true;
    if (fromUser && ctx.state.WorkflowStage >= 5) Recalc_FFT(ctx);
}

}  // namespace corvane
