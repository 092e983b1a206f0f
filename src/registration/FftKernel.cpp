#include "registration/FftKernel.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "state/CpuFeatures.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Two layouts keep every butterfly on contiguous floats.
// - Lines along x: a block of L lines is N rows of L lanes, row k being a piece of
//   column k of the plane; a butterfly runs over the L lanes with one twiddle.
// - Lines along y (and the 1-D transform): each line is contiguous; from span 8 on the
//   butterflies of a group run side by side over j with a twiddle each, and spans 2
//   and 4 take four groups at a time through a 4 × 4 transpose.
// Two spans are done per sweep (s and 2s on the four rows they share) to halve the
// trips through memory; the bit reversal is folded into the first sweep's reads and
// the 1/N into the last sweep's writes. Every value still goes through exactly the
// operations of the plain span-by-span loop, in the same order, so the results are the
// same bit for bit (products by a twiddle that is exactly 1 + 0i are left out, which
// can only change the sign of a zero).

#if defined(__clang__)
#define CORVANE_LANE_LOOP _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define CORVANE_LANE_LOOP _Pragma("GCC ivdep")
#else
#define CORVANE_LANE_LOOP
#endif

namespace corvane {
namespace {

constexpr float kTwoPi = 6.2831855f;
// Lines per block in the 2-D passes: 16 floats = 4 SSE vectors, and every N ≥ 16 is
// a multiple of it.
constexpr int kLanes = 16;

struct Twiddles {
    const float* re;  // span s starts at index s/2 − 1
    const float* im;
};

// Rows of L lanes: row p starts at re + p·reStride (and likewise im).
struct Rows {
    float* re;
    float* im;
    ptrdiff_t reStride;
    ptrdiff_t imStride;
    float* Re(int p) const { return re + p * reStride; }
    float* Im(int p) const { return im + p * imStride; }
};

// The same rows read in bit-reversed order: row p is row rev[p] underneath.
struct BitReversed {
    Rows rows;
    const uint16_t* rev;
    float* Re(int p) const { return rows.Re(rev[p]); }
    float* Im(int p) const { return rows.Im(rev[p]); }
};

// Span 2 on rows p, p + 1: w = 1, so t is the odd element itself.
template <int L, bool kScale, class In>
void Span2(const In& in, const Rows& out, int n, float scale) {
    for (int p = 0; p < n; p += 2) {
        const float* ar = in.Re(p);
        const float* ai = in.Im(p);
        const float* br = in.Re(p + 1);
        const float* bi = in.Im(p + 1);
        float* oar = out.Re(p);
        float* oai = out.Im(p);
        float* obr = out.Re(p + 1);
        float* obi = out.Im(p + 1);
        CORVANE_LANE_LOOP
        for (int l = 0; l < L; ++l) {
            const float xr = ar[l], xi = ai[l], tr = br[l], ti = bi[l];
            float r0 = xr + tr, i0 = xi + ti, r1 = xr - tr, i1 = xi - ti;
            if constexpr (kScale) r0 *= scale, i0 *= scale, r1 *= scale, i1 *= scale;
            oar[l] = r0, oai[l] = i0, obr[l] = r1, obi[l] = i1;
        }
    }
}

// Spans s and 2s on the four values a = x[g + j], b = x[g + j + s/2], c = x[g + j + s],
// d = x[g + j + 3s/2]: span s pairs (a, b) and (c, d) with w1 = w_s[j]; span 2s pairs
// (a, c) with w2 = w_2s[j] and (b, d) with w3 = w_2s[j + s/2]. With kUnitW12 (j = 0,
// where w1 = w2 = 1 exactly) their products are skipped.
template <bool kUnitW12, bool kScale>
inline void Radix22Values(float& ar, float& ai, float& br, float& bi, float& cr, float& ci,
                          float& dr, float& di, float w1r, float w1i, float w2r, float w2i,
                          float w3r, float w3i, float scale) {
    float tr, ti, ur, ui;
    if constexpr (kUnitW12) {
        tr = br, ti = bi, ur = dr, ui = di;
    } else {
        tr = w1r * br - w1i * bi;
        ti = w1r * bi + w1i * br;
        ur = w1r * dr - w1i * di;
        ui = w1r * di + w1i * dr;
    }
    const float b1r = ar - tr, b1i = ai - ti, a1r = ar + tr, a1i = ai + ti;
    const float d1r = cr - ur, d1i = ci - ui, c1r = cr + ur, c1i = ci + ui;
    if constexpr (kUnitW12) {
        tr = c1r, ti = c1i;
    } else {
        tr = w2r * c1r - w2i * c1i;
        ti = w2r * c1i + w2i * c1r;
    }
    ur = w3r * d1r - w3i * d1i;
    ui = w3r * d1i + w3i * d1r;
    ar = a1r + tr, ai = a1i + ti, cr = a1r - tr, ci = a1i - ti;
    br = b1r + ur, bi = b1i + ui, dr = b1r - ur, di = b1i - ui;
    if constexpr (kScale) {
        ar *= scale, ai *= scale, br *= scale, bi *= scale;
        cr *= scale, ci *= scale, dr *= scale, di *= scale;
    }
}

// Radix22Values on rows a, a + h, a + s, a + s + h (h = s/2), L lanes with the same
// twiddles. Each lane reads all its inputs before it writes, so `out` may be `in`.
template <int L, bool kUnitW12, bool kScale, class In>
inline void Radix22(const In& in, const Rows& out, int a, int h, int s, float w1r, float w1i,
                    float w2r, float w2i, float w3r, float w3i, float scale) {
    const float* ar = in.Re(a);
    const float* ai = in.Im(a);
    const float* br = in.Re(a + h);
    const float* bi = in.Im(a + h);
    const float* cr = in.Re(a + s);
    const float* ci = in.Im(a + s);
    const float* dr = in.Re(a + s + h);
    const float* di = in.Im(a + s + h);
    float* oar = out.Re(a);
    float* oai = out.Im(a);
    float* obr = out.Re(a + h);
    float* obi = out.Im(a + h);
    float* ocr = out.Re(a + s);
    float* oci = out.Im(a + s);
    float* odr = out.Re(a + s + h);
    float* odi = out.Im(a + s + h);
    CORVANE_LANE_LOOP
    for (int l = 0; l < L; ++l) {
        float xar = ar[l], xai = ai[l], xbr = br[l], xbi = bi[l];
        float xcr = cr[l], xci = ci[l], xdr = dr[l], xdi = di[l];
        Radix22Values<kUnitW12, kScale>(xar, xai, xbr, xbi, xcr, xci, xdr, xdi, w1r, w1i, w2r,
                                        w2i, w3r, w3i, scale);
        oar[l] = xar, oai[l] = xai, obr[l] = xbr, obi[l] = xbi;
        ocr[l] = xcr, oci[l] = xci, odr[l] = xdr, odi[l] = xdi;
    }
}

template <int L, bool kScale, class In>
void SpanPair(const In& in, const Rows& out, int n, int s, Twiddles tw, float scale) {
    const int h = s / 2;
    const float* w1r = tw.re + (h - 1);
    const float* w1i = tw.im + (h - 1);
    const float* w2r = tw.re + (s - 1);
    const float* w2i = tw.im + (s - 1);
    for (int g = 0; g < n; g += 2 * s) {
        Radix22<L, true, kScale>(in, out, g, h, s, 1.0f, 0.0f, 1.0f, 0.0f, w2r[h], w2i[h],
                                 scale);
        for (int j = 1; j < h; ++j)
            Radix22<L, false, kScale>(in, out, g + j, h, s, w1r[j], w1i[j], w2r[j], w2i[j],
                                      w2r[j + h], w2i[j + h], scale);
    }
}

// One sweep through the rows: spans s and 2s, or span 2 alone when s is 1.
template <int L, class In>
void Sweep(const In& in, const Rows& out, int n, int s, Twiddles tw, float scale) {
    if (s == 1) {
        if (scale != 1.0f)
            Span2<L, true>(in, out, n, scale);
        else
            Span2<L, false>(in, out, n, scale);
    } else {
        if (scale != 1.0f)
            SpanPair<L, true>(in, out, n, s, tw, scale);
        else
            SpanPair<L, false>(in, out, n, s, tw, scale);
    }
}

// The whole transform of L lines. `in` gives the input rows in bit-reversed order; the
// first sweep reads it, the sweeps between run in place in `work`, the last writes
// `out` and applies `scale`. `in` may be a view of `out`: a single sweep (N ≤ 4) reads
// all rows of a butterfly before writing them. When log2 N is odd span 2 goes alone
// first, so that the pairs end exactly at span N.
template <int L, class In>
void Transform(const In& in, const Rows& work, const Rows& out, int n, int log2n,
               Twiddles tw, float scale) {
    const int first = log2n % 2 == 1 ? 1 : 2;
    const int last = n == 2 ? 1 : n / 2;
    if (first == last) {
        Sweep<L>(in, out, n, first, tw, scale);
        return;
    }
    Sweep<L>(in, work, n, first, tw, 1.0f);
    for (int s = 4 * first; s < last; s *= 4) Sweep<L>(work, work, n, s, tw, 1.0f);
    Sweep<L>(work, out, n, last, tw, scale);
}

// Contiguous lines (columns, 1-D).

// Spans s and 2s (s ≥ 8); in may be out.
template <bool kScale>
void ColumnSpanPair(const float* inRe, const float* inIm, float* outRe, float* outIm, int n,
                    int s, Twiddles tw, float scale) {
    const int h = s / 2;
    const float* w1r = tw.re + (h - 1);
    const float* w1i = tw.im + (h - 1);
    const float* w2r = tw.re + (s - 1);
    const float* w2i = tw.im + (s - 1);
    const float* w3r = w2r + h;
    const float* w3i = w2i + h;
    for (int g = 0; g < n; g += 2 * s) {
        for (int j0 = 0; j0 < h; j0 += 4) {  // h is a multiple of 4: whole vectors
            CORVANE_LANE_LOOP
            for (int j = j0; j < j0 + 4; ++j) {
                const int a = g + j, b = a + h, c = a + s, d = c + h;
                float ar = inRe[a], ai = inIm[a], br = inRe[b], bi = inIm[b];
                float cr = inRe[c], ci = inIm[c], dr = inRe[d], di = inIm[d];
                Radix22Values<false, kScale>(ar, ai, br, bi, cr, ci, dr, di, w1r[j], w1i[j],
                                             w2r[j], w2i[j], w3r[j], w3i[j], scale);
                outRe[a] = ar, outIm[a] = ai, outRe[b] = br, outIm[b] = bi;
                outRe[c] = cr, outIm[c] = ci, outRe[d] = dr, outIm[d] = di;
            }
        }
    }
}

// Span n alone, the last span when log2 N is odd.
template <bool kScale>
void ColumnLastSpan(const float* inRe, const float* inIm, float* outRe, float* outIm, int n,
                    Twiddles tw, float scale) {
    const int h = n / 2;
    const float* wr = tw.re + (h - 1);
    const float* wi = tw.im + (h - 1);
    CORVANE_LANE_LOOP
    for (int j = 0; j < h; ++j) {
        const float ar = inRe[j], ai = inIm[j], br = inRe[j + h], bi = inIm[j + h];
        const float tr = wr[j] * br - wi[j] * bi;
        const float ti = wr[j] * bi + wi[j] * br;
        float r0 = ar + tr, i0 = ai + ti, r1 = ar - tr, i1 = ai - ti;
        if constexpr (kScale) r0 *= scale, i0 *= scale, r1 *= scale, i1 *= scale;
        outRe[j] = r0, outIm[j] = i0, outRe[j + h] = r1, outIm[j + h] = i1;
    }
}

// Spans 2 and 4 from a column into the work line in bit-reversed order (n ≥ 16). Rows
// 4m … 4m + 3 of the bit-reversed order hold elements e, e + n/2, e + n/4, e + 3n/4 with
// e = rev[4m] < n/4; four consecutive e are butterflied side by side and transposed
// into their rows.
void ColumnFirstSweep(float* re, float* im, int n, const uint16_t* rev, Twiddles tw,
                      float* outRe, float* outIm) {
#if defined(__SSE2__)
    const int q = n / 4;
    const __m128 wr = _mm_set1_ps(tw.re[2]);  // w_4[1]
    const __m128 wi = _mm_set1_ps(tw.im[2]);
    for (int e = 0; e < q; e += 4) {
        const __m128 ar = _mm_loadu_ps(re + e), ai = _mm_loadu_ps(im + e);
        const __m128 br = _mm_loadu_ps(re + e + 2 * q), bi = _mm_loadu_ps(im + e + 2 * q);
        const __m128 cr = _mm_loadu_ps(re + e + q), ci = _mm_loadu_ps(im + e + q);
        const __m128 dr = _mm_loadu_ps(re + e + 3 * q), di = _mm_loadu_ps(im + e + 3 * q);
        // Radix22Values with w1 = w2 = 1, w3 = w_4[1].
        const __m128 b1r = _mm_sub_ps(ar, br), b1i = _mm_sub_ps(ai, bi);
        const __m128 a1r = _mm_add_ps(ar, br), a1i = _mm_add_ps(ai, bi);
        const __m128 d1r = _mm_sub_ps(cr, dr), d1i = _mm_sub_ps(ci, di);
        const __m128 c1r = _mm_add_ps(cr, dr), c1i = _mm_add_ps(ci, di);
        const __m128 ur = _mm_sub_ps(_mm_mul_ps(wr, d1r), _mm_mul_ps(wi, d1i));
        const __m128 ui = _mm_add_ps(_mm_mul_ps(wr, d1i), _mm_mul_ps(wi, d1r));
        __m128 r0 = _mm_add_ps(a1r, c1r), r2 = _mm_sub_ps(a1r, c1r);
        __m128 r1 = _mm_add_ps(b1r, ur), r3 = _mm_sub_ps(b1r, ur);
        __m128 i0 = _mm_add_ps(a1i, c1i), i2 = _mm_sub_ps(a1i, c1i);
        __m128 i1 = _mm_add_ps(b1i, ui), i3 = _mm_sub_ps(b1i, ui);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS(i0, i1, i2, i3);
        _mm_storeu_ps(outRe + rev[e], r0);
        _mm_storeu_ps(outIm + rev[e], i0);
        _mm_storeu_ps(outRe + rev[e + 1], r1);
        _mm_storeu_ps(outIm + rev[e + 1], i1);
        _mm_storeu_ps(outRe + rev[e + 2], r2);
        _mm_storeu_ps(outIm + rev[e + 2], i2);
        _mm_storeu_ps(outRe + rev[e + 3], r3);
        _mm_storeu_ps(outIm + rev[e + 3], i3);
    }
#else
    SpanPair<1, false>(BitReversed{Rows{re, im, 1, 1}, rev}, Rows{outRe, outIm, 1, 1}, n, 2, tw,
                       1.0f);
#endif
}

// One contiguous line in place, through the work line.
void LineTransform(float* re, float* im, float* workRe, float* workIm, int n, int log2n,
                   const uint16_t* rev, Twiddles tw, float scale) {
    if (n < 16) {  // too short for four groups of four at spans 2 and 4
        const Rows line{re, im, 1, 1};
        Transform<1>(BitReversed{line, rev}, Rows{workRe, workIm, 1, 1}, line, n, log2n, tw,
                     scale);
        return;
    }
    ColumnFirstSweep(re, im, n, rev, tw, workRe, workIm);
    const bool lastSpanAlone = log2n % 2 == 1;
    const int pairsEnd = lastSpanAlone ? n / 2 : n;  // the top span the pairs reach
    const bool scaled = scale != 1.0f;
    for (int s = 8; 2 * s <= pairsEnd; s *= 4) {
        if (2 * s < n)
            ColumnSpanPair<false>(workRe, workIm, workRe, workIm, n, s, tw, 1.0f);
        else if (scaled)
            ColumnSpanPair<true>(workRe, workIm, re, im, n, s, tw, scale);
        else
            ColumnSpanPair<false>(workRe, workIm, re, im, n, s, tw, scale);
    }
    if (lastSpanAlone) {
        if (scaled)
            ColumnLastSpan<true>(workRe, workIm, re, im, n, tw, scale);
        else
            ColumnLastSpan<false>(workRe, workIm, re, im, n, tw, scale);
    }
}

// Lines along x, L values of y at a time, read through the bit reversal and written
// back in place.
template <int L>
void LinesAlongX(T2d_Varray& re, T2d_Varray& im, int n, int log2n, const uint16_t* rev,
                 Twiddles tw, float scale, float* workRe, float* workIm) {
    const Rows work{workRe, workIm, L, L};
    for (int y0 = 0; y0 < n; y0 += L) {
        const Rows plane{re.data() + y0, im.data() + y0, re.rows(), im.rows()};
        Transform<L>(BitReversed{plane, rev}, work, plane, n, log2n, tw, scale);
    }
}

#if defined(CORVANE_WIDE_VECTORS)
// The same lines with 256-bit vectors where the processor has them. No fused
// multiply-add is enabled, so every lane computes exactly what the 128-bit code does.
CORVANE_WIDE __attribute__((flatten)) void LinesAlongXWide(T2d_Varray& re, T2d_Varray& im, int n, int log2n,
                                                              const uint16_t* rev, Twiddles tw, float scale,
                                                              float* workRe, float* workIm) {
    LinesAlongX<kLanes>(re, im, n, log2n, rev, tw, scale, workRe, workIm);
}

CORVANE_WIDE __attribute__((flatten)) void LineWide(float* re, float* im, float* workRe, float* workIm, int n,
                                                       int log2n, const uint16_t* rev, Twiddles tw, float scale) {
    LineTransform(re, im, workRe, workIm, n, log2n, rev, tw, scale);
}
#endif

}  // namespace

void FftKernel::Init(int n) {
    int size = 2;
    while (size * 2 <= n && size < kMaxSize) size *= 2;
    if (size == n_) return;
    n_ = size;
    log2n_ = 0;
    while ((1 << log2n_) < n_) ++log2n_;

    bitrev_.resize(n_);
    for (int i = 0; i < n_; ++i) {
        int r = 0;
        for (int b = 0; b < log2n_; ++b) r |= ((i >> b) & 1) << (log2n_ - 1 - b);
        bitrev_[i] = static_cast<uint16_t>(r);
    }

    // w_j for every span, generated by the rotation recurrence itself (not by cos/sin
    // of j·2π/s) so the transform sees exactly the values the recurrence produces.
    for (int d = 0; d < 2; ++d) {
        const float sigma = d == 0 ? 1.0f : -1.0f;
        twiddleRe_[d].assign(n_ - 1, 0.0f);
        twiddleIm_[d].assign(n_ - 1, 0.0f);
        for (int s = 2; s <= n_; s *= 2) {
            const float halfAngle = sigma * 0.5f * kTwoPi / static_cast<float>(s);
            const float angle = sigma * kTwoPi / static_cast<float>(s);
            // Each sine is rounded once to float.
            float alpha = static_cast<float>(std::sin(static_cast<double>(halfAngle)));
            alpha = 2.0f * alpha * alpha;
            const float beta = static_cast<float>(std::sin(static_cast<double>(angle)));
            float wr = 1.0f, wi = 0.0f;
            for (int j = 0; j < s / 2; ++j) {
                twiddleRe_[d][s / 2 - 1 + j] = wr;
                twiddleIm_[d][s / 2 - 1 + j] = wi;
                const float nr = wr - (alpha * wr + beta * wi);
                const float ni = wi - (alpha * wi - beta * wr);
                wr = nr;
                wi = ni;
            }
        }
    }

    scratchRe_.assign(static_cast<size_t>(n_) * kLanes, 0.0f);
    scratchIm_.assign(static_cast<size_t>(n_) * kLanes, 0.0f);
}

void FftKernel::Line(float* re, float* im, int dir) {
    const Twiddles tw{twiddleRe_[dir].data(), twiddleIm_[dir].data()};
    const float scale = dir == 0 ? 1.0f : 1.0f / static_cast<float>(n_);
#if defined(CORVANE_WIDE_VECTORS)
    if (HasWideVectors()) {
        LineWide(re, im, scratchRe_.data(), scratchIm_.data(), n_, log2n_, bitrev_.data(), tw, scale);
        return;
    }
#endif
    LineTransform(re, im, scratchRe_.data(), scratchIm_.data(), n_, log2n_, bitrev_.data(), tw,
                  scale);
}

void FftKernel::Lines(T2d_Varray& re, T2d_Varray& im, bool alongX, int dir, const uint8_t* columnUsed) {
    assert(re.columns() >= n_ && re.rows() >= n_ && im.columns() >= n_ && im.rows() >= n_);
    if (!alongX) {  // the columns
        for (int x = 0; x < n_; ++x)
            if (!columnUsed || columnUsed[x]) Line(re[x], im[x], dir);
        return;
    }
    const Twiddles tw{twiddleRe_[dir].data(), twiddleIm_[dir].data()};
    const float scale = dir == 0 ? 1.0f : 1.0f / static_cast<float>(n_);
    float* workRe = scratchRe_.data();
    float* workIm = scratchIm_.data();
    if (n_ % kLanes != 0) {
        LinesAlongX<1>(re, im, n_, log2n_, bitrev_.data(), tw, scale, workRe, workIm);
        return;
    }
#if defined(CORVANE_WIDE_VECTORS)
    if (HasWideVectors()) {
        LinesAlongXWide(re, im, n_, log2n_, bitrev_.data(), tw, scale, workRe, workIm);
        return;
    }
#endif
    LinesAlongX<kLanes>(re, im, n_, log2n_, bitrev_.data(), tw, scale, workRe, workIm);
}

// Lines along x, then along y; the inverse in the other order.
void FftKernel::Forward2D(T2d_Varray& re, T2d_Varray& im) {
    Lines(re, im, true, 0);
    Lines(re, im, false, 0);
}

void FftKernel::Inverse2D(T2d_Varray& re, T2d_Varray& im) {
    Lines(re, im, false, 1);
    Lines(re, im, true, 1);
}

void FftKernel::Forward2D(T2d_Varray& re, T2d_Varray& im, const uint8_t* columnUsed) {
    Lines(re, im, true, 0);
    Lines(re, im, false, 0, columnUsed);
}

void FftKernel::Inverse2D(T2d_Varray& re, T2d_Varray& im, const uint8_t* columnUsed) {
    for (int x = 0; x < n_; ++x)
        if (!columnUsed[x]) {
            std::fill_n(re[x], n_, 0.0f);
            std::fill_n(im[x], n_, 0.0f);
        }
    Lines(re, im, false, 1, columnUsed);
    Lines(re, im, true, 1);
}

void FftKernel::Forward1D(float* re, float* im) { Line(re, im, 0); }

void FftKernel::Inverse1D(float* re, float* im) { Line(re, im, 1); }

}  // namespace corvane
