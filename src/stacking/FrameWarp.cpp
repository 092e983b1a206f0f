/*
 * Warps each frame by field morphing before it is stacked at the alignment points. The three
 * nearest points of every pixel are found once from the reference positions. Each frame then gets
 * a closed ring of line pairs from its points' reference and moved positions, and every pixel is
 * moved by the lines touching its nearest points. AddMorphedFrame ties the steps together: it
 * swaps the warped picture into FrameBitmap, stacks it at shift (0, 0) and restores the stack
 * cells of pixels that came from outside the frame. MorphRun keeps the buffers from frame to
 * frame.
 */
#include "stacking/FrameWarp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "stacking/PointStack.h"
#include "stacking/Stacking.h"
#include "state/Context.h"
#include "state/ParallelColumns.h"

namespace corvane {

// The source end Q' is not stored, only Q' − P' and its unit normal.
MorphLine::MorphLine(double px, double py, double qx, double qy, double sourcePx, double sourcePy, double sourceQx,
                     double sourceQy)
    : px(px), py(py), qx(qx), qy(qy), sourcePx(sourcePx), sourcePy(sourcePy) {
    dx = qx - px;
    dy = qy - py;
    // For P = (0, 0) and Q = (3, 4) this gives 25.0001, so invLength is about 0.2.
    const double lengthSq = dx * dx + dy * dy + 0.0001;
    invLengthSq = 1 / lengthSq;
    invLength = 1 / std::sqrt(lengthSq);
    sourceDx = sourceQx - sourcePx;
    sourceDy = sourceQy - sourcePy;
    const double sourceLength = std::hypot(sourceDx, sourceDy);
    // A source line of length 0 has no direction: its points then follow u alone.
    const double n = sourceLength > 0 ? 1 / sourceLength : 0;
    // For a source direction (3, 4) the normal is (0.8, −0.6): the direction turned a quarter and
    // scaled to length 1.
    sourceNx = sourceDy * n;
    sourceNy = -sourceDx * n;
}

void BuildMorphNeighbours(std::span<const double> x, std::span<const double> y, int width, int height,
                          MorphNeighbours& out, ParallelColumns* parallel) {
    constexpr int kTile = 16;
    const int count = static_cast<int>(std::min(x.size(), y.size()));
    out.width = width;
    out.height = height;
    out.points = count;
    // Cells are zero-filled, and 0 stands for no point.
    out.nearest.assign(static_cast<size_t>(width) * height * 3, 0);
    // The division rounds up, so a width of 100 gives 7 tile columns, the last one 4 pixels wide.
    const int tileRows = (height + kTile - 1) / kTile, tileColumns = (width + kTile - 1) / kTile;
    // Each call covers tile rows r0..r1 with its own scratch vectors, so separate calls share no
    // buffers.
    auto tiles = [&](int r0, int r1) {
        std::vector<double> distance(static_cast<size_t>(count));
        std::vector<double> sorted;
        std::vector<int> candidates;
        for (int r = r0; r < r1; ++r)
            for (int t = 0; t < tileColumns; ++t) {
                const int x0 = t * kTile, y0 = r * kTile;
                const int x1 = std::min(x0 + kTile, width), y1 = std::min(y0 + kTile, height);
                // Any pixel of the tile lies within h of its centre, so its three nearest
                // lie within (third nearest of the centre) + 2h of the centre.
                const double cx = (x0 + x1 - 1) * 0.5, cy = (y0 + y1 - 1) * 0.5;
                // h is half the tile diagonal, about 11.31 for a full 16 × 16 tile.
                const double h = std::hypot(x1 - x0, y1 - y0) * 0.5;
                for (int i = 0; i < count; ++i) distance[i] = std::hypot(x[i] - cx, y[i] - cy);
                double reach = std::numeric_limits<double>::max();
                // With three points or fewer, every point is a candidate.
                if (count > 3) {
                    sorted = distance;
                    // nth_element places the third smallest distance at index 2 without sorting
                    // the rest.
                    std::nth_element(sorted.begin(), sorted.begin() + 2, sorted.end());
                    reach = sorted[2] + 2 * h;
                }
                candidates.clear();
                for (int i = 0; i < count; ++i)
                    if (distance[i] <= reach) candidates.push_back(i);
                for (int py = y0; py < y1; ++py)
                    for (int px = x0; px < x1; ++px) {
                        std::array<double, 3> best;
                        best.fill(std::numeric_limits<double>::max());
                        std::array<int, 3> point{-1, -1, -1};
                        for (const int i : candidates) {
                            const double ex = x[i] - px, ey = y[i] - py, d = ex * ex + ey * ey;
                            // Squared distances are compared, and a point no nearer than the
                            // current third is skipped.
                            if (d >= best[2]) continue;
                            int j = 2;
                            // This is an insertion step: worse entries move down one place. The
                            // strict < keeps the earlier index ahead when two distances are equal.
                            for (; j > 0 && d < best[j - 1]; --j) {
                                best[j] = best[j - 1];
                                point[j] = point[j - 1];
                            }
                            best[j] = d;
                            point[j] = i;
                        }
                        uint16_t* cell = &out.nearest[(static_cast<size_t>(py) * width + px) * 3];
                        // The + 1 turns index i into point number i + 1 and turns an unfilled slot
                        // (−1, fewer than three points) into 0.
                        for (int j = 0; j < 3; ++j) cell[j] = static_cast<uint16_t>(point[j] + 1);
                    }
            }
    };
    // Tile rows are split over RunSplit, and every tile row writes only its own pixels.
    RunSplit(parallel, 0, tileRows, tiles);
}

// Gives k lines for k points and closes the ring.
void MorphLinesOfFrame(const Context& ctx, const PointStackPlan& plan, int f, std::vector<MorphLine>& out) {
    const ProcessingState& s = ctx.state;
    const int k = plan.points;
    out.clear();
    auto reference = [&](int n) { return std::pair<double, double>(s.alignPoints[n].x, s.alignPoints[n].y); };
    auto moved = [&](int n) {
        const PointResult& r = s.frames.point(f, n);
        const auto [x, y] = reference(n);
        // The moved end is the reference position plus the frame's shift at the point, less the
        // plan's de-shift.
        return std::pair<double, double>(x + r.dx - plan.deShiftX[static_cast<size_t>(n)],
                                         y + r.dy - plan.deShiftY[static_cast<size_t>(n)]);
    };
    for (int n = 1; n <= k; ++n) {
        // For k = 4 the lines are 1→2, 2→3, 3→4 and 4→1, and line n − 1 starts at point n.
        const int m = n == k ? 1 : n + 1;
        const auto [px, py] = reference(n);
        const auto [qx, qy] = reference(m);
        const auto [spx, spy] = moved(n);
        const auto [sqx, sqy] = moved(m);
        out.emplace_back(px, py, qx, qy, spx, spy, sqx, sqy);
    }
}

void MorphFrame(const Bitmap24& in, std::span<const MorphLine> lines, const MorphNeighbours& neighbours,
                Bitmap24& out, std::vector<uint8_t>& outside, ParallelColumns* parallel) {
    const int W = in.width(), H = in.height();
    const int k = static_cast<int>(lines.size());
    if (out.width() != W || out.height() != H) out.resize(W, H);
    outside.resize(static_cast<size_t>(W) * H);
    auto rows = [&](int ya, int yb) {
        // A pixel touches at most six lines: two for each of its three points, after duplicates
        // are dropped.
        std::array<int, 6> touching{};
        int touchingCount = 0;
        // 0xFFFF forces the touching lines to be rebuilt at the first pixel of each row range. The
        // cache lives inside the lambda, so separate ranges do not share it.
        uint16_t last[3] = {0xFFFF, 0xFFFF, 0xFFFF};
        for (int y = ya; y < yb; ++y) {
            uint8_t* target = out.row(y);
            uint8_t* off = &outside[static_cast<size_t>(y) * W];
            for (int x = 0; x < W; ++x) {
                const uint16_t* near = neighbours.at(x, y);
                // Neighbouring pixels mostly share their points, and so their lines.
                if (near[0] != last[0] || near[1] != last[1] || near[2] != last[2]) {
                    touchingCount = 0;
                    auto take = [&](int line) {
                        // Indices outside 0..k − 1 are ignored.
                        if (line < 0 || line >= k) return;
                        for (int i = 0; i < touchingCount; ++i)
                            if (touching[i] == line) return;
                        touching[touchingCount++] = line;
                    };
                    for (int j = 0; j < 3; ++j) {
                        last[j] = near[j];
                        if (!near[j]) continue;
                        take(near[j] == 1 ? k - 1 : near[j] - 2);  // the line ending at the point
                        take(near[j] - 1);                         // the line starting there
                    }
                }
                double sumW = 0, sumX = 0, sumY = 0;
                for (int i = 0; i < touchingCount; ++i) {
                    const MorphLine& l = lines[touching[i]];
                    const double ex = x - l.px, ey = y - l.py;
                    // u is the position along P→Q: 0 at P and 1 at Q.
                    const double u = (ex * l.dx + ey * l.dy) * l.invLengthSq;
                    // v is the signed perpendicular distance from the line, in pixels.
                    const double v = (ex * l.dy - ey * l.dx) * l.invLength;
                    double distanceSq;
                    // Beyond either end the distance is taken to that end point, so it is the
                    // distance to the segment, not to the infinite line.
                    if (u < 0) {
                        distanceSq = ex * ex + ey * ey;
                    } else if (u > 1) {
                        const double fx = x - l.qx, fy = y - l.qy;
                        distanceSq = fx * fx + fy * fy;
                    } else {
                        distanceSq = v * v;
                    }
                    // A pixel lying on the line would otherwise divide by zero.
                    if (distanceSq == 0) distanceSq = 0.00001;
                    // The weight falls with the square of the distance and with the length of the
                    // line.
                    const double w = l.invLength / distanceSq;
                    sumW += w;
                    // X' = P' + u·(Q' − P') + v·N', taken as a displacement from X.
                    sumX += w * (l.sourcePx + u * l.sourceDx + v * l.sourceNx - x);
                    sumY += w * (l.sourcePy + u * l.sourceDy + v * l.sourceNy - y);
                }
                // A pixel that touches no line keeps its place.
                int sx = x, sy = y;
                if (sumW > 0) {
                    // floor(value + 0.5) rounds halves upward, so −1.5 becomes −1 and 1.5 becomes
                    // 2.
                    sx += static_cast<int>(std::floor(sumX / sumW + 0.5));
                    sy += static_cast<int>(std::floor(sumY / sumW + 0.5));
                }
                uint8_t* p = target + static_cast<size_t>(x) * 3;
                if (sx >= 0 && sy >= 0 && sx < W && sy < H) {
                    const uint8_t* q = in.pixel(sx, sy);
                    p[0] = q[0];
                    p[1] = q[1];
                    p[2] = q[2];
                    off[x] = 0;
                } else {
                    p[0] = p[1] = p[2] = 0;
                    // The black pixel is flagged so that AddMorphedFrame can protect its stack
                    // cell.
                    off[x] = 1;
                }
            }
        }
    };
    RunSplit(parallel, 0, H, rows);
}

void AddMorphedFrame(Context& ctx, const PointStackPlan& plan, int f, float m, MorphRun& run) {
    ProcessingState& s = ctx.state;
    const int W = s.FrameBitmap.width(), H = s.FrameBitmap.height(), k = plan.points;
    MorphNeighbours& near = run.neighbours;
    // Neighbours are rebuilt only when the frame size or the point count changes.
    if (near.width != W || near.height != H || near.points != k) {
        std::vector<double> x, y;
        for (int n = 1; n <= k; ++n) {
            x.push_back(s.alignPoints[n].x);
            y.push_back(s.alignPoints[n].y);
        }
        BuildMorphNeighbours(x, y, W, H, near, ctx.parallel);
    }
    MorphLinesOfFrame(ctx, plan, f, run.lines);
    MorphFrame(s.FrameBitmap, run.lines, near, run.warped, run.outside, ctx.parallel);
    // After the swap, FrameBitmap holds the warped picture, and run.warped keeps the old buffer
    // for the next frame.
    std::swap(s.FrameBitmap, run.warped);

    // A pixel from outside is black: rather than let it darken the stack, its cell keeps
    // what it had. The cells are where the whole-pixel path puts pixels at shift (0, 0).
    int ox = 0, oy = 0;
    if (s.roiActive) {
        // With a region of interest, the stack starts at the region's top-left corner.
        ox = -s.roiLeft;
        oy = -s.roiTop;
    } else if (ctx.controls.Expandstack.checked) {
        ox = s.expandOffsetX;
        oy = s.expandOffsetY;
    }
    // All five planes are protected: the three colour sums, the weight and stackPlane3.
    T2d_Varray* planes[5] = {&s.stackSum[0], &s.stackSum[1], &s.stackSum[2], &s.stackWeight, &s.stackPlane3};
    auto eachOutsideCell = [&](auto&& visit) {
        for (int y = 0; y < H; ++y) {
            const uint8_t* off = &run.outside[static_cast<size_t>(y) * W];
            for (int x = 0; x < W; ++x) {
                if (!off[x]) continue;
                const int tx = x + ox, ty = y + oy;
                if (tx < 0 || ty < 0) continue;
                for (T2d_Varray* p : planes)
                    if (tx < p->columns() && ty < p->rows()) visit((*p)[tx][ty]);
            }
        }
    };
    run.keptCells.clear();
    // Values are saved in visiting order. The restore pass visits the same cells in the same
    // order, so index i matches each saved value.
    eachOutsideCell([&](float& v) { run.keptCells.push_back(v); });
    // Shift (0, 0), because the warp has already moved every pixel.
    AddFrameToStack(ctx, 0, 0, m);
    size_t i = 0;
    eachOutsideCell([&](float& v) { v = run.keptCells[i++]; });
}

}  // namespace corvane
