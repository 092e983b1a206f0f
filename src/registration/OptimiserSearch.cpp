#include "registration/OptimiserSearch.h"

#include <cmath>
#include <cstdlib>

#include "registration/SubpixelPeak.h"
#include "state/Rounding.h"

namespace corvane {

float PixelDifference(int mode, float p, float q) {
    if (mode == 0) return (p - q) * (p - q);
    if (mode == 1) return std::fabs(p - q);
    return 0.0f;
}

void OptimiserBuffers::Prepare(int boxSize, int range) {
    if (boxSize == n && range == s && !OptRefBuffer.empty()) return;
    n = boxSize;
    s = range;
    OptRefBuffer.resize(side(), side());
    OptFrameBuffer.resize(side(), side());
}

namespace {

// Sum of a column in eight fixed lanes: the same order of additions whether or not the
// compiler vectorises it.
double LaneSum(const float* v, int count) {
    float lane[8] = {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int k = 0; k < 8; ++k) lane[k] += v[i + k];
    for (int k = 0; i < count; ++i, ++k) lane[k] += v[i];
    return static_cast<double>((lane[0] + lane[4]) + (lane[1] + lane[5])) +
           static_cast<double>((lane[2] + lane[6]) + (lane[3] + lane[7]));
}

}  // namespace

void FinishOptimiserBuffer(T2d_Varray& buffer, int a0, int a1, int b0, int b1, const BufferBias& bias) {
    const float level = static_cast<float>(RoundEven(bias.bias));
    double sum = 0;
    for (int a = a0; a < a1; ++a) {
        float* col = buffer[a] + b0;
        if (bias.subtract)
            for (int b = 0; b < b1 - b0; ++b) col[b] = std::max(0.0f, col[b] - level);
        sum += LaneSum(col, b1 - b0);
    }
    const float mean = static_cast<float>(sum / (static_cast<double>(a1 - a0) * (b1 - b0)));
    for (int a = a0; a < a1; ++a) {
        float* col = buffer[a];
        for (int b = b0; b < b1; ++b) col[b] -= mean;
    }
}

namespace {

// Sum of one window column. Eight fixed lanes keep the order of the additions the same
// whether or not the compiler turns them into vector instructions.
template <int Mode>
double ColumnSum(const float* r, const float* f, int count) {
    float lane[8] = {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int k = 0; k < 8; ++k) {
            const float d = r[i + k] - f[i + k];
            lane[k] += Mode == 0 ? d * d : std::fabs(d);
        }
    for (int k = 0; i < count; ++i, ++k) {
        const float d = r[i] - f[i];
        lane[k] += Mode == 0 ? d * d : std::fabs(d);
    }
    return static_cast<double>((lane[0] + lane[4]) + (lane[1] + lane[5])) +
           static_cast<double>((lane[2] + lane[6]) + (lane[3] + lane[7]));
}

template <int Mode>
double WindowSum(const OptimiserBuffers& b, int n, int s, int u, int v) {
    const int count = n - s;
    double total = 0;
    for (int a = s; a < n; ++a) total += ColumnSum<Mode>(b.OptRefBuffer[a] + s, b.OptFrameBuffer[a + u] + s + v, count);
    return total;
}

}  // namespace

float MeanDifference(const OptimiserBuffers& b, int n, int s, int u, int v, int mode) {
    if (n != b.n || s != b.s || n <= s || std::abs(u) > s || std::abs(v) > s || b.OptRefBuffer.empty())
        return kNotEvaluable;
    const double cells = static_cast<double>(n - s) * (n - s);
    if (mode == 0) return static_cast<float>(WindowSum<0>(b, n, s, u, v) / cells);
    if (mode == 1) return static_cast<float>(WindowSum<1>(b, n, s, u, v) / cells);
    return 0.0f;
}

namespace {

bool Accepts(float best, float o, bool interlaced) { return interlaced ? best < o : best <= o; }

// Equal-angle fit along one axis from the map values at the best offset and its two
// neighbours.
double Fraction(double centre, double plus, double minus) {
    double q = std::max(plus, minus);
    if (q <= 0) q = 0.00001;
    if (q == centre) q = centre + 0.01;
    return (plus - minus) / (2 * (centre - q) + 0.001);
}

}  // namespace

SearchResult DiamondSearch(const OptimiserBuffers& b, int n, float o, int mode, bool interlaced, bool fraction) {
    constexpr int kRounds = 100;
    constexpr int kRing[9][2] = {{0, -2}, {-1, -1}, {1, -1}, {-2, 0}, {0, 0}, {2, 0}, {-1, 1}, {1, 1}, {0, 2}};
    constexpr int kCross[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
    SearchResult r;
    r.best = o;
    if (b.s != kFastSearchRange) return r;  // buffers not prepared for the fast search
    // Differences of the round's centre and of its four nearest neighbours (−x, −y, +y, +x).
    float centre = 0;
    float cross[4] = {};
    bool settled = false;
    const auto tryOffset = [&](int cu, int cv, const int (&d)[2]) {
        const int u = Clamp(cu + d[0], -kFastSearchRange, kFastSearchRange);
        const int v = Clamp(cv + d[1], -kFastSearchRange, kFastSearchRange);
        const float D = MeanDifference(b, n, kFastSearchRange, u, v, mode);
        ++r.evaluations;
        if (D < r.best) {
            r.best = D;
            r.u = u;
            r.v = v;
        }
        return D;
    };
    for (int round = 0; round < kRounds; ++round) {
        const int cu = r.u, cv = r.v;
        for (const auto& d : kRing) {
            const float D = tryOffset(cu, cv, d);
            if (d[0] == 0 && d[1] == 0) centre = D;
        }
        if (r.u == cu && r.v == cv)
            for (int k = 0; k < 4; ++k) cross[k] = tryOffset(cu, cv, kCross[k]);
        if (r.u == cu && r.v == cv) {
            settled = true;
            break;
        }
    }
    r.accepted = Accepts(r.best, o, interlaced);
    // The neighbours of an offset on the ±25 limit were clamped onto it: no fraction there.
    if (fraction && settled && std::abs(r.u) < kFastSearchRange && std::abs(r.v) < kFastSearchRange) {
        // Around the smallest difference; no fraction where the values do not bend up.
        r.subX = ParabolaVertex(cross[0], centre, cross[3], false).value_or(0);
        r.subY = ParabolaVertex(cross[1], centre, cross[2], false).value_or(0);
    }
    return r;
}

SearchResult ExhaustiveSearch(OptimiserBuffers& b, int n, int s, float o, int mode, bool interlaced) {
    SearchResult r;
    r.best = o;
    b.OptDifferenceMap.fill(-1.0f);
    if (s < 0 || s > kFastSearchRange || b.s != s) return r;
    for (int u = -s; u <= s; ++u)
        for (int v = -s; v <= s; ++v) {
            const float D = MeanDifference(b, n, s, u, v, mode);
            b.OptDifferenceMap.at(u + kFastSearchRange, v + kFastSearchRange) = D;
            ++r.evaluations;
            if (interlaced ? D < r.best : D <= r.best) {
                r.best = D;
                r.u = u;
                r.v = v;
            }
        }
    r.accepted = Accepts(r.best, o, interlaced);
    // A neighbour outside the searched square holds no value (−1), so an offset on its
    // edge gets no fraction.
    const int inner = std::min(kFastSearchRange - 1, s - 1);
    if (std::abs(r.u) <= inner && std::abs(r.v) <= inner) {
        const double m = b.map(r.u, r.v);
        r.subX = Fraction(m, b.map(r.u + 1, r.v), b.map(r.u - 1, r.v));
        r.subY = Fraction(m, b.map(r.u, r.v + 1), b.map(r.u, r.v - 1));
    }
    return r;
}

float TakePreviousDifference(PointResult& target) {
    if (target.difference == 1.0f) target.difference = kUnknownDifference;
    return target.difference;
}

float AcceptSearchResult(const SearchResult& r, float o, PointResult& target, FrameRecord& record,
                         bool keepEstimate) {
    if (r.accepted) {
        target.difference = r.best;
        target.dx += r.u;
        target.dy += r.v;
        record.improvement = static_cast<float>(100.0 - static_cast<double>(r.best) / (static_cast<double>(o) + 1.0) * 100.0);
        // The frame's own estimate dx + shiftX stays when the search moved the whole-pixel
        // shift by at most a pixel: the fraction takes up the move.
        const float keptX = record.shiftX - static_cast<float>(r.u), keptY = record.shiftY - static_cast<float>(r.v);
        if (keepEstimate && std::abs(keptX) <= 1 && std::abs(keptY) <= 1) {
            record.shiftX = keptX;
            record.shiftY = keptY;
        } else {
            record.shiftX = static_cast<float>(r.subX);
            record.shiftY = static_cast<float>(r.subY);
        }
    }
    return target.difference;
}

}  // namespace corvane
