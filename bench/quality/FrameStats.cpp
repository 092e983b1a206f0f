/*
 * Scores how the program registered and ranked frames against the generated truth, with truth and
 * frame rows paired by index and n set by the shorter table. True seeing orders the frames, and
 * that order yields either the k sharpest or the middle fifth. MeasureRegistration builds
 * mean-removed errors twice, from the sub-pixel and from the whole-pixel shifts, and reads each
 * one over the kept frames and over the median-seeing frames. MeasureRanking compares the
 * program's kept set with an equally large set of truly sharpest frames, then correlates quality
 * with negated seeing through Spearman, which ranks both sides with Ranks.
 */
#include "FrameStats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace corvane::bench {

namespace {

// Mean ranks 1 … n, ties sharing the mean of their places.
std::vector<double> Ranks(const std::vector<double>& v) {
    std::vector<size_t> order(v.size());
    std::iota(order.begin(), order.end(), 0);
    // Indices are sorted by value so that equal values end up next to each other. Each run of
    // equal values is then given one shared rank.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
    std::vector<double> rank(v.size());
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]]) ++j;
        // Places i..j count from 0, so their mean 1-based rank is (i + j) / 2 + 1. For {5, 3, 3},
        // the two 3s fill places 0 and 1 and both get 1.5, while the 5 gets 3.
        const double mean = 0.5 * (i + j) + 1.0;
        for (size_t k = i; k <= j; ++k) rank[order[k]] = mean;
        i = j + 1;
    }
    return rank;
}

// Gives the root mean square of the error length over the listed frames only. An empty list
// returns 0 instead of dividing by zero. Every frame number must index ex and ey.
double Rms2d(const std::vector<double>& ex, const std::vector<double>& ey, const std::vector<int>& frames) {
    if (frames.empty()) return 0.0;
    double sum = 0.0;
    for (int f : frames) sum += ex[f] * ex[f] + ey[f] * ey[f];
    return std::sqrt(sum / frames.size());
}

}  // namespace

std::vector<int> SharpestFrames(const std::vector<TruthRow>& truth, int k) {
    std::vector<int> order(truth.size());
    std::iota(order.begin(), order.end(), 0);
    // Ascending seeing puts the sharpest frames first, and stable_sort keeps equal seeing in
    // frame-number order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return truth[a].seeing < truth[b].seeing; });
    // k is clamped to the range 0..frame count. A negative k gives an empty list, and an oversized
    // k gives every frame.
    order.resize(static_cast<size_t>(std::clamp(k, 0, static_cast<int>(order.size()))));
    return order;
}

std::vector<int> MedianSeeingFrames(const std::vector<TruthRow>& truth) {
    const std::vector<int> order = SharpestFrames(truth, static_cast<int>(truth.size()));
    const size_t n = order.size();
    // For n = 10 this takes sorted positions 4 and 5. For n = 7 it takes positions 2 to 4, since
    // floor(2.8) = 2 and ceil(4.2) = 5 is exclusive.
    const size_t from = static_cast<size_t>(std::floor(0.4 * n)), to = static_cast<size_t>(std::ceil(0.6 * n));
    // Capping both ends at n keeps the iterators in range. For n = 0 the result is empty.
    return std::vector<int>(order.begin() + std::min(from, n), order.begin() + std::min(to, n));
}

RegistrationErrors MeasureRegistration(const std::vector<TruthRow>& truth, const std::vector<FrameRow>& frames) {
    RegistrationErrors r;
    const size_t n = std::min(truth.size(), frames.size());
    if (n == 0) return r;
    // The reference is the frame the program did not move; frame 0 when none qualifies.
    size_t reference = 0;
    for (size_t k = 0; k < n; ++k)
        if (frames[k].sx == 0.0 && frames[k].sy == 0.0 && frames[k].dx == 0.0 && frames[k].dy == 0.0) {
            reference = k;
            break;
        }
    // sub picks (sx, sy) or (dx, dy). assign resets both vectors, so the second call starts fresh.
    auto errors = [&](bool sub, std::vector<double>& ex, std::vector<double>& ey) {
        ex.assign(n, 0.0);
        ey.assign(n, 0.0);
        double mx = 0.0, my = 0.0;
        for (size_t k = 0; k < n; ++k) {
            // The truth is made relative to the reference frame. For example, a true dx of 3.2
            // with the reference at 1.0 expects 2.2, so a program shift of 2.5 gives an error of
            // 0.3 before the mean is removed.
            ex[k] = (sub ? frames[k].sx : frames[k].dx) - (truth[k].dx - truth[reference].dx);
            ey[k] = (sub ? frames[k].sy : frames[k].dy) - (truth[k].dy - truth[reference].dy);
            mx += ex[k];
            my += ey[k];
        }
        for (size_t k = 0; k < n; ++k) {
            ex[k] -= mx / n;
            ey[k] -= my / n;
        }
    };
    std::vector<int> kept;
    for (size_t k = 0; k < n; ++k)
        if (frames[k].kept) kept.push_back(static_cast<int>(k));
    std::vector<int> median;
    // Median frames are picked from the whole truth table, so any frame at or past n is dropped.
    for (int f : MedianSeeingFrames(truth))
        if (f < static_cast<int>(n)) median.push_back(f);
    std::vector<double> ex, ey;
    errors(true, ex, ey);
    r.subPixelKept = Rms2d(ex, ey, kept);
    r.subPixelMedian = Rms2d(ex, ey, median);
    errors(false, ex, ey);
    r.wholePixelKept = Rms2d(ex, ey, kept);
    r.wholePixelMedian = Rms2d(ex, ey, median);
    r.kept = static_cast<int>(kept.size());
    r.median = static_cast<int>(median.size());
    return r;
}

RankingFigures MeasureRanking(const std::vector<TruthRow>& truth, const std::vector<FrameRow>& frames) {
    RankingFigures r;
    const size_t n = std::min(truth.size(), frames.size());
    // Summing the kept field counts the kept frames.
    for (size_t k = 0; k < n; ++k) r.kept += frames[k].kept;
    // The program's kept count decides how many truly sharpest frames are compared. The overlap
    // reaches 100 % only when it kept exactly those frames.
    const std::vector<int> sharpest = SharpestFrames(truth, r.kept);
    int common = 0;
    for (int f : sharpest) common += frames[f].kept;
    // With no kept frames the overlap is 0 instead of a division by zero.
    r.keptOverlapPercent = r.kept > 0 ? 100.0 * common / r.kept : 0.0;
    std::vector<double> quality(n), sharpness(n);
    for (size_t k = 0; k < n; ++k) {
        quality[k] = frames[k].quality;
        // Seeing is negated so that sharper frames rank higher, and a positive correlation then
        // means quality agrees with the truth.
        sharpness[k] = -truth[k].seeing;
    }
    r.spearman = Spearman(quality, sharpness);
    return r;
}

double Spearman(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = std::min(a.size(), b.size());
    if (n < 2) return 0.0;
    // Both sides are cut to their common length before ranking.
    const std::vector<double> ra = Ranks(std::vector<double>(a.begin(), a.begin() + n));
    const std::vector<double> rb = Ranks(std::vector<double>(b.begin(), b.begin() + n));
    // The mean of the ranks 1..n is (n + 1) / 2 even with ties, because tied ranks keep their sum.
    const double mean = 0.5 * (n + 1);
    double sab = 0.0, saa = 0.0, sbb = 0.0;
    for (size_t i = 0; i < n; ++i) {
        sab += (ra[i] - mean) * (rb[i] - mean);
        saa += (ra[i] - mean) * (ra[i] - mean);
        sbb += (rb[i] - mean) * (rb[i] - mean);
    }
    // This is the Pearson correlation of the ranks. A constant side has every rank at the mean, so
    // its sum of squares is 0.
    return saa > 0.0 && sbb > 0.0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

}  // namespace corvane::bench
