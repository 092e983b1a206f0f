#pragma once
#include <cstddef>
#include <vector>

// The result-quality benchmark's picture types: one grey channel in double precision on
// the 0..255 scale, and a rectangle of it.
namespace corvane::bench {

struct Plane {
    int width = 0;
    int height = 0;
    std::vector<double> values;  // row by row from the top

    Plane() = default;
    Plane(int w, int h, double fill = 0.0) : width(w), height(h), values(static_cast<size_t>(w) * h, fill) {}
    double& at(int x, int y) { return values[static_cast<size_t>(y) * width + x]; }
    double at(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

// Columns x0 .. x1 − 1 and rows y0 .. y1 − 1.
struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The frame without a border of `border` pixels on every side.
inline Rect Inner(const Plane& p, int border) { return {border, border, p.width - border, p.height - border}; }

// A content shift in pixels: picture(x + x, y + y) shows what the reference shows at (x, y).
struct Shift {
    double x = 0.0;
    double y = 0.0;
};

}  // namespace corvane::bench
