#include "registration/FeatureSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace corvane::featuresearch {

namespace {

constexpr int kCell = 8;              // side of the cells of the dark-region map
constexpr int kLargeDarkCells = 16;   // at least this many cells, and a 64th of the frame, is sky or night
constexpr double kDarkShareAllowed = 0.1;  // crater shadows inside the lit area

// The level that `share` of the pixels exceed (0..255 histogram).
float LevelAbove(const Plane& l, double share) {
    std::array<long, 256> histogram{};
    for (float v : l.v) ++histogram[static_cast<size_t>(std::clamp(static_cast<int>(v), 0, 255))];
    const long wanted = static_cast<long>(share * static_cast<double>(l.v.size()));
    long seen = 0;
    for (int level = 255; level > 0; --level) {
        seen += histogram[static_cast<size_t>(level)];
        if (seen > wanted) return static_cast<float>(level);
    }
    return 0;
}

// Separable 5-tap binomial smoothing (1 4 6 4 1)/16, the ends repeated.
Plane Smooth(const Plane& in) {
    const int w = in.width, h = in.height;
    Plane tmp{w, h, std::vector<float>(in.v.size())}, out = tmp;
    auto clampX = [w](int x) { return std::clamp(x, 0, w - 1); };
    auto clampY = [h](int y) { return std::clamp(y, 0, h - 1); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            tmp.v[static_cast<size_t>(y) * w + x] =
                (in.at(clampX(x - 2), y) + 4 * in.at(clampX(x - 1), y) + 6 * in.at(x, y) + 4 * in.at(clampX(x + 1), y) +
                 in.at(clampX(x + 2), y)) / 16;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.v[static_cast<size_t>(y) * w + x] =
                (tmp.at(x, clampY(y - 2)) + 4 * tmp.at(x, clampY(y - 1)) + 6 * tmp.at(x, y) +
                 4 * tmp.at(x, clampY(y + 1)) + tmp.at(x, clampY(y + 2))) / 16;
    return out;
}

// Sums over a (2r + 1)² window, cells outside the plane counting as 0.
void WindowSum(std::vector<float>& p, int w, int h, int r) {
    std::vector<float> tmp(p.size(), 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k) s += p[static_cast<size_t>(y) * w + k];
            tmp[static_cast<size_t>(y) * w + x] = s;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int k = std::max(0, y - r); k <= std::min(h - 1, y + r); ++k) s += tmp[static_cast<size_t>(k) * w + x];
            p[static_cast<size_t>(y) * w + x] = s;
        }
}

// An integral image of `values` (w × h), (w + 1) × (h + 1) entries.
template <typename T, typename V>
std::vector<T> Integral(const V& values, int w, int h) {
    std::vector<T> sum(static_cast<size_t>(w + 1) * (h + 1), T{});
    for (int y = 0; y < h; ++y) {
        T row{};
        for (int x = 0; x < w; ++x) {
            row += static_cast<T>(values[static_cast<size_t>(y) * w + x]);
            sum[static_cast<size_t>(y + 1) * (w + 1) + x + 1] = sum[static_cast<size_t>(y) * (w + 1) + x + 1] + row;
        }
    }
    return sum;
}

template <typename T>
T RectSum(const std::vector<T>& sum, int stride, int x0, int y0, int x1, int y1) {
    return sum[static_cast<size_t>(y1) * stride + x1] - sum[static_cast<size_t>(y0) * stride + x1] -
           sum[static_cast<size_t>(y1) * stride + x0] + sum[static_cast<size_t>(y0) * stride + x0];
}

// Box centres (x, y) of side n that keep the box and `margin` inside a w × h frame, on a
// grid of `step` pixels, starting at the first centre that fits.
template <typename F>
void ForEachCentre(int w, int h, int n, int margin, int step, F&& visit) {
    const int lo = n / 2 + margin;
    // Inclusive; the feature itself must stay one pixel inside (x ≤ w − n/2 − 1).
    const int hiX = w - n / 2 - std::max(margin, 1), hiY = h - n / 2 - std::max(margin, 1);
    for (int y = lo; y <= hiY; y += step)
        for (int x = lo; x <= hiX; x += step) visit(x, y);
}

}  // namespace

Plane LuminanceOf(const Bitmap24& frame) {
    Plane l{frame.width(), frame.height(), std::vector<float>(static_cast<size_t>(frame.width()) * frame.height())};
    for (int y = 0; y < l.height; ++y) {
        const uint8_t* p = frame.row(y);
        float* out = l.v.data() + static_cast<size_t>(y) * l.width;
        for (int x = 0; x < l.width; ++x, p += 3) out[x] = 0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0];
    }
    return l;
}

float LitThreshold(const Plane& l) { return std::max(12.0f, 0.2f * LevelAbove(l, 0.005)); }

Plane CornerStrength(const Plane& l) {
    const int w = l.width, h = l.height;
    Plane out{w, h, std::vector<float>(l.v.size(), 0.0f)};
    if (w < 3 || h < 3) return out;
    const Plane s = Smooth(l);
    std::vector<float> xx(l.v.size(), 0.0f), yy(l.v.size(), 0.0f), xy(l.v.size(), 0.0f);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const float gx = 0.5f * (s.at(x + 1, y) - s.at(x - 1, y));
            const float gy = 0.5f * (s.at(x, y + 1) - s.at(x, y - 1));
            const size_t i = static_cast<size_t>(y) * w + x;
            xx[i] = gx * gx;
            yy[i] = gy * gy;
            xy[i] = gx * gy;
        }
    WindowSum(xx, w, h, 2);
    WindowSum(yy, w, h, 2);
    WindowSum(xy, w, h, 2);
    for (size_t i = 0; i < out.v.size(); ++i) {
        const float half = 0.5f * (xx[i] - yy[i]);
        out.v[i] = std::max(0.0f, 0.5f * (xx[i] + yy[i]) - std::sqrt(half * half + xy[i] * xy[i]));
    }
    return out;
}

LitArea::LitArea(const Plane& l, float threshold)
    : width_(l.width), height_(l.height), cellsX_((l.width + kCell - 1) / kCell), cellsY_((l.height + kCell - 1) / kCell) {
    std::vector<uint8_t> dark(l.v.size());
    for (size_t i = 0; i < l.v.size(); ++i) dark[i] = l.v[i] <= threshold;
    dark_ = Integral<long>(dark, width_, height_);

    // Dark cells: more than half of their pixels dark.
    std::vector<uint8_t> cell(static_cast<size_t>(cellsX_) * cellsY_, 0);
    for (int cy = 0; cy < cellsY_; ++cy)
        for (int cx = 0; cx < cellsX_; ++cx) {
            const int x0 = cx * kCell, y0 = cy * kCell;
            const int x1 = std::min(width_, x0 + kCell), y1 = std::min(height_, y0 + kCell);
            const long count = RectSum(dark_, width_ + 1, x0, y0, x1, y1);
            cell[static_cast<size_t>(cy) * cellsX_ + cx] = 2 * count > static_cast<long>(x1 - x0) * (y1 - y0);
        }
    // Regions of dark cells (4-connected); large ones or those reaching the frame's
    // border are sky or the night side and block every box that touches them.
    std::vector<uint8_t> blocked(cell.size(), 0);
    std::vector<int> region, stack;
    std::vector<uint8_t> seen(cell.size(), 0);
    for (size_t start = 0; start < cell.size(); ++start) {
        if (!cell[start] || seen[start]) continue;
        region.clear();
        stack.assign(1, static_cast<int>(start));
        seen[start] = 1;
        bool border = false;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            region.push_back(i);
            const int cx = i % cellsX_, cy = i / cellsX_;
            border = border || cx == 0 || cy == 0 || cx == cellsX_ - 1 || cy == cellsY_ - 1;
            const int next[4][2] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
            for (const auto& nb : next) {
                if (nb[0] < 0 || nb[1] < 0 || nb[0] >= cellsX_ || nb[1] >= cellsY_) continue;
                const size_t j = static_cast<size_t>(nb[1]) * cellsX_ + nb[0];
                if (cell[j] && !seen[j]) {
                    seen[j] = 1;
                    stack.push_back(static_cast<int>(j));
                }
            }
        }
        if (border || region.size() >= std::max<size_t>(kLargeDarkCells, cell.size() / 64))
            for (int i : region) blocked[static_cast<size_t>(i)] = 1;
    }
    blocked_ = Integral<long>(blocked, cellsX_, cellsY_);
}

double LitArea::DarkShare(int x, int y, int n, int margin) const {
    const int x0 = std::max(0, x - n / 2 - margin), y0 = std::max(0, y - n / 2 - margin);
    const int x1 = std::min(width_, x + n / 2 + margin), y1 = std::min(height_, y + n / 2 + margin);
    if (x1 <= x0 || y1 <= y0) return 1.0;
    return static_cast<double>(RectSum(dark_, width_ + 1, x0, y0, x1, y1)) / (static_cast<double>(x1 - x0) * (y1 - y0));
}

bool LitArea::Clear(int x, int y, int n, int margin) const {
    const int x0 = x - n / 2 - margin, y0 = y - n / 2 - margin;
    const int x1 = x + n / 2 + margin, y1 = y + n / 2 + margin;
    if (x0 < 0 || y0 < 0 || x1 > width_ || y1 > height_) return false;
    const int cx0 = x0 / kCell, cy0 = y0 / kCell;
    const int cx1 = (x1 - 1) / kCell + 1, cy1 = (y1 - 1) / kCell + 1;
    if (RectSum(blocked_, cellsX_ + 1, cx0, cy0, cx1, cy1) > 0) return false;
    return DarkShare(x, y, n, margin) <= kDarkShareAllowed;
}

int MovementMargin(int n) { return std::max(16, n / 8); }

namespace {

int GridStep(int n) { return std::max(4, n / 16); }

bool HasClearPlace(const LitArea& area, int n) {
    bool found = false;
    ForEachCentre(area.width(), area.height(), n, MovementMargin(n), GridStep(n), [&](int x, int y) {
        if (!found && area.Clear(x, y, n, MovementMargin(n))) found = true;
    });
    return found;
}

}  // namespace

int SurfaceBoxSize(const LitArea& area) {
    for (int n : {256, 128})
        if (HasClearPlace(area, n)) return n;
    return 64;
}

SurfaceBox FindSurfaceBox(const LitArea& area, const Plane& strength, int n) {
    const int w = strength.width, h = strength.height;
    SurfaceBox best{w / 2, h / 2, n, false};
    if (w <= 0 || h <= 0 || area.width() != w || area.height() != h) return best;
    const std::vector<double> sum = Integral<double>(strength.v, w, h);
    // The margin shrinks when the frame is too small for the box with its full margin.
    int margin = MovementMargin(n);
    while (margin > 0 && (n + 2 * margin > w || n + 2 * margin > h)) margin /= 2;
    double bestScore = -1, leastDark = std::numeric_limits<double>::max();
    ForEachCentre(w, h, n, margin, GridStep(n), [&](int x, int y) {
        const double score = RectSum(sum, w + 1, x - n / 2, y - n / 2, x + n / 2, y + n / 2);
        if (area.Clear(x, y, n, margin)) {
            if (!best.clear || score > bestScore) {
                best = {x, y, n, true};
                bestScore = score;
            }
            return;
        }
        if (best.clear) return;
        const double dark = area.DarkShare(x, y, n, margin);
        if (dark < leastDark || (dark == leastDark && score > bestScore)) {
            best = {x, y, n, false};
            leastDark = dark;
            bestScore = score;
        }
    });
    return best;
}

Disc FindDisc(const Plane& l) {
    Disc disc;
    const int w = l.width, h = l.height;
    if (w < 3 || h < 3) return disc;
    const float threshold = std::max(16.0f, LevelAbove(l, 0.0005) / 4);
    std::vector<uint8_t> seen(l.v.size(), 0);
    std::vector<int> stack;
    long bestCount = 0;
    for (size_t start = 0; start < l.v.size(); ++start) {
        if (seen[start] || l.v[start] <= threshold) continue;
        long count = 0;
        double sw = 0, sx = 0, sy = 0;
        int x0 = w, y0 = h, x1 = -1, y1 = -1;
        stack.assign(1, static_cast<int>(start));
        seen[start] = 1;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % w, y = i / w;
            const double weight = l.v[static_cast<size_t>(i)] - threshold;
            ++count;
            sw += weight;
            sx += weight * x;
            sy += weight * y;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& nb : next) {
                if (nb[0] < 0 || nb[1] < 0 || nb[0] >= w || nb[1] >= h) continue;
                const size_t j = static_cast<size_t>(nb[1]) * w + nb[0];
                if (!seen[j] && l.v[j] > threshold) {
                    seen[j] = 1;
                    stack.push_back(static_cast<int>(j));
                }
            }
        }
        if (count > bestCount && sw > 0) {
            bestCount = count;
            disc = {true, sx / sw, sy / sw, std::max(x1 - x0, y1 - y0) + 1};
        }
    }
    return disc;
}

int DiscBoxSize(const Disc& disc, int frameWidth, int frameHeight) {
    if (!disc.found) return 0;
    const int needed = disc.diameter + 2 * std::max(16, disc.diameter / 8);
    for (int n = 64; n <= 512; n *= 2)
        if (n >= needed) return n <= frameWidth && n <= frameHeight ? n : 0;
    return 0;
}

}  // namespace corvane::featuresearch
