#include "registration/FftKernel.h"

#include <cassert>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Layout of the work: a block of L lines is held as N rows of L lanes (row k holds
// element k of every line), so each butterfly runs over L contiguous floats with one
// twiddle. That is the natural layout of lines along x (row k is a piece of column k);
// lines along y are transposed into it. Two spans are done per sweep (s and 2s on the
// four rows they share) to halve the trips through memory; every value still goes
// through exactly the operations of the plain span-by-span loop, in the same order,
// so the results are the same bit for bit.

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

// Span 2: every butterfly has w = 1, so t is the odd element itself.
template <int L>
void Span2(float* re, float* im, int n) {
    for (int r = 0; r < n; r += 2) {
        float* __restrict ar = re + r * L;
        float* __restrict ai = im + r * L;
        float* __restrict br = ar + L;
        float* __restrict bi = ai + L;
        CORVANE_LANE_LOOP
        for (int l = 0; l < L; ++l) {
            const float xr = ar[l], xi = ai[l], tr = br[l], ti = bi[l];
            br[l] = xr - tr;
            bi[l] = xi - ti;
            ar[l] = xr + tr;
            ai[l] = xi + ti;
        }
    }
}

// Spans s and 2s on rows a = g + j, b = a + s/2, c = a + s, d = c + s/2: span s pairs
// (a, b) and (c, d) with w1 = w_s[j]; span 2s pairs (a, c) with w2 = w_2s[j] and (b, d)
// with w3 = w_2s[j + s/2]. For j = 0, w1 = w2 = 1 exactly and their products are
// skipped.
template <int L, bool kUnitW12>
inline void Radix22(float* __restrict ar, float* __restrict ai, float* __restrict br,
                    float* __restrict bi, float* __restrict cr, float* __restrict ci,
                    float* __restrict dr, float* __restrict di, float w1r, float w1i,
                    float w2r, float w2i, float w3r, float w3i) {
    CORVANE_LANE_LOOP
    for (int l = 0; l < L; ++l) {
        const float a0r = ar[l], a0i = ai[l], b0r = br[l], b0i = bi[l];
        const float c0r = cr[l], c0i = ci[l], d0r = dr[l], d0i = di[l];
        float tr, ti, ur, ui;
        if constexpr (kUnitW12) {
            tr = b0r, ti = b0i, ur = d0r, ui = d0i;
        } else {
            tr = w1r * b0r - w1i * b0i;
            ti = w1r * b0i + w1i * b0r;
            ur = w1r * d0r - w1i * d0i;
            ui = w1r * d0i + w1i * d0r;
        }
        const float b1r = a0r - tr, b1i = a0i - ti, a1r = a0r + tr, a1i = a0i + ti;
        const float d1r = c0r - ur, d1i = c0i - ui, c1r = c0r + ur, c1i = c0i + ui;
        if constexpr (kUnitW12) {
            tr = c1r, ti = c1i;
        } else {
            tr = w2r * c1r - w2i * c1i;
            ti = w2r * c1i + w2i * c1r;
        }
        ur = w3r * d1r - w3i * d1i;
        ui = w3r * d1i + w3i * d1r;
        cr[l] = a1r - tr;
        ci[l] = a1i - ti;
        ar[l] = a1r + tr;
        ai[l] = a1i + ti;
        dr[l] = b1r - ur;
        di[l] = b1i - ui;
        br[l] = b1r + ur;
        bi[l] = b1i + ui;
    }
}

template <int L>
void SpanPair(float* re, float* im, int n, int s, Twiddles tw) {
    const int h = s / 2;
    const float* w1r = tw.re + (h - 1);
    const float* w1i = tw.im + (h - 1);
    const float* w2r = tw.re + (s - 1);
    const float* w2i = tw.im + (s - 1);
    for (int g = 0; g < n; g += 2 * s) {
        float* ar = re + g * L;
        float* ai = im + g * L;
        Radix22<L, true>(ar, ai, ar + h * L, ai + h * L, ar + s * L, ai + s * L,
                         ar + (s + h) * L, ai + (s + h) * L, 1.0f, 0.0f, 1.0f, 0.0f,
                         w2r[h], w2i[h]);
        for (int j = 1; j < h; ++j) {
            ar += L;
            ai += L;
            Radix22<L, false>(ar, ai, ar + h * L, ai + h * L, ar + s * L, ai + s * L,
                              ar + (s + h) * L, ai + (s + h) * L, w1r[j], w1i[j], w2r[j],
                              w2i[j], w2r[j + h], w2i[j + h]);
        }
    }
}

// All spans 2 … n over rows already in bit-reversed order.
template <int L>
void Butterflies(float* re, float* im, int n, int log2n, Twiddles tw) {
    int s = 2;
    if (log2n % 2 == 1) {
        Span2<L>(re, im, n);
        s = 4;
    }
    for (; s < n; s *= 4) SpanPair<L>(re, im, n, s, tw);
}

// Rows of the work block ← columns of a plane: row p of lanes l gets column rev[p],
// rows y0 … y0 + L − 1 (element rev[p] of the lines along x at those y).
template <int L>
void LoadAlongX(const float* plane, ptrdiff_t stride, int y0, const uint16_t* rev, int n,
                float* __restrict rows) {
    for (int p = 0; p < n; ++p) {
        const float* __restrict src = plane + rev[p] * stride + y0;
        float* __restrict dst = rows + p * L;
        for (int l = 0; l < L; ++l) dst[l] = src[l];
    }
}

template <int L>
void StoreAlongX(const float* __restrict rows, int n, float scale, float* plane,
                 ptrdiff_t stride, int y0) {
    for (int k = 0; k < n; ++k) {
        const float* __restrict src = rows + k * L;
        float* __restrict dst = plane + k * stride + y0;
        if (scale != 1.0f)
            for (int l = 0; l < L; ++l) dst[l] = src[l] * scale;
        else
            for (int l = 0; l < L; ++l) dst[l] = src[l];
    }
}

// Rows of the work block ← columns x0 … x0 + L − 1 of a plane, transposed: row rev[k]
// lane l gets element k of column x0 + l.
template <int L>
void LoadAlongY(const float* plane, ptrdiff_t stride, int x0, const uint16_t* rev, int n,
                float* __restrict rows) {
#if defined(__SSE2__)
    if constexpr (L % 4 == 0) {
        if (n % 4 == 0) {
            for (int l = 0; l < L; l += 4) {
                const float* c0 = plane + (x0 + l) * stride;
                const float* c1 = c0 + stride;
                const float* c2 = c1 + stride;
                const float* c3 = c2 + stride;
                for (int k = 0; k < n; k += 4) {
                    __m128 r0 = _mm_loadu_ps(c0 + k), r1 = _mm_loadu_ps(c1 + k);
                    __m128 r2 = _mm_loadu_ps(c2 + k), r3 = _mm_loadu_ps(c3 + k);
                    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                    _mm_storeu_ps(rows + rev[k] * L + l, r0);
                    _mm_storeu_ps(rows + rev[k + 1] * L + l, r1);
                    _mm_storeu_ps(rows + rev[k + 2] * L + l, r2);
                    _mm_storeu_ps(rows + rev[k + 3] * L + l, r3);
                }
            }
            return;
        }
    }
#endif
    for (int l = 0; l < L; ++l) {
        const float* col = plane + (x0 + l) * stride;
        for (int k = 0; k < n; ++k) rows[rev[k] * L + l] = col[k];
    }
}

template <int L>
void StoreAlongY(const float* __restrict rows, int n, float scale, float* plane,
                 ptrdiff_t stride, int x0) {
#if defined(__SSE2__)
    if constexpr (L % 4 == 0) {
        if (n % 4 == 0) {
            const __m128 f = _mm_set1_ps(scale);
            for (int l = 0; l < L; l += 4) {
                float* c0 = plane + (x0 + l) * stride;
                float* c1 = c0 + stride;
                float* c2 = c1 + stride;
                float* c3 = c2 + stride;
                for (int k = 0; k < n; k += 4) {
                    const float* src = rows + k * L + l;
                    __m128 r0 = _mm_loadu_ps(src), r1 = _mm_loadu_ps(src + L);
                    __m128 r2 = _mm_loadu_ps(src + 2 * L), r3 = _mm_loadu_ps(src + 3 * L);
                    if (scale != 1.0f) {
                        r0 = _mm_mul_ps(r0, f);
                        r1 = _mm_mul_ps(r1, f);
                        r2 = _mm_mul_ps(r2, f);
                        r3 = _mm_mul_ps(r3, f);
                    }
                    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                    _mm_storeu_ps(c0 + k, r0);
                    _mm_storeu_ps(c1 + k, r1);
                    _mm_storeu_ps(c2 + k, r2);
                    _mm_storeu_ps(c3 + k, r3);
                }
            }
            return;
        }
    }
#endif
    for (int l = 0; l < L; ++l) {
        float* col = plane + (x0 + l) * stride;
        if (scale != 1.0f)
            for (int k = 0; k < n; ++k) col[k] = rows[k * L + l] * scale;
        else
            for (int k = 0; k < n; ++k) col[k] = rows[k * L + l];
    }
}

ptrdiff_t ColumnStride(const T2d_Varray& plane) { return plane.rows(); }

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

void FftKernel::Transform1D(float* re, float* im, int dir) {
    const Twiddles tw{twiddleRe_[dir].data(), twiddleIm_[dir].data()};
    const float scale = dir == 0 ? 1.0f : 1.0f / static_cast<float>(n_);
    float* rr = scratchRe_.data();
    float* ri = scratchIm_.data();
    LoadAlongX<1>(re, 1, 0, bitrev_.data(), n_, rr);
    LoadAlongX<1>(im, 1, 0, bitrev_.data(), n_, ri);
    Butterflies<1>(rr, ri, n_, log2n_, tw);
    StoreAlongX<1>(rr, n_, scale, re, 1, 0);
    StoreAlongX<1>(ri, n_, scale, im, 1, 0);
}

template <int L>
void FftKernel::LinesAlongX(T2d_Varray& re, T2d_Varray& im, int dir) {
    const Twiddles tw{twiddleRe_[dir].data(), twiddleIm_[dir].data()};
    const float scale = dir == 0 ? 1.0f : 1.0f / static_cast<float>(n_);
    float* rr = scratchRe_.data();
    float* ri = scratchIm_.data();
    for (int y0 = 0; y0 < n_; y0 += L) {
        LoadAlongX<L>(re.data(), ColumnStride(re), y0, bitrev_.data(), n_, rr);
        LoadAlongX<L>(im.data(), ColumnStride(im), y0, bitrev_.data(), n_, ri);
        Butterflies<L>(rr, ri, n_, log2n_, tw);
        StoreAlongX<L>(rr, n_, scale, re.data(), ColumnStride(re), y0);
        StoreAlongX<L>(ri, n_, scale, im.data(), ColumnStride(im), y0);
    }
}

template <int L>
void FftKernel::LinesAlongY(T2d_Varray& re, T2d_Varray& im, int dir) {
    const Twiddles tw{twiddleRe_[dir].data(), twiddleIm_[dir].data()};
    const float scale = dir == 0 ? 1.0f : 1.0f / static_cast<float>(n_);
    float* rr = scratchRe_.data();
    float* ri = scratchIm_.data();
    for (int x0 = 0; x0 < n_; x0 += L) {
        LoadAlongY<L>(re.data(), ColumnStride(re), x0, bitrev_.data(), n_, rr);
        LoadAlongY<L>(im.data(), ColumnStride(im), x0, bitrev_.data(), n_, ri);
        Butterflies<L>(rr, ri, n_, log2n_, tw);
        StoreAlongY<L>(rr, n_, scale, re.data(), ColumnStride(re), x0);
        StoreAlongY<L>(ri, n_, scale, im.data(), ColumnStride(im), x0);
    }
}

void FftKernel::Pass(T2d_Varray& re, T2d_Varray& im, bool alongX, int dir) {
    assert(re.columns() >= n_ && re.rows() >= n_ && im.columns() >= n_ && im.rows() >= n_);
    if (n_ % kLanes == 0) {
        if (alongX)
            LinesAlongX<kLanes>(re, im, dir);
        else
            LinesAlongY<kLanes>(re, im, dir);
    } else {
        if (alongX)
            LinesAlongX<1>(re, im, dir);
        else
            LinesAlongY<1>(re, im, dir);
    }
}

void FftKernel::Forward2D(T2d_Varray& re, T2d_Varray& im) {
    Pass(re, im, true, 0);
    Pass(re, im, false, 0);
}

void FftKernel::Inverse2D(T2d_Varray& re, T2d_Varray& im) {
    Pass(re, im, false, 1);
    Pass(re, im, true, 1);
}

void FftKernel::Forward1D(float* re, float* im) { Transform1D(re, im, 0); }

void FftKernel::Inverse1D(float* re, float* im) { Transform1D(re, im, 1); }

}  // namespace corvane
