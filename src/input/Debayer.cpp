#include "input/Debayer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "state/Rounding.h"

namespace corvane {

namespace {

// n / 2 and n / 4 rounded to the nearest integer, ties to even (as RoundInt does).
inline int Half(int n) {
    const int q = n >> 1;
    return q + (n & q & 1);  // a half (n odd) goes up only from an odd q
}
inline int Quarter(int n) {
    const int q = n >> 2, r = n & 3;
    return q + (r == 3) + ((r == 2) & q & 1);
}

// Colour of the site at (x & 1, y & 1) for each pattern: 0 red, 1 green, 2 blue.
constexpr int kSiteColour[4][4] = {
    {1, 0, 2, 1},  // GR: G R / B G
    {0, 1, 1, 2},  // RG: R G / G B
    {2, 1, 1, 0},  // BG: B G / G R
    {1, 2, 0, 1},  // GB: G B / R G
};

inline int SiteColour(BayerPattern p, int x, int y) {
    return kSiteColour[static_cast<int>(p)][(y & 1) * 2 + (x & 1)];
}

// Which pixels the pass visits. Rows r = 2 … H − 4 sit at image row y = r + yOff; cells
// b = 1 … half at x = 2b + xOff, each covering x and x + 1. In rows with even r, x is a
// green site and x + 1 a red one; with odd r, x is blue and x + 1 green.
struct Geometry {
    int w = 0, h = 0, half = 0, xOff = 0, yOff = 0;
    Geometry(int width, int height, BayerPattern p) : w(width), h(height), half((width - 4) / 2) {
        xOff = (p == BayerPattern::RG || p == BayerPattern::GB) ? 1 : 0;
        yOff = (p == BayerPattern::BG || p == BayerPattern::GB) ? 1 : 0;
    }
    int firstRow() const { return 2 + yOff; }
    int lastRow() const { return h - 4 + yOff; }            // inclusive
    int firstColumn() const { return 2 + xOff; }
    int lastColumn() const { return 2 * half + 1 + xOff; }  // inclusive (x + 1 of the last cell)
    bool oddRow(int y) const { return ((y - yOff) & 1) != 0; }
};

// Step 1: the edge-directed green plane at every visited pixel.
template <class T>
void GreenPass(const T* m, T* g, const Geometry& geo, int maxValue) {
    const size_t w = static_cast<size_t>(geo.w);
    for (int y = geo.firstRow(); y <= geo.lastRow(); ++y) {
        const T* row = m + y * w;
        const T* u1 = row - w;
        const T* u2 = row - 2 * w;
        const T* d1 = row + w;
        const T* d2 = row + 2 * w;
        T* out = g + y * w;
        const bool odd = geo.oddRow(y);
        for (int x = geo.firstColumn(); x < geo.lastColumn(); x += 2) {
            const int gs = odd ? x + 1 : x, ns = odd ? x : x + 1;
            out[gs] = row[gs];
            const int c = row[ns], l1 = row[ns - 1], r1 = row[ns + 1], l2 = row[ns - 2];
            // With an even width and the patterns starting one column in, the last red
            // site has no same-colour neighbour to its right: mirror the left one.
            const int r2 = ns + 2 < geo.w ? row[ns + 2] : l2;
            const int up1 = u1[ns], dn1 = d1[ns], up2 = u2[ns], dn2 = d2[ns];
            const int eh = 2 * c - l2 - r2, ev = 2 * c - up2 - dn2;
            const int dh = std::abs(eh) + std::abs(l1 - r1), dv = std::abs(ev) + std::abs(up1 - dn1);
            // All three computed, one chosen: on noisy frames a branch would be a guess.
            const int along = Half(l1 + r1 + eh), across = Half(up1 + dn1 + ev);
            const int both = Quarter(l1 + r1 + up1 + dn1 + eh + ev);
            const int v = dh < dv ? along : (dv < dh ? across : both);
            out[ns] = static_cast<T>(Clamp(v, 0, maxValue));
        }
    }
}

// The colour step reads green one pixel beyond the visited pixels. There the green plane
// gets the sample at green sites and the mean of the green neighbours elsewhere, so that
// the colour differences at the edge see real green rather than black.
template <class T>
void GreenRing(const T* m, T* g, const Geometry& geo, BayerPattern p) {
    const size_t w = static_cast<size_t>(geo.w);
    auto at = [&](int x, int y) {
        const size_t k = y * w + x;
        if (SiteColour(p, x, y) == 1) {
            g[k] = m[k];
            return;
        }
        int sum = 0, n = 0;
        if (x > 0) sum += m[k - 1], ++n;
        if (x + 1 < geo.w) sum += m[k + 1], ++n;
        if (y > 0) sum += m[k - w], ++n;
        if (y + 1 < geo.h) sum += m[k + w], ++n;
        g[k] = static_cast<T>(RoundInt(static_cast<double>(sum) / n));
    };
    const int x0 = geo.firstColumn() - 1, x1 = geo.lastColumn() + 1;
    const int y0 = geo.firstRow() - 1, y1 = geo.lastRow() + 1;
    for (int x = x0; x <= x1; ++x) {
        at(x, y0);
        at(x, y1);
    }
    for (int y = y0 + 1; y < y1; ++y) {
        at(x0, y);
        at(x1, y);
    }
}

// Step 2 (or green only): calls emit(x, y, red, green, blue) for every visited pixel.
template <class T, class Emit>
void ColourPass(const T* m, const T* g, const Geometry& geo, bool greenOnly, int maxValue, Emit&& emit) {
    const size_t w = static_cast<size_t>(geo.w);
    for (int y = geo.firstRow(); y <= geo.lastRow(); ++y) {
        const T* m0 = m + y * w;
        const T* g0 = g + y * w;
        if (greenOnly) {
            for (int x = geo.firstColumn(); x <= geo.lastColumn(); ++x) emit(x, y, 0, g0[x], 0);
            continue;
        }
        const T* mu = m0 - w;
        const T* md = m0 + w;
        const T* gu = g0 - w;
        const T* gd = g0 + w;
        // Red or blue at a site of the other colour, along the diagonal that changes least.
        auto diagonal = [&](int i) {
            const int a = mu[i - 1], b = md[i + 1], c = mu[i + 1], d = md[i - 1];
            const int e1 = 2 * g0[i] - gu[i - 1] - gd[i + 1], e2 = 2 * g0[i] - gu[i + 1] - gd[i - 1];
            const int d1 = std::abs(a - b) + std::abs(e1), d2 = std::abs(c - d) + std::abs(e2);
            const int first = Half(a + b + e1), second = Half(c + d + e2), both = Quarter(a + b + c + d + e1 + e2);
            return d1 < d2 ? first : (d2 < d1 ? second : both);
        };
        auto clamp = [maxValue](int v) { return Clamp(v, 0, maxValue); };
        const bool odd = geo.oddRow(y);
        for (int x = geo.firstColumn(); x < geo.lastColumn(); x += 2) {
            int r0, b0, r1, b1;
            if (odd) {  // x blue, x + 1 green
                b0 = m0[x];
                r0 = diagonal(x);
                b1 = Quarter(2 * (m0[x] + m0[x + 2]) + 2 * g0[x + 1] - g0[x] - g0[x + 2]);
                r1 = Quarter(2 * (mu[x + 1] + md[x + 1]) + 2 * g0[x + 1] - gu[x + 1] - gd[x + 1]);
            } else {  // x green, x + 1 red
                r0 = Quarter(2 * (m0[x - 1] + m0[x + 1]) + 2 * g0[x] - g0[x - 1] - g0[x + 1]);
                b0 = Quarter(2 * (mu[x] + md[x]) + 2 * g0[x] - gu[x] - gd[x]);
                r1 = m0[x + 1];
                b1 = diagonal(x + 1);
            }
            emit(x, y, clamp(r0), g0[x], clamp(b0));
            emit(x + 1, y, clamp(r1), g0[x + 1], clamp(b1));
        }
    }
}

}  // namespace

void Debayer(Bitmap24& frame, BayerPattern pattern, bool greenOnly, Bitmap24& work, const RawDark* dark) {
    const int w = frame.width(), h = frame.height();
    if (w < 6 || h < 6) return;
    const Geometry geo(w, h, pattern);
    const size_t n = static_cast<size_t>(w) * h;
    // The work bitmap holds two planes: the mosaic, then the green estimate.
    if (work.width() != w || work.height() != h) work.resize(w, h);
    uint8_t* m = work.data();
    uint8_t* g = m + n;

    for (int y = 0; y < h; ++y) {
        uint8_t* p = frame.row(y);
        uint8_t* mr = m + static_cast<size_t>(y) * w;
        if (!dark) {
            for (int x = 0; x < w; ++x) mr[x] = p[3 * x + 1];
            continue;
        }
        for (int x = 0; x < w; ++x, p += 3) {
            const T2d_Varray* plane = dark->planes[SiteColour(pattern, x, y)];
            uint8_t v = p[1];
            if (plane && x < plane->columns() && y < plane->rows())
                v = static_cast<uint8_t>(Clamp(RoundInt(v - plane->at(x, y) / 128.0), 0, 255));
            mr[x] = p[0] = p[1] = p[2] = v;
        }
    }

    GreenPass(m, g, geo, 255);
    if (!greenOnly) GreenRing(m, g, geo, pattern);

    // Step 3 folded in: the result lands 2 pixels up and left, inside the rectangle of
    // 2·half columns and H − 4 rows; everything right of and below it keeps the mosaic.
    const int cw = 2 * geo.half, ch = h - 4;
    ColourPass(m, g, geo, greenOnly, 255, [&](int x, int y, int r, int gv, int b) {
        if (x - 2 >= cw) return;
        uint8_t* p = frame.pixel(x - 2, y - 2);
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(gv);
        p[2] = static_cast<uint8_t>(r);
    });

    // Where the pattern starts one column or row in, the rectangle's first column or its
    // first or last row is not visited: it repeats its neighbour.
    if (geo.xOff == 1)
        for (int y = geo.firstRow() - 2; y <= geo.lastRow() - 2; ++y) std::memcpy(frame.pixel(0, y), frame.pixel(1, y), 3);
    const int missingRow = geo.yOff == 1 ? 0 : ch - 1;
    const int besideRow = geo.yOff == 1 ? 1 : ch - 2;
    std::memcpy(frame.row(missingRow), frame.row(besideRow), static_cast<size_t>(cw) * 3);
}

void Debayerhi(const uint16_t* mosaic, int width, int height, BayerPattern pattern, bool greenOnly, Image48& wide,
               Bitmap24& bitmap, int P) {
    if (width < 6 || height < 6) return;
    if (wide.width() < width || wide.height() < height) wide.resize(width, height);
    if (bitmap.width() < width || bitmap.height() < height) bitmap.resize(width, height);
    const Geometry geo(width, height, pattern);
    thread_local std::vector<uint16_t> green;
    green.resize(static_cast<size_t>(width) * height);
    uint16_t* g = green.data();

    GreenPass(mosaic, g, geo, 65535);
    if (!greenOnly) GreenRing(mosaic, g, geo, pattern);

    // Bytes: round(v / (P / 256)); for a power of two P that is a shift, ties to even.
    const int p = std::max(P, 1);
    const bool powerOfTwo = (p & (p - 1)) == 0;
    const int shift = std::countr_zero(static_cast<unsigned>(p)) - 8;
    const double s = p / 256.0;
    auto toByte = [=](int v) {
        int b;
        if (!powerOfTwo) {
            b = RoundInt(v / s);
        } else if (shift <= 0) {
            b = v << -shift;
        } else {
            const int q = v >> shift, rest = v & ((1 << shift) - 1), halfway = 1 << (shift - 1);
            b = q + (rest > halfway || (rest == halfway && (q & 1)));
        }
        return static_cast<uint8_t>(std::min(b, 255));
    };
    ColourPass(mosaic, static_cast<const uint16_t*>(g), geo, greenOnly, 65535, [&](int x, int y, int r, int gv, int b) {
        uint16_t* q = wide.pixel(x, y);
        q[0] = static_cast<uint16_t>(r);
        q[1] = static_cast<uint16_t>(gv);
        q[2] = static_cast<uint16_t>(b);
        uint8_t* p = bitmap.pixel(x, y);
        p[0] = toByte(b);
        p[1] = toByte(gv);
        p[2] = toByte(r);
    });
}

}  // namespace corvane
