/*
 * Finds where alignment points go in a frame. Interest detection compares each pixel's luminance
 * with a ring of 16 pixels, radius 3, in a blurred copy of the frame. It keeps pixels whose ring
 * is clearly brighter or darker. SelectInterestPoints scores each candidate by the summed scores
 * of its neighbours and picks the densest ones, keeping them apart. MatrixPositions lays out an
 * even grid instead. SearchArea and the drift bounds narrow both, so that a point's box stays
 * inside every frame.
 */
#include "multipoint/PointPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "state/Rounding.h"

namespace corvane {

namespace {

// Beyond this count, later candidates replace the last one kept, and `overflow` is set.
constexpr int kMaxCandidates = 50000;

// The radius-3 ring, in the order its differences are counted.
constexpr int kRing[16][2] = {{0, -3}, {1, -3}, {2, -2}, {3, -1}, {3, 0},  {3, 1},   {2, 2},   {1, 3},
                              {0, 3},  {-1, 3}, {-2, 2}, {-3, 1}, {-3, 0}, {-3, -1}, {-2, -2}, {-1, -3}};

// p[2] takes weight a, p[1] b and p[0] c.
float Luminance(const LuminanceFormula& f, const uint8_t* p) { return f.a * p[2] + f.b * p[1] + f.c * p[0]; }

// The mean of three neighbours (edge pixels repeated) three times along the rows and
// three times along the columns, every channel. The mean is rounded: truncated, as
// sum × 21845 >> 16, it would lose a level per pass, and a flat field would end six
// levels below itself, so that every pixel of it stood out from its blurred ring.
Bitmap24 BlurredCopy(const Bitmap24& frame) {
    Bitmap24 out = frame;
    const int w = out.width(), h = out.height();
    std::vector<int> line(static_cast<size_t>(std::max(w, h)));
    auto pass = [&](uint8_t* first, int count, size_t step) {
        // Each line is copied first, so every mean reads the values before this pass, not ones it
        // has just written.
        for (int i = 0; i < count; ++i) line[i] = first[i * step];
        for (int i = 0; i < count; ++i) {
            const int sum = line[std::max(i - 1, 0)] + line[i] + line[std::min(i + 1, count - 1)];
            // 21845 / 65536 is about 1/3, and 32768 rounds: a sum of 300 gives (6553500 + 32768)
            // >> 16 = 100.
            first[i * step] = static_cast<uint8_t>((sum * 21845 + 32768) >> 16);
        }
    };
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < h; ++y)
            for (int ch = 0; ch < 3; ++ch) pass(out.row(y) + ch, w, 3);
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch) pass(out.pixel(x, 0) + ch, h, out.stride());
    return out;
}

}  // namespace

PlacementArea SearchArea(int width, int height, int margin, const ProcessingState::ShiftBounds* drift, Point shown) {
    // With drift known, the area shrinks so a point stays `margin` inside every frame. For width
    // 640, margin 80, shown (0, 0), minDx -10 and maxDx 15, the range is x0 = 90 and x1 = min(640,
    // 640 - 15 - 80) = 545, against 80..560 without drift.
    if (drift && drift->valid)
        return {std::max(0, shown.x + margin - drift->minDx), std::max(0, shown.y + margin - drift->minDy),
                std::min(width, width + shown.x - drift->maxDx - margin),
                std::min(height, height + shown.y - drift->maxDy - margin)};
    return {margin, margin, width - margin, height - margin};
}

std::vector<InterestCandidate> FindInterestCandidates(const Bitmap24& frame, const LuminanceFormula& luma,
                                                      const InterestSettings& settings, const PlacementArea& area,
                                                      bool* overflow) {
    if (overflow) *overflow = false;
    std::vector<InterestCandidate> found;
    if (frame.empty()) return found;
    const Bitmap24 blurred = BlurredCopy(frame);
    // The ring reaches 3 pixels: positions closer to the edge are left out.
    const int x0 = std::max(area.x0, 3), x1 = std::min(area.x1, frame.width() - 4);
    const int y0 = std::max(area.y0, 3), y1 = std::min(area.y1, frame.height() - 4);
    const float T = static_cast<float>(settings.threshold), L = static_cast<float>(settings.limit);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float c = Luminance(luma, frame.pixel(x, y));
            float d[16];
            // Positive d means the centre is brighter than that ring pixel of the blurred copy.
            for (int k = 0; k < 16; ++k) d[k] = c - Luminance(luma, blurred.pixel(x + kRing[k][0], y + kRing[k][1]));
            float score = 0;
            bool candidate = false;
            if (settings.method == 1) {
                int n = 0;
                for (float v : d) {
                    n += v > T ? 1 : 0;
                    n -= v < -T ? 1 : 0;
                    score += std::fabs(v);
                }
                // Method 1 nets brighter against darker beyond T. With threshold 10, 12 brighter
                // and 2 darker give n = 10, which is not above 10, so the pixel is not a
                // candidate. The score is the sum of all |d|.
                candidate = std::abs(n) > settings.threshold;
            } else {
                int nb = 0, nd = 0;
                float sb = 0, sd = 0;
                for (float v : d) {
                    if (v > L) ++nb, sb += v;
                    if (v < -L) ++nd, sd += -v;
                }
                // Method 2 takes the darker side only when it has strictly more pixels beyond L.
                // That side's count must exceed the threshold, and its summed magnitude is the
                // score.
                if (nb < nd) candidate = nd > settings.threshold, score = sd;
                else candidate = nb > settings.threshold, score = sb;
            }
            if (!candidate) continue;
            if (static_cast<int>(found.size()) < kMaxCandidates) {
                found.push_back({x, y, score, 0});
            } else {
                found.back() = {x, y, score, 0};
                if (overflow) *overflow = true;
            }
        }
    return found;
}

std::vector<Point> SelectInterestPoints(std::vector<InterestCandidate>& candidates, int radius, int minDistance,
                                        std::optional<Point> master, int maxPoints) {
    const int n = static_cast<int>(candidates.size());
    // Density: the scores of the candidates within the radius, added in candidate order.
    // Candidates are bucketed in cells of the radius, so only neighbouring cells are read.
    const int cell = std::max(radius, 1);
    std::vector<std::pair<int64_t, int>> byCell(static_cast<size_t>(n));
    // The cell row goes in the upper 32 bits, so sorting groups each cell's candidates together.
    auto cellKey = [cell](int cx, int cy) { return (static_cast<int64_t>(cy) << 32) + cx; };
    for (int i = 0; i < n; ++i)
        byCell[i] = {cellKey(candidates[i].x / cell, candidates[i].y / cell), i};
    std::sort(byCell.begin(), byCell.end());
    const int64_t r2 = static_cast<int64_t>(radius) * radius;
    std::vector<int> near;
    for (int i = 0; i < n; ++i) {
        const InterestCandidate& p = candidates[i];
        near.clear();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int64_t key = cellKey(p.x / cell + dx, p.y / cell + dy);
                // The pair (key, -1) sorts before every entry of that cell, so lower_bound lands
                // on its first candidate.
                auto it = std::lower_bound(byCell.begin(), byCell.end(), std::make_pair(key, -1));
                for (; it != byCell.end() && it->first == key; ++it) {
                    const InterestCandidate& q = candidates[it->second];
                    const int64_t ex = q.x - p.x, ey = q.y - p.y;
                    // The candidate itself is at distance 0 and counts when radius > 0. With
                    // radius 0 nothing counts, every density is 0, and no point is chosen.
                    if (ex * ex + ey * ey < r2) near.push_back(it->second);
                }
            }
        // Sorting makes the float sum run in candidate order, whatever order the cells were read
        // in.
        std::sort(near.begin(), near.end());
        float s = 0;
        for (int k : near) s += candidates[k].score;
        candidates[i].density = s;
    }

    // Greedy: the densest first (the first of equal ones), each candidate once.
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return candidates[a].density > candidates[b].density; });
    const int64_t d2 = static_cast<int64_t>(minDistance) * minDistance;
    auto distance2 = [](Point a, int x, int y) {
        const int64_t ex = a.x - x, ey = a.y - y;
        return ex * ex + ey * ey;
    };
    std::vector<Point> points;
    for (int i : order) {
        const InterestCandidate& c = candidates[i];
        // Densities are sorted descending, so the first one ≤ 0 ends the search, as does reaching
        // maxPoints.
        if (c.density <= 0 || static_cast<int>(points.size()) >= maxPoints) break;
        // The master only needs to be at least minDistance away; points chosen here must be
        // strictly farther than that.
        bool accepted = !master || distance2(*master, c.x, c.y) >= d2;
        for (size_t k = 0; accepted && k < points.size(); ++k) accepted = distance2(points[k], c.x, c.y) > d2;
        if (accepted) points.push_back({c.x, c.y});
    }
    return points;
}

std::vector<Point> MatrixPositions(int width, int height, int nx, int ny, int boxSize, int edge, int maxPoints,
                                   const ProcessingState::ShiftBounds* drift, Point shown) {
    // Outer points sit `edge` plus half a box in from the side.
    const int b = edge + boxSize / 2;
    Point offset{0, 0};
    if (drift && drift->valid) {
        // Drift shrinks the usable size by its span (maxDx - minDx), and the grid moves by the
        // shown frame's shift past minDx.
        width += drift->minDx - drift->maxDx;
        height += drift->minDy - drift->maxDy;
        offset = {shown.x - drift->minDx, shown.y - drift->minDy};
    }
    nx = std::max(nx, 1);
    ny = std::max(ny, 1);
    // For width 640, edge 10, box 128 and nx 3: b = 74, gx = (640 - 148) / 2 = 246, so x is 74,
    // 320 and 566. A single column (nx 1) sits at x = b.
    const double gx = nx > 1 ? static_cast<double>(width - 2 * b) / (nx - 1) : 0;
    const double gy = ny > 1 ? static_cast<double>(height - 2 * b) / (ny - 1) : 0;
    std::vector<Point> points;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            // Columns are filled one after another, so the cap drops the last columns' lower
            // points first.
            if (static_cast<int>(points.size()) >= maxPoints) return points;
            points.push_back({RoundInt(gx * i) + b + offset.x, RoundInt(gy * j) + b + offset.y});
        }
    return points;
}

}  // namespace corvane
