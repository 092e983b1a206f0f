#include "registration/FeatureSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "state/ParallelColumns.h"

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

// The corner strength row by row over a band of rows [y0, y1), with rolling buffers of
// the few rows each step needs: the luminance smoothed along the rows (5 rows), smoothed
// both ways (3 rows) and the gradient products summed along the rows (5 rows of each of
// the three). Every value is computed as the whole-plane definition computes it (same
// operands, same order), so a band gives the same rows as the whole plane, whatever the
// band's ends. `Source` hands out luminance rows: row(y, scratch) returns row y.
// `onLuminance(y, row)` sees each luminance row of the band once.
template <typename Source, typename OnLuminance>
class StrengthRows {
public:
    StrengthRows(const Source& source, int w, int h, OnLuminance& onLuminance)
        : source_(source), onLuminance_(onLuminance), w_(w), h_(h),
          buffer_(static_cast<size_t>(w) * (1 + 5 + 3 + 3 + 15 + 3)) {}

    // Hands sink(y, row) the strength of every row of [y0, y1) in order.
    template <typename Sink>
    void run(int y0, int y1, Sink&& sink) {
        bandStart_ = y0;
        bandEnd_ = y1;
        nextSmoothedRow_ = std::max(0, y0 - 5);
        nextBothWays_ = std::max(0, y0 - 3);
        nextTensor_ = std::max(0, y0 - 2);
        float* sxx = line(kSums);
        float* syy = line(kSums + 1);
        float* sxy = line(kSums + 2);
        float* out = line(kSums);  // overwritten in place once read
        for (int y = y0; y < y1; ++y) {
            const int k0 = std::max(0, y - 2), k1 = std::min(h_ - 1, y + 2);
            ensureTensor(k1);
            // Sums over the window's rows, cells outside the plane counting as 0.
            if (k1 - k0 == 4) {
                for (int c = 0; c < 3; ++c) {
                    const float* a = tensor(k0, c);
                    const float* b = tensor(k0 + 1, c);
                    const float* m = tensor(k0 + 2, c);
                    const float* d = tensor(k0 + 3, c);
                    const float* e = tensor(k0 + 4, c);
                    float* s = line(kSums + c);
                    for (int x = 0; x < w_; ++x) s[x] = ((((0.0f + a[x]) + b[x]) + m[x]) + d[x]) + e[x];
                }
            } else {
                for (int c = 0; c < 3; ++c) {
                    float* s = line(kSums + c);
                    std::fill(s, s + w_, 0.0f);
                    for (int k = k0; k <= k1; ++k) {
                        const float* t = tensor(k, c);
                        for (int x = 0; x < w_; ++x) s[x] += t[x];
                    }
                }
            }
            for (int x = 0; x < w_; ++x) {
                const float half = 0.5f * (sxx[x] - syy[x]);
                out[x] = std::max(0.0f, 0.5f * (sxx[x] + syy[x]) - std::sqrt(half * half + sxy[x] * sxy[x]));
            }
            sink(y, static_cast<const float*>(out));
        }
    }

private:
    // Rows of the buffer: the luminance scratch row, 5 rows smoothed along the row, 3
    // smoothed both ways, 3 gradient products, 5 × 3 window sums along the row, 3 sums.
    static constexpr int kScratch = 0, kAlong = 1, kBothWays = 6, kProducts = 9, kTensor = 12, kSums = 27;

    float* line(int i) { return buffer_.data() + static_cast<size_t>(i) * w_; }
    float* along(int y) { return line(kAlong + y % 5); }
    float* bothWays(int y) { return line(kBothWays + y % 3); }
    float* tensor(int y, int c) { return line(kTensor + (y % 5) * 3 + c); }

    // Luminance row p smoothed with (1 4 6 4 1)/16 along the row, the ends repeated.
    void smoothAlong(int p) {
        const float* in = source_.row(p, line(kScratch));
        if (p >= bandStart_ && p < bandEnd_) onLuminance_(p, in);
        float* out = along(p);
        const int w = w_;
        auto at = [in, w](int x) { return in[std::clamp(x, 0, w - 1)]; };
        auto edge = [&](int x) { out[x] = (at(x - 2) + 4 * at(x - 1) + 6 * in[x] + 4 * at(x + 1) + at(x + 2)) / 16; };
        const int lo = std::min(2, w), hi = std::max(lo, w - 2);
        for (int x = 0; x < lo; ++x) edge(x);
        for (int x = lo; x < hi; ++x)
            out[x] = (in[x - 2] + 4 * in[x - 1] + 6 * in[x] + 4 * in[x + 1] + in[x + 2]) / 16;
        for (int x = hi; x < w; ++x) edge(x);
    }

    // Row q smoothed across the rows as well, the first and last rows repeated.
    void smoothBothWays(int q) {
        const int last = std::min(h_ - 1, q + 2);
        while (nextSmoothedRow_ <= last) smoothAlong(nextSmoothedRow_++);
        auto rowAt = [this](int y) { return static_cast<const float*>(along(std::clamp(y, 0, h_ - 1))); };
        const float* a = rowAt(q - 2);
        const float* b = rowAt(q - 1);
        const float* m = rowAt(q);
        const float* d = rowAt(q + 1);
        const float* e = rowAt(q + 2);
        float* out = bothWays(q);
        for (int x = 0; x < w_; ++x) out[x] = (a[x] + 4 * b[x] + 6 * m[x] + 4 * d[x] + e[x]) / 16;
    }

    // The gradient products of row r (0 on the plane's border) summed over 5 columns.
    void makeTensor(int r) {
        float* px = line(kProducts);
        float* py = line(kProducts + 1);
        float* pxy = line(kProducts + 2);
        std::fill(px, px + w_, 0.0f);
        std::fill(py, py + w_, 0.0f);
        std::fill(pxy, pxy + w_, 0.0f);
        if (r > 0 && r < h_ - 1) {
            while (nextBothWays_ <= r + 1) smoothBothWays(nextBothWays_++);
            const float* up = bothWays(r - 1);
            const float* s = bothWays(r);
            const float* down = bothWays(r + 1);
            for (int x = 1; x < w_ - 1; ++x) {
                const float gx = 0.5f * (s[x + 1] - s[x - 1]);
                const float gy = 0.5f * (down[x] - up[x]);
                px[x] = gx * gx;
                py[x] = gy * gy;
                pxy[x] = gx * gy;
            }
        }
        for (int c = 0; c < 3; ++c) SumAlong(line(kProducts + c), tensor(r, c), w_);
    }

    void ensureTensor(int r) {
        while (nextTensor_ <= r) makeTensor(nextTensor_++);
    }

    // Sums over 5 columns, cells outside the row counting as 0.
    static void SumAlong(const float* p, float* out, int w) {
        auto edge = [&](int x) {
            float s = 0;
            for (int k = std::max(0, x - 2); k <= std::min(w - 1, x + 2); ++k) s += p[k];
            out[x] = s;
        };
        const int lo = std::min(2, w), hi = std::max(lo, w - 2);
        for (int x = 0; x < lo; ++x) edge(x);
        for (int x = lo; x < hi; ++x) out[x] = ((((0.0f + p[x - 2]) + p[x - 1]) + p[x]) + p[x + 1]) + p[x + 2];
        for (int x = hi; x < w; ++x) edge(x);
    }

    const Source& source_;
    OnLuminance& onLuminance_;
    int w_, h_;
    int bandStart_ = 0, bandEnd_ = 0;
    int nextSmoothedRow_ = 0, nextBothWays_ = 0, nextTensor_ = 0;
    std::vector<float> buffer_;
};

void LuminanceRow(const Bitmap24& frame, int y, float* out) {
    const uint8_t* p = frame.row(y);
    for (int x = 0; x < frame.width(); ++x, p += 3) out[x] = 0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0];
}

struct PlaneRows {
    const Plane& plane;
    const float* row(int y, float*) const { return plane.row(y); }
};

struct FrameRows {
    const Bitmap24& frame;
    const float* row(int y, float* scratch) const {
        LuminanceRow(frame, y, scratch);
        return scratch;
    }
};

// Runs the strength rows of a w × h source over two bands of rows when `parallel` has a
// helper. Planes narrower or lower than 3 pixels have no gradients: their strength is 0.
template <typename Source, typename Sink, typename OnLuminance>
void ForStrengthRows(const Source& source, int w, int h, ParallelColumns* parallel, Sink&& sink,
                     OnLuminance&& onLuminance) {
    if (w < 3 || h < 3) {
        std::vector<float> scratch(static_cast<size_t>(std::max(w, 0))), zero(scratch.size(), 0.0f);
        for (int y = 0; y < h; ++y) {
            onLuminance(y, source.row(y, scratch.data()));
            sink(y, static_cast<const float*>(zero.data()));
        }
        return;
    }
    RunSplit(parallel, 0, h, [&](int y0, int y1) {
        StrengthRows<Source, std::remove_reference_t<OnLuminance>> rows(source, w, h, onLuminance);
        rows.run(y0, y1, sink);
    });
}

template <typename Sums>
auto RectSum(const Sums& sum, int stride, int x0, int y0, int x1, int y1) {
    return sum[static_cast<size_t>(y1) * stride + x1] - sum[static_cast<size_t>(y0) * stride + x1] -
           sum[static_cast<size_t>(y1) * stride + x0] + sum[static_cast<size_t>(y0) * stride + x0];
}

// An integral image of the w × h values for which `take(x, y)` holds: (w + 1) × (h + 1)
// counts. The counts along each row over two bands of rows, then the sums down the
// columns over two bands of columns (whole numbers: any order gives the same sums).
template <typename Counts, typename Take>
Counts CountIntegral(int w, int h, ParallelColumns* parallel, Take&& take) {
    const size_t stride = static_cast<size_t>(w) + 1;
    Counts sum(stride * (static_cast<size_t>(h) + 1));  // comes zeroed: row 0 and column 0 stay 0
    RunSplit(parallel, 0, h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint32_t* here = sum.data() + static_cast<size_t>(y + 1) * stride;
            uint32_t row = 0;
            for (int x = 0; x < w; ++x) {
                row += take(x, y) ? 1 : 0;
                here[x + 1] = row;
            }
        }
    });
    RunSplit(parallel, 1, w + 1, [&](int x0, int x1) {
        for (int y = 1; y < h; ++y) {
            const uint32_t* above = sum.data() + static_cast<size_t>(y) * stride;
            uint32_t* here = sum.data() + static_cast<size_t>(y + 1) * stride;
            for (int x = x0; x < x1; ++x) here[x] += above[x];
        }
    });
    return sum;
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

// The integral image (in doubles) of a plane, kept only at the corners the box sums
// read: columns in `cols`, rows in `rows`, each ascending within 0..w and 0..h. Each
// kept value is the sum the whole integral image would hold there, added in the same
// order: along each row first, then the rows from the top.
class CornerIntegral {
public:
    CornerIntegral(const Plane& p, const std::vector<int>& cols, const std::vector<int>& rows, ParallelColumns* parallel)
        : colIndex_(static_cast<size_t>(p.width) + 1, -1), rowIndex_(static_cast<size_t>(p.height) + 1, -1),
          stride_(cols.size()), values_(cols.size() * rows.size(), 0.0) {
        for (size_t i = 0; i < cols.size(); ++i) colIndex_[static_cast<size_t>(cols[i])] = static_cast<int>(i);
        for (size_t i = 0; i < rows.size(); ++i) rowIndex_[static_cast<size_t>(rows[i])] = static_cast<int>(i);
        // Each row's running sums at the kept columns (over two bands of rows), then the
        // column sums down the rows.
        const int w = p.width, h = p.height;
        std::vector<double> along(static_cast<size_t>(h) * stride_, 0.0);
        RunSplit(parallel, 0, h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const float* v = p.row(y);
                double* out = along.data() + static_cast<size_t>(y) * stride_;
                double row{};
                for (int x = 0; x < w; ++x) {
                    row += static_cast<double>(v[x]);
                    const int c = colIndex_[static_cast<size_t>(x) + 1];
                    if (c >= 0) out[c] = row;
                }
            }
        });
        std::vector<double> column(stride_, 0.0);
        for (int y = 0; y < h; ++y) {
            const double* a = along.data() + static_cast<size_t>(y) * stride_;
            for (size_t c = 0; c < stride_; ++c) column[c] = column[c] + a[c];
            const int r = rowIndex_[static_cast<size_t>(y) + 1];
            if (r >= 0) std::copy(column.begin(), column.end(), values_.begin() + static_cast<std::ptrdiff_t>(r * stride_));
        }
    }

    double at(int x, int y) const {
        return values_[static_cast<size_t>(rowIndex_[static_cast<size_t>(y)]) * stride_ +
                       static_cast<size_t>(colIndex_[static_cast<size_t>(x)])];
    }

    double boxSum(int x0, int y0, int x1, int y1) const { return at(x1, y1) - at(x1, y0) - at(x0, y1) + at(x0, y0); }

private:
    std::vector<int> colIndex_, rowIndex_;
    size_t stride_;
    std::vector<double> values_;
};

// The ascending union of {c - half} and {c + half} over the grid values c = lo, lo + step,
// ... up to hi.
std::vector<int> GridCorners(int lo, int hi, int step, int half) {
    std::vector<int> corners;
    for (int c = lo; c <= hi; c += step) {
        corners.push_back(c - half);
        corners.push_back(c + half);
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    return corners;
}

}  // namespace

Plane LuminanceOf(const Bitmap24& frame) {
    Plane l{frame.width(), frame.height(), Plane::Values(static_cast<size_t>(frame.width()) * frame.height())};
    for (int y = 0; y < l.height; ++y) LuminanceRow(frame, y, l.row(y));
    return l;
}

float LitThreshold(const Plane& l) { return std::max(12.0f, 0.2f * LevelAbove(l, 0.005)); }

Plane CornerStrength(const Plane& l, ParallelColumns* parallel) {
    Plane out{l.width, l.height, Plane::Values(l.v.size())};
    ForStrengthRows(
        PlaneRows{l}, l.width, l.height, parallel,
        [&](int y, const float* row) { std::copy(row, row + out.width, out.row(y)); }, [](int, const float*) {});
    return out;
}

void AddFrame(const Bitmap24& frame, Plane& strength, Plane& darkest, ParallelColumns* parallel) {
    const int w = frame.width(), h = frame.height();
    const bool first = strength.v.empty();
    if (first) {
        strength = Plane{w, h, Plane::Values(static_cast<size_t>(w) * h)};
        darkest = Plane{w, h, Plane::Values(static_cast<size_t>(w) * h)};
    }
    ForStrengthRows(
        FrameRows{frame}, w, h, parallel,
        [&](int y, const float* row) {
            float* sum = strength.row(y);
            if (first)
                std::copy(row, row + w, sum);
            else
                for (int x = 0; x < w; ++x) sum[x] += row[x];
        },
        [&](int y, const float* luminance) {
            float* dark = darkest.row(y);
            if (first)
                std::copy(luminance, luminance + w, dark);
            else
                for (int x = 0; x < w; ++x) dark[x] = std::min(dark[x], luminance[x]);
        });
}

LitArea::LitArea(const Plane& l, float threshold, ParallelColumns* parallel)
    : width_(l.width), height_(l.height), cellsX_((l.width + kCell - 1) / kCell), cellsY_((l.height + kCell - 1) / kCell) {
    dark_ = CountIntegral<Counts>(width_, height_, parallel, [&](int x, int y) { return l.row(y)[x] <= threshold; });

    // Dark cells: more than half of their pixels dark.
    std::vector<uint8_t> cell(static_cast<size_t>(cellsX_) * cellsY_, 0);
    for (int cy = 0; cy < cellsY_; ++cy)
        for (int cx = 0; cx < cellsX_; ++cx) {
            const int x0 = cx * kCell, y0 = cy * kCell;
            const int x1 = std::min(width_, x0 + kCell), y1 = std::min(height_, y0 + kCell);
            const uint32_t count = RectSum(dark_, width_ + 1, x0, y0, x1, y1);
            cell[static_cast<size_t>(cy) * cellsX_ + cx] = 2 * int64_t{count} > int64_t{x1 - x0} * (y1 - y0);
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
    blocked_ = CountIntegral<Counts>(cellsX_, cellsY_, nullptr,
                                     [&](int x, int y) { return blocked[static_cast<size_t>(y) * cellsX_ + x] != 0; });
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

SurfaceBox FindSurfaceBox(const LitArea& area, const Plane& strength, int n, ParallelColumns* parallel) {
    const int w = strength.width, h = strength.height;
    SurfaceBox best{w / 2, h / 2, n, false};
    if (w <= 0 || h <= 0 || area.width() != w || area.height() != h) return best;
    // The margin shrinks when the frame is too small for the box with its full margin.
    int margin = MovementMargin(n);
    while (margin > 0 && (n + 2 * margin > w || n + 2 * margin > h)) margin /= 2;
    const int step = GridStep(n), lo = n / 2 + margin;
    const int hiX = w - n / 2 - std::max(margin, 1), hiY = h - n / 2 - std::max(margin, 1);
    if (lo > hiX || lo > hiY) return best;
    const CornerIntegral sum(strength, GridCorners(lo, hiX, step, n / 2), GridCorners(lo, hiY, step, n / 2), parallel);
    double bestScore = -1, leastDark = std::numeric_limits<double>::max();
    ForEachCentre(w, h, n, margin, step, [&](int x, int y) {
        const double score = sum.boxSum(x - n / 2, y - n / 2, x + n / 2, y + n / 2);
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
